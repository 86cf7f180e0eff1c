#include "ui/login_screen.h"

#include <QFutureWatcher>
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

OutlinedTextField* makeField(const QString& label, const QString& objectName,
                             Qt::InputMethodHints hints, QWidget* parent) {
    auto* field = new OutlinedTextField(tfs(label), parent);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setInputMethodHints(hints);
    field->setFont(theme::font(16));
    return field;
}

QString buttonStyleSheet() {
    return QStringLiteral(
               "QPushButton { background: #2196F3; color: white; border: none; border-radius: 4px; "
               "font-size: 14px; font-weight: 500; padding: %1px 16px; }"
               "QPushButton:hover { background: #1E88E5; }"
               "QPushButton:pressed { background: #1976D2; }"
               "QPushButton:disabled { background: rgba(0, 0, 0, 31); color: rgba(0, 0, 0, 97); }")
        .arg(kButtonPadding);
}

}  // namespace

LoginScreen::LoginScreen(AppContext& contextIn, QWidget* parent)
    : QWidget(parent), context(contextIn) {
    setObjectName(QStringLiteral("loginScreen"));

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    // 20 px of margin and 5 px of space above the first field; 15 px between the items.
    column->setContentsMargins(30, 25, 30, 10);
    column->setSpacing(15);

    const Qt::InputMethodHints nameHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    siteField = makeField(QStringLiteral("Ombrelan kurulum adresi"), QStringLiteral("siteField"),
                          nameHints | Qt::ImhUrlCharactersOnly, form);
    usernameField = makeField(QStringLiteral("Kullanıcı Adı"), QStringLiteral("usernameField"),
                              nameHints, form);
    passwordField =
        makeField(QStringLiteral("Parola"), QStringLiteral("passwordField"), nameHints, form);
    passwordField->setEchoMode(QLineEdit::Password);
    passwordField->setPasswordCharacter(QChar(0x2022));

    loginButton = new QPushButton(form);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setAccessibleName(QStringLiteral("Giriş Yap"));
    loginButton->setStyleSheet(buttonStyleSheet());
    loginButton->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard in the field that had it, so that after a failure typing goes
    // on there; Tab still reaches the button.
    loginButton->setFocusPolicy(Qt::TabFocus);
    // The text and the busy spinner share the button's content area, so its size never jumps.
    buttonContent = new QStackedLayout(loginButton);
    buttonContent->setContentsMargins(0, kButtonPadding, 0, kButtonPadding);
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
    spinner = new Spinner(kSpinnerSize, QColor::fromRgba(theme::kPrimary), 2, spinnerHolder);
    spinner->setObjectName(QStringLiteral("loginSpinner"));
    spinner->setAccessibleName(QStringLiteral("Giriş yapılıyor"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    buttonContent->addWidget(text);
    buttonContent->addWidget(spinnerHolder);
    loginButton->setMinimumHeight(2 * kButtonPadding + text->sizeHint().height());
    loginButton->setText(QString());

    column->addWidget(siteField);
    column->addWidget(usernameField);
    column->addWidget(passwordField);
    column->addWidget(loginButton);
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

    setTabOrder(siteField, usernameField);
    setTabOrder(usernameField, passwordField);
    setTabOrder(passwordField, loginButton);
    connect(siteField, &QLineEdit::returnPressed, usernameField,
            [this] { usernameField->setFocus(Qt::TabFocusReason); });
    connect(usernameField, &QLineEdit::returnPressed, passwordField,
            [this] { passwordField->setFocus(Qt::TabFocusReason); });
    connect(passwordField, &QLineEdit::returnPressed, this, [this] {
        if (!loading) {
            onLogin();
        }
    });
    connect(loginButton, &QPushButton::clicked, this, &LoginScreen::onLogin);
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusedOnce) {
        focusedOnce = true;
        siteField->setFocus(Qt::OtherFocusReason);
    }
}

void LoginScreen::onLogin() {
    if (loading) {
        return;
    }
    const QString site = siteField->text();
    const QString username = usernameField->text();
    const QString password = passwordField->text();
    if (site.isEmpty() || username.isEmpty() || password.isEmpty()) {
        snack(context, fillAllFieldsText());
        return;
    }
    setLoading(true);
    // The watcher is a child: a screen that goes away drops the result with it.
    auto* watcher = new QFutureWatcher<LoginResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const LoginResult result =
            watcher->future().isValid() && watcher->future().resultCount() > 0
                ? watcher->result()
                : LoginResult{false, QStringLiteral("Giriş tamamlanamadı.")};
        finishLogin(result);
    });
    watcher->setFuture(context.session.login(site, username, password));
}

void LoginScreen::finishLogin(const LoginResult& result) {
    setLoading(false);
    if (!result.success) {
        snack(context, result.message);
        return;
    }
    context.loginProvider.setIsLoggedIn(true);
}

void LoginScreen::setLoading(bool value) {
    loading = value;
    // Disabled, the button cannot keep the focus and Qt would pass it on to the footer's version
    // button: it waits in the password field, and comes back once the sign-in is over.
    if (value && loginButton->hasFocus()) {
        passwordField->setFocus(Qt::OtherFocusReason);
        focusParked = true;
    }
    loginButton->setEnabled(!value);
    if (!value && focusParked) {
        focusParked = false;
        if (passwordField->hasFocus()) {
            loginButton->setFocus(Qt::OtherFocusReason);
        }
    }
    buttonContent->setCurrentIndex(value ? 1 : 0);
}

}  // namespace quillmar::ui
