#include "ui/initializer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "common/when_finished.h"
#include "net/version_check.h"
#include "ui/connection_view.h"
#include "ui/home_screen.h"
#include "ui/login_screen.h"
#include "ui/theme.h"
#include "ui/update_prompt.h"
#include "ui/widgets/spinner.h"

namespace quillmar::ui {
namespace {

constexpr int kInitialUrlDelayMs = 1000;
constexpr int kSpinnerDiameter = 36;

using VersionResult = Result<std::optional<QString>>;

}  // namespace

QString urlCommandPiece(const QString& url) {
    const qsizetype last = url.lastIndexOf(QStringLiteral("//"));
    return last < 0 ? url : url.mid(last + 2);
}

Initializer::Initializer(AppContext& context, QString initialUrl, QWidget* parent)
    : QWidget(parent), context_(context), initialUrl_(std::move(initialUrl)) {
    setObjectName(QStringLiteral("initializer"));
    theme::fillBackground(*this, theme::kCanvas);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connectionView_ = new ConnectionView(context_, this);
    column->addWidget(connectionView_);
    auto* bodyHolder = new QWidget(this);
    bodyHolder->setObjectName(QStringLiteral("initializerBody"));
    body_ = new QStackedLayout(bodyHolder);
    auto* spinnerPage = new QWidget(bodyHolder);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinner_ = new Spinner(kSpinnerDiameter, QColor::fromRgba(theme::kPrimary), 4, spinnerPage);
    spinner_->setObjectName(QStringLiteral("restoreSpinner"));
    spinner_->setAccessibleName(QStringLiteral("Yükleniyor"));
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    column->addWidget(bodyHolder, 1);
    column->addWidget(buildFooter());

    connect(&context.loginProvider, &LoginProvider::isLoggedInChanged, this, [this] {
        if (!loading_) {
            rebuildBody();
        }
    });
    QTimer::singleShot(0, this, &Initializer::tryExpressLogin);
    afterNextFrame(*this, [this] { afterFirstFrame(); });
}

QWidget* Initializer::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);
    auto* powered = new QLabel(QStringLiteral("Powered by Ombrelan Cloud Platform"), footer);
    powered->setObjectName(QStringLiteral("poweredBy"));
    powered->setFont(theme::font());
    row->addWidget(powered);
    row->addStretch(1);
    auto* version = new QPushButton(currentVersion(), footer);
    version->setObjectName(QStringLiteral("versionButton"));
    version->setFlat(true);
    version->setCursor(Qt::PointingHandCursor);
    version->setFont(theme::font(14, QFont::Medium));
    version->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; border: none; border-radius: 4px; padding: 10px 8px; "
            "background: transparent; min-height: 16px; }"
            "QPushButton:hover { background: %2; }"
            "QPushButton:pressed { background: %3; }")
            .arg(theme::css(theme::kPrimary), theme::css(theme::withAlpha(theme::kPrimary, 20)),
                 theme::css(theme::withAlpha(theme::kPrimary, 50))));
    connect(version, &QPushButton::clicked, this, &Initializer::changeLogRequested);
    row->addWidget(version);
    return footer;
}

// A record that cannot be read back is reported; the restore has removed it.
void Initializer::tryExpressLogin() {
    const Status restored = context_.session.restoreSession(context_.loginProvider);
    if (!restored) {
        context_.services.errors.reportUnhandled(QStringLiteral("Kayıtlı oturum okunamadı: ") +
                                                 QString::fromStdString(restored.message()));
    }
    afterNextFrame(*this, [this] {
        loading_ = false;
        rebuildBody();
    });
}

void Initializer::afterFirstFrame() {
    if (initialUrl_.isEmpty()) {
        startVersionCheck();
        return;
    }
    QTimer::singleShot(kInitialUrlDelayMs, this, [this] {
        onProtocolUrlReceived(initialUrl_);
        startVersionCheck();
    });
}

void Initializer::startVersionCheck() {
    whenFinished(
        this, getRemoteAppVersion(),
        VersionResult(makeError("the version check ended without a result")),
        [this](const VersionResult& version) {
            if (!version) {
                context_.services.errors.reportUnhandled(QString::fromStdString(version.message()));
            } else if (version->has_value() && offersUpdate(**version)) {
                showUpdatePrompt(context_.window, **version, context_.services.urlOpener);
            }
            Q_EMIT versionCheckFinished();
        });
}

void Initializer::onProtocolUrlReceived(const QString& url) {
    const QString piece = urlCommandPiece(url);
    if (piece.contains(QStringLiteral("start"))) {
        if (!loggedIn_) {
            snack(context_, QStringLiteral("Önce giriş yapınız!"));
            return;
        }
        externalTracking_ = true;
    } else if (piece.contains(QStringLiteral("stop"))) {
        if (!loggedIn_) {
            snack(context_, QStringLiteral("Giriş yapılmamış!"));
            return;
        }
        externalTracking_ = false;
    } else {
        return;
    }
    if (home_ != nullptr) {
        home_->setExternalTracking(externalTracking_);
    }
}

void Initializer::rebuildBody() {
    loggedIn_ = context_.loginProvider.isLoggedIn();
    if (loggedIn_) {
        showHome();
    } else {
        showLogin();
    }
}

// A screen that goes away with the keyboard focus in it would have Qt hand the focus on along
// the window's tab chain, which ends at the footer's version button: Space would open the change
// log. The focus is let go instead; the next screen takes it where it wants it.
void Initializer::releaseFocusFrom(QWidget& screen) {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && screen.isAncestorOf(focus)) {
        focus->clearFocus();
    }
}

void Initializer::showLogin() {
    if (login_ != nullptr) {
        return;
    }
    if (home_ != nullptr) {
        releaseFocusFrom(*home_);
        // The sign-out tile's click is still being delivered: the screen goes after it.
        home_->retire();
        home_->hide();
        home_->deleteLater();
        home_ = nullptr;
    }
    login_ = new LoginScreen(context_);
    connect(login_, &LoginScreen::signInRequested, this, &Initializer::signIn);
    body_->addWidget(login_);
    body_->setCurrentWidget(login_);
}

void Initializer::showHome() {
    if (home_ != nullptr) {
        home_->setExternalTracking(externalTracking_);
        return;
    }
    if (login_ != nullptr) {
        releaseFocusFrom(*login_);
        login_->hide();
        login_->deleteLater();
        login_ = nullptr;
    }
    // Signed in: the session has made this user's capture controller.
    home_ = new HomeScreen(context_, *context_.capture.controller(), externalTracking_);
    connect(home_, &HomeScreen::signOutRequested, this,
            [this] { context_.session.logout(context_.loginProvider); });
    body_->addWidget(home_);
    body_->setCurrentWidget(home_);
}

// A success sets isLoggedIn inside the session, which replaces the login screen before its
// outcome arrives; the outcome then reaches the screen only while it still exists.
void Initializer::signIn(const QString& site, const QString& username, const QString& password) {
    QPointer<LoginScreen> screen(login_);
    whenFinished(this, context_.session.login(site, username, password, context_.loginProvider),
                 LoginResult{false, QStringLiteral("Giriş tamamlanamadı.")},
                 [screen](const LoginResult& result) {
                     if (LoginScreen* login = screen.data()) {
                         login->finishLogin(result);
                     }
                 });
}

}  // namespace quillmar::ui
