#include "ui/initializer.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "net/version_check.h"
#include "storage/local_box.h"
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

Initializer::Initializer(AppContext& contextIn, QString initialUrlIn, QWidget* parent)
    : QWidget(parent), context(contextIn), initialUrl(std::move(initialUrlIn)) {
    setObjectName(QStringLiteral("initializer"));
    theme::fillBackground(*this, theme::kCanvas);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connectionView = new ConnectionView(context, this);
    column->addWidget(connectionView);
    auto* bodyHolder = new QWidget(this);
    bodyHolder->setObjectName(QStringLiteral("initializerBody"));
    body = new QStackedLayout(bodyHolder);
    auto* spinnerPage = new QWidget(bodyHolder);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinner = new Spinner(kSpinnerDiameter, QColor::fromRgba(theme::kPrimary), 4, spinnerPage);
    spinner->setObjectName(QStringLiteral("restoreSpinner"));
    spinner->setAccessibleName(QStringLiteral("Yükleniyor"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    body->addWidget(spinnerPage);
    column->addWidget(bodyHolder, 1);
    column->addWidget(buildFooter());

    connect(&context.loginProvider, &LoginProvider::isLoggedInChanged, this, [this] {
        if (!loading) {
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
    version->setStyleSheet(QStringLiteral(
        "QPushButton { color: #2196F3; border: none; border-radius: 4px; padding: 10px 8px; "
        "background: transparent; min-height: 16px; }"
        "QPushButton:hover { background: rgba(33, 150, 243, 20); }"
        "QPushButton:pressed { background: rgba(33, 150, 243, 50); }"));
    connect(version, &QPushButton::clicked, this, &Initializer::changeLogRequested);
    row->addWidget(version);
    return footer;
}

// A record that cannot be read back is removed, so that it does not fail again at every start.
void Initializer::tryExpressLogin() {
    const Status restored = context.session.restoreSession(context.loginProvider);
    if (!restored) {
        context.services.errors.reportUnhandled(QStringLiteral("Kayıtlı oturum okunamadı: ") +
                                                QString::fromStdString(restored.message()));
        if (context.session.box != nullptr) {
            (void)context.session.box->remove(BoxKey(std::string(kUserRecordKey)));
        }
    }
    afterNextFrame(*this, [this] {
        loading = false;
        rebuildBody();
    });
}

void Initializer::afterFirstFrame() {
    if (initialUrl.isEmpty()) {
        startVersionCheck();
        return;
    }
    QTimer::singleShot(kInitialUrlDelayMs, this, [this] {
        onProtocolUrlReceived(initialUrl);
        startVersionCheck();
    });
}

void Initializer::startVersionCheck() {
    auto* watcher = new QFutureWatcher<VersionResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const VersionResult version = watcher->result();
        if (!version) {
            context.services.errors.reportUnhandled(QString::fromStdString(version.message()));
        } else if (version->has_value() && offersUpdate(**version)) {
            showUpdatePrompt(context.window, **version, context.services.urlOpener);
        }
        Q_EMIT versionCheckFinished();
    });
    watcher->setFuture(getRemoteAppVersion());
}

void Initializer::onProtocolUrlReceived(const QString& url) {
    const QString piece = urlCommandPiece(url);
    if (piece.contains(QStringLiteral("start"))) {
        if (!loggedIn) {
            snack(context, QStringLiteral("Önce giriş yapınız!"));
            return;
        }
        externalTracking = true;
    } else if (piece.contains(QStringLiteral("stop"))) {
        if (!loggedIn) {
            snack(context, QStringLiteral("Giriş yapılmamış!"));
            return;
        }
        externalTracking = false;
    } else {
        return;
    }
    if (home != nullptr) {
        home->setExternalTracking(externalTracking);
    }
}

void Initializer::rebuildBody() {
    loggedIn = context.loginProvider.isLoggedIn();
    if (loggedIn) {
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
    if (login != nullptr) {
        return;
    }
    if (home != nullptr) {
        releaseFocusFrom(*home);
        // The sign-out tile's click is still being delivered: the screen goes after it.
        home->retire();
        home->hide();
        home->deleteLater();
        home = nullptr;
    }
    login = new LoginScreen(context);
    body->addWidget(login);
    body->setCurrentWidget(login);
}

void Initializer::showHome() {
    if (home != nullptr) {
        home->setExternalTracking(externalTracking);
        return;
    }
    if (login != nullptr) {
        releaseFocusFrom(*login);
        login->hide();
        login->deleteLater();
        login = nullptr;
    }
    // Signed in: the session has made this user's capture controller.
    home = new HomeScreen(context, *context.capture.controller(), externalTracking);
    connect(home, &HomeScreen::signOutRequested, this,
            [this] { context.session.logout(context.loginProvider); });
    body->addWidget(home);
    body->setCurrentWidget(home);
}

}  // namespace quillmar::ui
