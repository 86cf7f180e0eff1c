// The version check's prompt over the start screen.

#include <QPushButton>
#include <QSignalSpy>

#include "client_fixture.h"
#include "net/version_check.h"
#include "ui/widgets/ios_alert.h"

namespace quillmar::ui::testing {
namespace {

class UpdatePromptTest : public ClientFixture {
protected:
    void startAndWaitForTheCheck() {
        start();
        QTRY_COMPARE_WITH_TIMEOUT(versionChecks, 1, 10000);
    }
    IosAlert* prompt() { return find<IosAlert>(QStringLiteral("updatePrompt")); }
};

TEST_F(UpdatePromptTest, anotherVersionIsOfferedAndUpdateOpensThePageAndStays) {
    startAndWaitForTheCheck();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_TRUE(prompt()->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("iosAlertTitle"))->text(),
              QStringLiteral("Yeni versiyon mevcut!"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("updatePromptText"))->text(),
              QStringLiteral("Şuanki sürüm numarası: v1.0.3 yeni sürüm numarası: v1.0.4"));
    auto* update = find<QPushButton>(QStringLiteral("updateButton"));
    auto* later = find<QPushButton>(QStringLiteral("laterButton"));
    EXPECT_EQ(update->text(), QStringLiteral("Güncelle"));
    EXPECT_EQ(later->text(), QStringLiteral("Sonra"));
    EXPECT_EQ(update->height(), IosAlert::kActionHeight);

    QTest::mouseClick(update, Qt::LeftButton);
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[1], QUrl(downloadPageUrl()));
    EXPECT_TRUE(prompt()->isVisible());

    QSignalSpy dismissed(prompt(), &IosAlert::dismissed);
    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_EQ(dismissed.size(), 1);
    QTRY_VERIFY(prompt() == nullptr);
    EXPECT_EQ(opener.opened.size(), 2u);
    // Typing goes on where it was before the prompt came up.
    QTRY_COMPARE(QApplication::focusWidget(), find<QWidget>(QStringLiteral("siteField")));
}

// The prompt keeps the keyboard: Tab and Shift+Tab go round its two actions, and neither keys
// nor Enter reach the dimmed login form behind it.
TEST_F(UpdatePromptTest, tabCyclesThroughTheActionsAndNothingBehindTakesKeys) {
    startAndWaitForTheCheck();
    ASSERT_NE(prompt(), nullptr);
    auto* later = find<QWidget>(QStringLiteral("laterButton"));
    auto* update = find<QWidget>(QStringLiteral("updateButton"));
    const QList<QWidget*> forwards{later, update, later, update, later};
    for (qsizetype i = 0; i < forwards.size(); ++i) {
        pressKey(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), forwards[i]) << "Tab " << i + 1;
    }
    for (int i = 0; i < 4; ++i) {
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), i % 2 == 0 ? update : later) << "Shift+Tab " << i;
    }
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Enter}) {
        pressKey(key);
    }
    for (const char* name : {"siteField", "usernameField", "passwordField"}) {
        EXPECT_TRUE(find<QLineEdit>(QString::fromLatin1(name))->text().isEmpty()) << name;
    }
    EXPECT_TRUE(bar().currentMessage().isEmpty()) << "Enter submitted the form behind";
    EXPECT_TRUE(prompt()->isVisible());
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdatePromptTest, aClickOutsideOrEscapeClosesIt) {
    startAndWaitForTheCheck();
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(prompt(), Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY(prompt() == nullptr);
    EXPECT_TRUE(opener.opened.empty());

    frame.reset();
    startAndWaitForTheCheck();
    ASSERT_NE(prompt(), nullptr);
    QTest::keyClick(prompt(), Qt::Key_Escape);
    QTRY_VERIFY(prompt() == nullptr);
}

TEST_F(UpdatePromptTest, noPromptForOurVersionAFailedPageOrAnUnopenablePage) {
    server->setConfig(QJsonObject{{QStringLiteral("version"), QStringLiteral("v1.0.3")}});
    startAndWaitForTheCheck();
    EXPECT_EQ(prompt(), nullptr);
    frame.reset();

    server->setConfig(QJsonObject{
        {QStringLiteral("faults"), QJsonObject{{QStringLiteral("/download/quillmar/"),
                                                QJsonObject{{QStringLiteral("status"), 404}}}}}});
    startAndWaitForTheCheck();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(bar().currentMessage().isEmpty());
    frame.reset();

    server->setConfig({});
    opener.canOpenAnswer = false;
    startAndWaitForTheCheck();
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("updateButton")), Qt::LeftButton);
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace quillmar::ui::testing
