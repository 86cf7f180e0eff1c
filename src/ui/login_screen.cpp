#include "ui/login_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/tfs.h"
#include "ui/theme.h"
#include "ui/widgets/outlined_text_field.h"
#include "ui/widgets/spinner.h"

namespace quillmar::ui {
namespace {

constexpr int kButtonPadding = 22;
constexpr int kSpinnerSize = 16;

QString fillAllFieldsText() {
    return QStringLiteral("Lütfen tüm alanları doldurun!");
}

// The hover shade between kPrimary and kPrimaryDark.
constexpr QRgb kPrimaryHover = 0xFF1E88E5;

QString buttonStyleSheet() {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 4px; "
               "font-size: 14px; font-weight: 500; padding: %5px 16px; }"
               "QPushButton:hover { background: %2; }"
               "QPushButton:pressed { background: %3; }"
               "QPushButton:disabled { background: %4; color: %6; }")
        .arg(theme::css(theme::kPrimary), theme::css(kPrimaryHover),
             theme::css(theme::kPrimaryDark), theme::css(theme::kDisabledFill))
        .arg(kButtonPadding)
        .arg(theme::css(theme::kDisabledText));
}

}  // namespace

LoginScreen::LoginScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("loginScreen"));

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    // 20 px of margin and 5 px of space above the first field; 15 px between the items.
    column->setContentsMargins(30, 25, 30, 10);
    column->setSpacing(15);

    const Qt::InputMethodHints nameHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    siteField_ = tfsField(QStringLiteral("Ombrelan kurulum adresi"), QStringLiteral("siteField"),
                          nameHints | Qt::ImhUrlCharactersOnly, form);
    usernameField_ =
        tfsField(QStringLiteral("Kullanıcı Adı"), QStringLiteral("usernameField"), nameHints, form);
    passwordField_ =
        tfsField(QStringLiteral("Parola"), QStringLiteral("passwordField"), nameHints, form);
    // An administrator's address is only a start: the user can still change it.
    siteField_->setText(context.services.siteFromPolicy);
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPasswordCharacter(QChar(0x2022));

    loginButton_ = new QPushButton(form);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginButton_->setAccessibleName(QStringLiteral("Giriş Yap"));
    loginButton_->setStyleSheet(buttonStyleSheet());
    loginButton_->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard in the field that had it, so that after a failure typing goes
    // on there; Tab still reaches the button.
    loginButton_->setFocusPolicy(Qt::TabFocus);
    // The text and the busy spinner share the button's content area, so its size never jumps.
    buttonContent_ = new QStackedLayout(loginButton_);
    buttonContent_->setContentsMargins(0, kButtonPadding, 0, kButtonPadding);
    auto* text = new QLabel(QStringLiteral("Giriş Yap"));
    text->setObjectName(QStringLiteral("loginButtonText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(theme::font(14, QFont::Medium));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* spinnerHolder = new QWidget;
    spinnerHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* spinnerLayout = new QHBoxLayout(spinnerHolder);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(kSpinnerSize, QColor::fromRgba(theme::kPrimary), 2, spinnerHolder);
    spinner_->setObjectName(QStringLiteral("loginSpinner"));
    spinner_->setAccessibleName(QStringLiteral("Giriş yapılıyor"));
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    buttonContent_->addWidget(text);
    buttonContent_->addWidget(spinnerHolder);
    loginButton_->setMinimumHeight(2 * kButtonPadding + text->sizeHint().height());
    loginButton_->setText(QString());

    column->addWidget(siteField_);
    column->addWidget(usernameField_);
    column->addWidget(passwordField_);
    column->addWidget(loginButton_);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A click on the button would give the area the focus (Qt looks up the parents for one that
    // takes it), away from the field; the area still scrolls to the field that Tab reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    theme::slimScrollBars(*scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    setTabOrder(siteField_, usernameField_);
    setTabOrder(usernameField_, passwordField_);
    setTabOrder(passwordField_, loginButton_);
    connect(siteField_, &QLineEdit::returnPressed, usernameField_,
            [this] { usernameField_->setFocus(Qt::TabFocusReason); });
    connect(usernameField_, &QLineEdit::returnPressed, passwordField_,
            [this] { passwordField_->setFocus(Qt::TabFocusReason); });
    connect(passwordField_, &QLineEdit::returnPressed, this, [this] {
        if (!loading_) {
            onLogin();
        }
    });
    connect(loginButton_, &QPushButton::clicked, this, &LoginScreen::onLogin);
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusedOnce_) {
        focusedOnce_ = true;
        siteField_->setFocus(Qt::OtherFocusReason);
    }
}

void LoginScreen::onLogin() {
    if (loading_) {
        return;
    }
    const QString site = siteField_->text();
    const QString username = usernameField_->text();
    const QString password = passwordField_->text();
    if (site.isEmpty() || username.isEmpty() || password.isEmpty()) {
        snack(context_, fillAllFieldsText());
        return;
    }
    setLoading(true);
    Q_EMIT signInRequested(site, username, password);
}

// A success has already set isLoggedIn: the owner is replacing this screen.
void LoginScreen::finishLogin(const LoginResult& result) {
    setLoading(false);
    if (!result.success) {
        snack(context_, result.message);
    }
}

void LoginScreen::setLoading(bool value) {
    loading_ = value;
    // Disabled, the button cannot keep the focus and Qt would pass it on to the footer's version
    // button: it waits in the password field, and comes back once the sign-in is over.
    if (value && loginButton_->hasFocus()) {
        passwordField_->setFocus(Qt::OtherFocusReason);
        focusParked_ = true;
    }
    loginButton_->setEnabled(!value);
    if (!value && focusParked_) {
        focusParked_ = false;
        if (passwordField_->hasFocus()) {
            loginButton_->setFocus(Qt::OtherFocusReason);
        }
    }
    buttonContent_->setCurrentIndex(value ? 1 : 0);
}

}  // namespace quillmar::ui
