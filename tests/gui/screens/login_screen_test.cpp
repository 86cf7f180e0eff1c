// The login screen as a user meets it: typing, Enter, the busy button and every failure text.

#include <QPushButton>
#include <QStackedLayout>

#include "client_fixture.h"
#include "ui/widgets/outlined_text_field.h"
#include "ui/widgets/spinner.h"

namespace quillmar::ui::testing {
namespace {

class LoginScreenTest : public ClientFixture {
protected:
    OutlinedTextField* field(const char* name) {
        return find<OutlinedTextField>(QString::fromLatin1(name));
    }
    QPushButton* button() { return find<QPushButton>(QStringLiteral("loginButton")); }
    bool showsSpinner() {
        auto* spinner = find<Spinner>(QStringLiteral("loginSpinner"));
        return spinner != nullptr && spinner->isVisible();
    }
    void fill(const QString& site, const QString& user, const QString& password) {
        type(field("siteField"), site);
        type(field("usernameField"), user);
        type(field("passwordField"), password);
    }
    void pressEnter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
};

// The sheets are built from the theme's colours; what Qt is given stays what it always was.
TEST_F(LoginScreenTest, buttonSheetsWriteTheThemeColours) {
    start();
    auto* login = find<QPushButton>(QStringLiteral("loginButton"));
    auto* version = find<QPushButton>(QStringLiteral("versionButton"));
    ASSERT_NE(login, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(login->styleSheet(),
              QStringLiteral(
                  "QPushButton { background: #2196F3; color: white; border: none; "
                  "border-radius: 4px; font-size: 14px; font-weight: 500; padding: 22px 16px; }"
                  "QPushButton:hover { background: #1E88E5; }"
                  "QPushButton:pressed { background: #1976D2; }"
                  "QPushButton:disabled { background: rgba(0, 0, 0, 31); color: rgba(0, 0, 0, 97); "
                  "}"));
    EXPECT_EQ(version->styleSheet(),
              QStringLiteral(
                  "QPushButton { color: #2196F3; border: none; border-radius: 4px; padding: 10px "
                  "8px; background: transparent; min-height: 16px; }"
                  "QPushButton:hover { background: rgba(33, 150, 243, 20); }"
                  "QPushButton:pressed { background: rgba(33, 150, 243, 50); }"));
}

TEST_F(LoginScreenTest, startsWithEmptyFieldsAndTheFocusOnTheAddress) {
    start();
    ASSERT_NE(initializer().loginScreen(), nullptr);
    EXPECT_EQ(initializer().homeScreen(), nullptr);
    for (const char* name : {"siteField", "usernameField", "passwordField"}) {
        ASSERT_NE(field(name), nullptr) << name;
        EXPECT_TRUE(field(name)->text().isEmpty()) << name;
    }
    QTRY_COMPARE(QApplication::focusWidget(), field("siteField"));
    EXPECT_EQ(field("siteField")->decoration().label, QStringLiteral("Ombrelan kurulum adresi"));
    EXPECT_EQ(field("usernameField")->decoration().label, QStringLiteral("Kullanıcı Adı"));
    EXPECT_EQ(field("passwordField")->decoration().label, QStringLiteral("Parola"));
    EXPECT_EQ(field("passwordField")->echoMode(), QLineEdit::Password);
    type(field("passwordField"), QStringLiteral("gizli"));
    EXPECT_EQ(field("passwordField")->displayText(), QString(5, u'•'));
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("loginButtonText"))->text(), QStringLiteral("Giriş Yap"));
}

// An administrator's Site is where the form starts; the user may still type another address, and
// the sign-in goes where the field says.
TEST_F(LoginScreenTest, anAdministratorsSiteFillsTheAddressAndCanBeChanged) {
    siteFromPolicy = QStringLiteral("ombrelan.invalid");
    start();
    ASSERT_NE(field("siteField"), nullptr);
    EXPECT_EQ(field("siteField")->text(), QStringLiteral("ombrelan.invalid"));
    EXPECT_TRUE(field("usernameField")->text().isEmpty());
    field("siteField")->clear();
    fill(server->host(), QStringLiteral("ayse"), QStringLiteral("gizli parola"));
    QTest::mouseClick(button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen() != nullptr, 20000);
}

TEST_F(LoginScreenTest, anEmptyFieldIsRefusedWithoutARequest) {
    start();
    // Each row leaves one field empty; a field of one space counts as filled.
    const QStringList rows[] = {{QString(), QStringLiteral(" "), QStringLiteral("p")},
                                {QStringLiteral("h"), QString(), QStringLiteral("p")},
                                {QStringLiteral("h"), QStringLiteral(" "), QString()}};
    for (const QStringList& row : rows) {
        field("siteField")->setText(row[0]);
        field("usernameField")->setText(row[1]);
        field("passwordField")->setText(row[2]);
        QTest::mouseClick(button(), Qt::LeftButton);
        EXPECT_FALSE(initializer().loginScreen()->isLoading());
        EXPECT_TRUE(button()->isEnabled());
        EXPECT_FALSE(showsSpinner());
    }
    EXPECT_EQ(bar().currentMessage(), QStringLiteral("Lütfen tüm alanları doldurun!"));
    EXPECT_EQ(bar().queuedCount(), 2);
    EXPECT_TRUE(requestsTo(kCheckUser).isEmpty());
}

TEST_F(LoginScreenTest, enterMovesOnThenSubmitsOnceWhileBusyAndSignsIn) {
    server->setConfig(
        QJsonObject{{QStringLiteral("faults"),
                     QJsonObject{{kCheckUser, QJsonObject{{QStringLiteral("delayMs"), 700}}}}}});
    start();
    type(field("siteField"), server->host());
    pressEnter(field("siteField"));
    EXPECT_EQ(QApplication::focusWidget(), field("usernameField"));
    EXPECT_TRUE(requestsTo(kCheckUser).isEmpty());
    type(field("usernameField"), kSiteUser);
    pressEnter(field("usernameField"));
    EXPECT_EQ(QApplication::focusWidget(), field("passwordField"));
    type(field("passwordField"), kPassword);
    pressEnter(field("passwordField"));

    EXPECT_TRUE(initializer().loginScreen()->isLoading());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(showsSpinner());
    pressEnter(field("passwordField"));  // ignored while busy
    QTest::mouseClick(button(), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen() != nullptr, 10000);
    EXPECT_EQ(initializer().loginScreen(), nullptr);
    EXPECT_TRUE(frame->loginProvider().isLoggedIn());
    ASSERT_EQ(requestsTo(kCheckUser).size(), 1);
    ASSERT_TRUE(gs().user.has_value());
    EXPECT_EQ(gs().user->fullName, QStringLiteral("Ayşe Yılmaz"));
    EXPECT_TRUE(box->getText("user").has_value());
}

TEST_F(LoginScreenTest, failuresAreShownUnchangedAndKeepWhatWasTyped) {
    start();
    struct Row {
        QJsonObject fault;
        QString password;
        QString message;
    };
    const Row rows[] = {
        {{}, QStringLiteral("yanlış"), QStringLiteral("Giriş bilgileri doğru değil!")},
        {QJsonObject{{QStringLiteral("status"), 500}}, kPassword,
         QStringLiteral("Durum kodu 200 den farklı!")},
        {QJsonObject{{QStringLiteral("body"), QStringLiteral("\"sunucu bakımda\"")}}, kPassword,
         QStringLiteral("sunucu bakımda")},
    };
    int shown = 0;
    QObject::connect(&bar(), &MessageBar::messageShown, [&shown] { ++shown; });
    for (const Row& row : rows) {
        server->setConfig(
            row.fault.isEmpty()
                ? QJsonObject{}
                : QJsonObject{{QStringLiteral("faults"), QJsonObject{{kCheckUser, row.fault}}}});
        field("siteField")->setText(server->host());
        field("usernameField")->setText(kSiteUser);
        field("passwordField")->setText(row.password);
        const int before = shown;
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!initializer().loginScreen()->isLoading(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown > before, 5000);
        EXPECT_EQ(bar().currentMessage(), row.message);
        EXPECT_TRUE(button()->isEnabled());
        EXPECT_FALSE(showsSpinner());
        EXPECT_EQ(field("passwordField")->text(), row.password);
        EXPECT_EQ(field("siteField")->text(), server->host());
        EXPECT_FALSE(gs().user.has_value());
        // The next row's message waits until this one is gone.
        QTRY_VERIFY_WITH_TIMEOUT(bar().currentMessage().isEmpty(), 5000);
    }
    EXPECT_FALSE(box->getText("user").has_value());
}

// A click on "Giriş Yap" leaves the keyboard where it was: after a failure, typing goes on in the
// same field (and Space does not reach the footer's version button); a keyboard press of the
// button gets the focus back on the button.
TEST_F(LoginScreenTest, signingInLeavesTheKeyboardFocusWhereItWas) {
    // No update prompt: it would take the keyboard itself.
    server->setConfig(
        QJsonObject{{QStringLiteral("version"), QStringLiteral("v1.0.3")},
                    {QStringLiteral("faults"),
                     QJsonObject{{kCheckUser, QJsonObject{{QStringLiteral("delayMs"), 300}}}}}});
    start();
    QTRY_COMPARE_WITH_TIMEOUT(versionChecks, 1, 10000);
    auto* version = find<QWidget>(QStringLiteral("versionButton"));
    struct Row {
        const char* focused;
        bool byKeyboard;
    };
    for (const Row row : {Row{"siteField", false}, Row{"usernameField", false},
                          Row{"passwordField", false}, Row{"loginButton", true}}) {
        SCOPED_TRACE(row.focused);
        field("siteField")->setText(server->host());
        field("usernameField")->setText(kSiteUser);
        field("passwordField")->setText(QStringLiteral("yanlış"));
        auto* focused = find<QWidget>(QString::fromLatin1(row.focused));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        if (row.byKeyboard) {
            pressKey(Qt::Key_Space);
        } else {
            QTest::mouseClick(button(), Qt::LeftButton);
        }
        ASSERT_TRUE(initializer().loginScreen()->isLoading());
        EXPECT_NE(QApplication::focusWidget(), version);
        QTRY_VERIFY_WITH_TIMEOUT(!initializer().loginScreen()->isLoading(), 10000);
        EXPECT_EQ(QApplication::focusWidget(), focused);
        if (!row.byKeyboard) {
            pressKey(Qt::Key_Space);
            EXPECT_EQ(frame->changeLogPage(), nullptr) << "Space reached the version button";
        }
    }
    // Typed after the failure, the text lands in the field that had the focus.
    field("passwordField")->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!initializer().loginScreen()->isLoading(), 10000);
    pressKey(Qt::Key_X);
    EXPECT_EQ(field("passwordField")->text(), QStringLiteral("yanlışx"));
}

// The login screen goes away with the focus in it: the keyboard must not end on the footer's
// version button, where Space opens the change log.
TEST_F(LoginScreenTest, aSuccessfulSignInByMouseLeavesTheFooterAlone) {
    server->setConfig(QJsonObject{{QStringLiteral("version"), QStringLiteral("v1.0.3")}});
    start();
    QTRY_COMPARE_WITH_TIMEOUT(versionChecks, 1, 10000);
    field("siteField")->setText(server->host());
    field("usernameField")->setText(kSiteUser);
    field("passwordField")->setText(kPassword);
    field("passwordField")->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen() != nullptr, 10000);
    EXPECT_NE(QApplication::focusWidget(), find<QWidget>(QStringLiteral("versionButton")));
    if (QApplication::focusWidget() != nullptr) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    EXPECT_EQ(frame->changeLogPage(), nullptr);
    EXPECT_FALSE(initializer().homeScreen()->isTracking());
}

TEST_F(LoginScreenTest, signingOutGivesANewScreenWithEmptyFields) {
    storeSession();
    start();
    ASSERT_NE(initializer().homeScreen(), nullptr);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("signOutTile")), Qt::LeftButton);
    QTRY_VERIFY(initializer().loginScreen() != nullptr);
    QTRY_VERIFY(initializer().homeScreen() == nullptr);
    EXPECT_FALSE(frame->loginProvider().isLoggedIn());
    EXPECT_FALSE(gs().user.has_value());
    EXPECT_EQ(box->size(), 0u);
    for (const char* name : {"siteField", "usernameField", "passwordField"}) {
        EXPECT_TRUE(field(name)->text().isEmpty()) << name;
    }
    QTRY_COMPARE(QApplication::focusWidget(), field("siteField"));
}

}  // namespace
}  // namespace quillmar::ui::testing
