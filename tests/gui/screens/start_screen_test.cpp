// The start screen: restoring the stored session (and removing one that cannot be read back),
// URL commands, the start-up URL, the footer and the change-log page.

#include <QElapsedTimer>
#include <QFontInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include "client_fixture.h"
#include "net/version_check.h"
#include "ui/change_log_screen.h"

namespace quillmar::ui::testing {
namespace {

class StartScreenTest : public ClientFixture {};

TEST_F(StartScreenTest, aStoredSessionShowsHomeWithoutTheLoginScreenOrARequest) {
    storeSession();
    frame = std::make_unique<MyApp>();
    frame->run(services(), gs(), {});
    bool loginEverShown = false;
    QObject::connect(
        &frame->loginProvider(), &LoginProvider::isLoggedInChanged,
        [this, &loginEverShown] { loginEverShown |= initializer().loginScreen() != nullptr; });
    frame->show();
    // The spinner is up for the first frame.
    EXPECT_TRUE(initializer().isLoading());
    QTRY_VERIFY(!initializer().isLoading());
    ASSERT_NE(initializer().homeScreen(), nullptr);
    EXPECT_EQ(initializer().loginScreen(), nullptr);
    EXPECT_FALSE(loginEverShown);
    EXPECT_EQ(find<QLabel>(QStringLiteral("userFullName"))->text(), QStringLiteral("Ayşe Yılmaz"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/quillmar/checkUser")).isEmpty());
}

TEST_F(StartScreenTest, anUnreadableRecordShowsLoginAndIsRemoved) {
    const QString notAnObject = enc(QStringLiteral("[1,2]"));
    const QString memberMissing = enc(QStringLiteral("{\"site\":\"x\"}"));
    const QString notJson = enc(QStringLiteral("{nope"));
    for (const QString& stored :
         {QStringLiteral("***not base64***"), notJson, notAnObject, memberMissing}) {
        ASSERT_TRUE(box->putText("other", "kept").ok());
        ASSERT_TRUE(box->putText("user", stored.toStdString()).ok());
        start();
        EXPECT_NE(initializer().loginScreen(), nullptr) << stored.toStdString();
        EXPECT_FALSE(frame->loginProvider().isLoggedIn());
        EXPECT_FALSE(box->getText("user").has_value()) << stored.toStdString();
        EXPECT_EQ(box->getText("other"), std::optional<std::string>("kept"));
        frame.reset();
    }
    EXPECT_EQ(errors.errors.size(), 4);
    // The removal is on disk: the next start finds nothing to restore.
    gs().box = nullptr;
    box.reset();
    auto reopened = LocalBox::open("db", folder().toStdString());
    ASSERT_TRUE(reopened.ok());
    EXPECT_FALSE((*reopened)->getText("user").has_value());
    EXPECT_EQ((*reopened)->getText("other"), std::optional<std::string>("kept"));
}

TEST(UrlCommandPiece, isTheTextAfterTheLastDoubleSlash) {
    EXPECT_EQ(urlCommandPiece(QStringLiteral("quillmar://start")), QStringLiteral("start"));
    EXPECT_EQ(urlCommandPiece(QStringLiteral("quillmar://a//b//stop")), QStringLiteral("stop"));
    EXPECT_EQ(urlCommandPiece(QStringLiteral("quillmar:start")), QStringLiteral("quillmar:start"));
    EXPECT_EQ(urlCommandPiece(QStringLiteral("quillmar://start//")), QString());
}

TEST_F(StartScreenTest, urlCommandsWhileSignedOutOnlyShowAMessage) {
    start();
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://start"));
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://hello"));
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://stop"));
    EXPECT_EQ(bar().currentMessage(), QStringLiteral("Önce giriş yapınız!"));
    EXPECT_EQ(bar().queuedCount(), 1);
    EXPECT_FALSE(initializer().externalTrackingFlag());
    QTRY_COMPARE_WITH_TIMEOUT(bar().currentMessage(), QStringLiteral("Giriş yapılmamış!"), 5000);
    EXPECT_NE(initializer().loginScreen(), nullptr);
}

TEST_F(StartScreenTest, urlCommandsSetTheExternalFlagWhileSignedIn) {
    storeSession();
    start();
    HomeScreen* home = initializer().homeScreen();
    ASSERT_NE(home, nullptr);
    struct Row {
        const char* url;
        bool tracking;
    };
    const Row rows[] = {
        {"quillmar://START", false},    // case matters
        {"quillmar://start//", false},  // empty last piece
        {"quillmar:start", true},       // no "//": the whole text counts
        {"quillmar://stop", false},
        {"quillmar://x//stop-and-start", true},  // both words: start wins
        {"quillmar://nothing", true},
        {"quillmar://stop?from=web", false},
    };
    for (const Row& row : rows) {
        initializer().onProtocolUrlReceived(QString::fromUtf8(row.url));
        EXPECT_EQ(home->isTracking(), row.tracking) << row.url;
        EXPECT_EQ(initializer().externalTrackingFlag(), row.tracking) << row.url;
    }
    EXPECT_EQ(bar().currentMessage(), QString());
}

TEST_F(StartScreenTest, theFlagActsOnlyOnChangesAndOutlivesASignOut) {
    storeSession();
    start();
    HomeScreen* home = initializer().homeScreen();
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://start"));
    ASSERT_TRUE(home->isTracking());
    home->playToggle();  // the user stops with the toggle
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://start"));
    EXPECT_FALSE(home->isTracking()) << "the flag was already on";
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://stop"));
    EXPECT_FALSE(home->isTracking());
    initializer().onProtocolUrlReceived(QStringLiteral("quillmar://start"));
    EXPECT_TRUE(home->isTracking());

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("signOutTile")), Qt::LeftButton);
    QTRY_VERIFY(initializer().loginScreen() != nullptr);
    gs().user = signedInUser();
    frame->loginProvider().setIsLoggedIn(true);
    QTRY_VERIFY(initializer().homeScreen() != nullptr);
    EXPECT_TRUE(initializer().homeScreen()->isTracking()) << "the new home screen starts at once";
}

TEST_F(StartScreenTest, theStartUpUrlIsAppliedASecondAfterTheFirstFrameThenTheVersionCheck) {
    storeSession();
    QElapsedTimer sinceStart;
    sinceStart.start();
    frame = std::make_unique<MyApp>();
    frame->run(services(), gs(), QStringLiteral("quillmar://start"));
    QSignalSpy versionChecked(frame->startScreen(), &Initializer::versionCheckFinished);
    frame->show();
    QTRY_VERIFY(initializer().homeScreen() != nullptr);
    QTest::qWait(500);
    EXPECT_FALSE(initializer().homeScreen()->isTracking());
    EXPECT_TRUE(requestsTo(QStringLiteral("/download/quillmar/")).isEmpty())
        << "the version check waits for the URL";
    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen()->isTracking(), 5000);
    EXPECT_GE(sinceStart.elapsed(), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(versionChecked.size(), 1, 10000);
    EXPECT_EQ(requestsTo(QStringLiteral("/download/quillmar/")).size(), 1);
}

TEST_F(StartScreenTest, aStartUpUrlWithoutASessionAsksToSignIn) {
    start(QStringLiteral("quillmar://start"));
    QTRY_COMPARE_WITH_TIMEOUT(bar().currentMessage(), QStringLiteral("Önce giriş yapınız!"), 5000);
    EXPECT_FALSE(initializer().externalTrackingFlag());
}

TEST_F(StartScreenTest, theVersionButtonOpensTheChangeLogAndBackReturns) {
    start();
    auto* version = find<QPushButton>(QStringLiteral("versionButton"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("v1.0.3"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("poweredBy"))->text(),
              QStringLiteral("Powered by Ombrelan Cloud Platform"));
    find<QLineEdit>(QStringLiteral("siteField"))->setText(QStringLiteral("typed"));

    QTest::mouseClick(version, Qt::LeftButton);
    ChangeLogScreen* page = frame->changeLogPage();
    ASSERT_NE(page, nullptr);
    auto* pages = find<QStackedWidget>(QStringLiteral("pages"));
    EXPECT_EQ(pages->currentWidget(), page);
    EXPECT_EQ(find<QLabel>(QStringLiteral("changeLogTitle"))->text(), QStringLiteral("Changelog"));
    auto* text = find<QLabel>(QStringLiteral("changeLogText"));
    QTRY_VERIFY(!text->text().isEmpty());
    EXPECT_TRUE(text->text().contains(QStringLiteral("v1.0.3")));
    EXPECT_FALSE(text->wordWrap());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().family(), QStringLiteral("mono"));

    QTest::mouseClick(find<QToolButton>(QStringLiteral("downloadButton")), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl(downloadPageUrl()));
    EXPECT_EQ(pages->currentWidget(), page) << "the download button leaves the page open";

    QTest::mouseClick(find<QToolButton>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget(), &initializer());
    EXPECT_EQ(frame->changeLogPage(), nullptr);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("siteField"))->text(), QStringLiteral("typed"));
}

}  // namespace
}  // namespace quillmar::ui::testing
