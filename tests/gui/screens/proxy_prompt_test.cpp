// The dialog that asks for a proxy's user name and password: what it says, and that the network
// client hears exactly one answer however it is closed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/proxy_credentials_prompt.h"
#include "ui/widgets/animations.h"
#include "ui/widgets/ios_alert.h"
#include "ui/widgets/outlined_text_field.h"

namespace quillmar::ui {
namespace {

struct Answers {
    int count = 0;
    std::optional<ProxyCredentials> last;
};

class ProxyPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAnimationsEnabled(false);
        window = std::make_unique<QWidget>();
        window->resize(410, 380);
        window->show();
        alert = showProxyCredentialsPrompt(*window, QStringLiteral("proxy.corp:3128"),
                                           [this](std::optional<ProxyCredentials> credentials) {
                                               ++answers.count;
                                               answers.last = std::move(credentials);
                                           });
    }

    template <class T>
    T* find(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    static void type(QWidget* field, const QString& text) {
        field->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    std::unique_ptr<QWidget> window;
    IosAlert* alert = nullptr;
    Answers answers;
};

TEST_F(ProxyPromptTest, saysWhichProxyAsksAndTakesTheTypedSignIn) {
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), QStringLiteral("proxyCredentialsDialog"));
    EXPECT_EQ(find<QLabel>("iosAlertTitle")->text(), QStringLiteral("Proxy kimlik doğrulaması"));
    auto* text = find<QLabel>("proxyCredentialsText");
    EXPECT_EQ(text->text(),
              QStringLiteral("proxy.corp:3128 proxy sunucusu kullanıcı adı ve parola istiyor."));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    auto* user = find<OutlinedTextField>("proxyUserField");
    auto* password = find<OutlinedTextField>("proxyPasswordField");
    EXPECT_EQ(user->decoration().label, QStringLiteral("Kullanıcı Adı"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTRY_COMPARE(QApplication::focusWidget(), user);
    EXPECT_EQ(find<QPushButton>("proxyCancelButton")->text(), QStringLiteral("Vazgeç"));
    EXPECT_EQ(find<QPushButton>("proxyOkButton")->text(), QStringLiteral("Tamam"));

    type(user, QStringLiteral("ayşe"));
    type(password, QStringLiteral("gizli parola"));
    QTest::mouseClick(find<QPushButton>("proxyOkButton"), Qt::LeftButton);
    QTRY_VERIFY(find<IosAlert>("proxyCredentialsDialog") == nullptr);
    EXPECT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last.has_value());
    EXPECT_EQ(answers.last->user, QStringLiteral("ayşe"));
    EXPECT_EQ(answers.last->password, QStringLiteral("gizli parola"));
}

TEST_F(ProxyPromptTest, enterInThePasswordFieldAnswersToo) {
    type(find<QWidget>("proxyUserField"), QStringLiteral("a"));
    auto* password = find<QWidget>("proxyPasswordField");
    type(password, QStringLiteral("b"));
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_VERIFY(find<IosAlert>("proxyCredentialsDialog") == nullptr);
    EXPECT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last.has_value());
    EXPECT_EQ(answers.last->password, QStringLiteral("b"));
}

TEST_F(ProxyPromptTest, cancelOrAClickOutsideIsOneRefusal) {
    for (const bool outside : {false, true}) {
        if (outside) {
            answers = {};
            alert = showProxyCredentialsPrompt(*window, QStringLiteral("proxy.corp:3128"),
                                               [this](std::optional<ProxyCredentials> credentials) {
                                                   ++answers.count;
                                                   answers.last = std::move(credentials);
                                               });
            QTest::mouseClick(alert, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        } else {
            type(find<QWidget>("proxyUserField"), QStringLiteral("typed"));
            QTest::mouseClick(find<QPushButton>("proxyCancelButton"), Qt::LeftButton);
        }
        QTRY_VERIFY(find<IosAlert>("proxyCredentialsDialog") == nullptr);
        EXPECT_EQ(answers.count, 1) << (outside ? "outside" : "Vazgeç");
        EXPECT_FALSE(answers.last.has_value()) << (outside ? "outside" : "Vazgeç");
    }
}

}  // namespace
}  // namespace quillmar::ui
