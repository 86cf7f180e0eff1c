#include "ui/proxy_credentials_prompt.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/tfs.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/ios_alert.h"
#include "ui/widgets/outlined_text_field.h"

namespace quillmar::ui {
namespace {

// A proxy's host and port; longer text did not come from a proxy setting.
constexpr qsizetype kMaxProxyChars = 120;

}  // namespace

IosAlert* showProxyCredentialsPrompt(QWidget& window, const QString& proxy,
                                     ProxyCredentialsAnswer answer) {
    auto* alert = new IosAlert(QStringLiteral("Proxy kimlik doğrulaması"), &window);
    alert->setObjectName(QStringLiteral("proxyCredentialsDialog"));
    QVBoxLayout* content = alert->contentLayout();
    content->addSpacing(4);
    // The proxy's name comes from the system's or the administrator's settings: plain text.
    alert->addText(displayText(proxy, kMaxProxyChars) +
                       QStringLiteral(" proxy sunucusu kullanıcı adı ve parola istiyor."),
                   QStringLiteral("proxyCredentialsText"), theme::font(13));
    content->addSpacing(6);
    const Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    OutlinedTextField* user =
        tfsField(QStringLiteral("Kullanıcı Adı"), QStringLiteral("proxyUserField"), hints, alert);
    OutlinedTextField* password =
        tfsField(QStringLiteral("Parola"), QStringLiteral("proxyPasswordField"), hints, alert);
    password->setEchoMode(QLineEdit::Password);
    password->setPasswordCharacter(QChar(0x2022));
    content->addWidget(user);
    content->addSpacing(4);
    content->addWidget(password);
    content->addSpacing(8);

    // Whichever way the alert goes, the network client hears exactly one answer.
    auto pending = std::make_shared<ProxyCredentialsAnswer>(std::move(answer));
    const auto reply = [pending](std::optional<ProxyCredentials> credentials) {
        if (*pending) {
            std::exchange(*pending, nullptr)(std::move(credentials));
        }
    };
    alert->addAction(QStringLiteral("Vazgeç"), QStringLiteral("proxyCancelButton"),
                     [alert] { alert->close(); });
    const auto accept = [alert, user, password, reply] {
        reply(ProxyCredentials{user->text(), password->text()});
        alert->close();
    };
    alert->addAction(QStringLiteral("Tamam"), QStringLiteral("proxyOkButton"), accept);
    QObject::connect(password, &QLineEdit::returnPressed, alert, accept);
    QObject::connect(user, &QLineEdit::returnPressed, password,
                     [password] { password->setFocus(Qt::TabFocusReason); });
    QObject::connect(alert, &IosAlert::dismissed, alert, [reply] { reply(std::nullopt); });
    alert->open();
    user->setFocus(Qt::OtherFocusReason);
    return alert;
}

}  // namespace quillmar::ui
