// The home screen: the user's header, the tracking toggle with its taskbar badge, captures shown
// in the screenshot view and opened on a tap, and the photo from the installation.

#include <QFile>
#include <QSignalSpy>

#include "client_fixture.h"
#include "ui/screenshot_view.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/play_pause_icon.h"
#include "ui/widgets/ripple_tile.h"

namespace quillmar::ui::testing {
namespace {

const QString kAddScreenShot = QStringLiteral("/api/quillmar/addScreenShot");

class HomeScreenTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        screen.displaySize = QSizeF(320, 200);
        storeSession();
        start();
        home = initializer().homeScreen();
        ASSERT_NE(home, nullptr);
    }

    RippleTile* toggle() { return find<RippleTile>(QStringLiteral("trackingToggle")); }

    HomeScreen* home = nullptr;
};

TEST_F(HomeScreenTest, theHeaderShowsTheUserAndThePhotoFromTheInstallation) {
    EXPECT_EQ(find<QLabel>(QStringLiteral("userTitle"))->text(), QStringLiteral("Uzman"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("userFullName"))->text(), QStringLiteral("Ayşe Yılmaz"));
    auto* position = find<QLabel>(QStringLiteral("userPosition"));
    EXPECT_EQ(position->text(), QStringLiteral("Yazılım"));
    EXPECT_EQ(position->font().pixelSize(), 13);
    EXPECT_EQ(position->palette().color(QPalette::WindowText).rgba(), 0x8A000000u);
    auto* avatar = find<Avatar>(QStringLiteral("avatar"));
    EXPECT_EQ(avatar->size(), QSize(60, 60));
    QTRY_VERIFY_WITH_TIMEOUT(avatar->hasImage(), 10000);
    EXPECT_EQ(toggle()->size(), QSize(90, 70));
    EXPECT_EQ(find<QWidget>(QStringLiteral("signOutTile"))->size(), QSize(40, 70));
    EXPECT_FALSE(toggle()->accessibleName().isEmpty());
}

TEST_F(HomeScreenTest, anUnloadablePhotoLeavesTheCircleEmpty) {
    frame.reset();
    gs().user.reset();
    User user = signedInUser();
    user.photoUrl = QStringLiteral("https://") + server->host() + QStringLiteral("/yok.png");
    ASSERT_TRUE(box->putText("user", storedRecord(user).toStdString()).ok());
    start();
    QTest::qWait(500);
    EXPECT_FALSE(find<Avatar>(QStringLiteral("avatar"))->hasImage());
    EXPECT_TRUE(bar().currentMessage().isEmpty());
}

TEST_F(HomeScreenTest, theToggleTracksWithTheBadgeAndStoppingMakesOneFinalCapture) {
    auto* icon = find<PlayPauseIcon>(QStringLiteral("playPauseIcon"));
    EXPECT_EQ(icon->progress(), 0.0);
    EXPECT_EQ(toggle()->background().rgba(), 0x0A2B3A55u);
    EXPECT_EQ(icon->color().rgba(), 0xFF2B3A55u);

    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_TRUE(home->isTracking());
    EXPECT_TRUE(icon->isPlaying());
    EXPECT_EQ(toggle()->background().rgba(), 0x1E4CAF50u);
    EXPECT_EQ(icon->color().rgba(), 0xFF4CAF50u);
    EXPECT_EQ(taskbar.overlayDescription, QStringLiteral("Stop"));
    EXPECT_FALSE(taskbar.overlayIcon.isNull());
    EXPECT_TRUE(screen.requests.isEmpty()) << "the first capture waits for the interval";

    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_FALSE(home->isTracking());
    EXPECT_FALSE(icon->isPlaying());
    EXPECT_EQ(taskbar.overlayCalls.back(), QStringLiteral("<removed>"));
    EXPECT_EQ(screen.requests.size(), 1) << "one final capture at once";
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kAddScreenShot).size(), 1, 10000);
}

TEST_F(HomeScreenTest, aCaptureShowsItsTimeAndImageAndATapOpensTheOriginal) {
    auto* placeholder = find<QLabel>(QStringLiteral("imagePlaceholder"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(),
              QStringLiteral("En son kaydedilen ekran alıntısı burada gösterilir"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("captureTime"))->text().isEmpty());

    QDateTime capturedAt;
    screen.onCapture = [&] { capturedAt = clock.localNow(); };
    QTest::mouseClick(toggle(), Qt::LeftButton);
    clock.advanceSeconds(6);
    ASSERT_EQ(screen.requests.size(), 1);
    ScreenshotView& view = home->screenshotView();
    QTRY_VERIFY_WITH_TIMEOUT(!view.shownImageSize().isEmpty(), 10000);
    EXPECT_EQ(view.shownImageSize(), QSize(320, 200));
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("captureTime"))->text(),
              capturedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(kAddScreenShot).size(), 1, 10000);

    auto* area = find<QWidget>(QStringLiteral("imageArea"));
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].isLocalFile());
    EXPECT_EQ(opener.opened[0].toLocalFile(), folder() + QStringLiteral("original.png"));
    EXPECT_TRUE(QFile::exists(opener.opened[0].toLocalFile()));

    opener.canOpenAnswer = false;
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    EXPECT_EQ(opener.opened.size(), 1u);
}

// "#", "?" and "%" in the documents folder's path are part of the file's name, not a fragment, a
// query or an escape.
TEST_F(HomeScreenTest, aTapOpensTheOriginalWhateverCharactersItsFolderHolds) {
    frame.reset();
    ASSERT_NO_FATAL_FAILURE(moveDocumentsTo(QStringLiteral("Belgeler #1 ?a=b %41 %")));
    storeSession();
    start();
    QTest::mouseClick(toggle(), Qt::LeftButton);
    clock.advanceSeconds(6);
    QTRY_VERIFY_WITH_TIMEOUT(
        !initializer().homeScreen()->screenshotView().shownImageSize().isEmpty(), 10000);
    auto* area = find<QWidget>(QStringLiteral("imageArea"));
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrl opened = opener.opened[0];
    EXPECT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
    EXPECT_EQ(opened.toLocalFile(), folder() + QStringLiteral("original.png"));
    EXPECT_TRUE(QFile::exists(opened.toLocalFile()));
}

// The capture is drawn at most at its own size, scaled down to the area with its proportions
// kept, and centred in it.
TEST_F(HomeScreenTest, theCaptureIsScaledDownNeverUpAndCentred) {
    screen.frameSource = [](const QRect& area) {
        return FakeScreenCapture::solidFrame(area.width(), area.height(), 0, 0, 0xFF);
    };
    for (const QSize display : {QSize(1200, 300), QSize(300, 1200), QSize(90, 40)}) {
        SCOPED_TRACE(::testing::Message() << display.width() << "x" << display.height());
        frame.reset();
        gs().user.reset();
        screen.displaySize = display;
        start();
        QTest::mouseClick(toggle(), Qt::LeftButton);
        clock.advanceSeconds(6);
        QTRY_VERIFY_WITH_TIMEOUT(
            !initializer().homeScreen()->screenshotView().shownImageSize().isEmpty(), 10000);
        auto* area = find<QWidget>(QStringLiteral("imageArea"));
        const QImage drawn = area->grab().toImage();
        QRect red;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                if (qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80) {
                    red |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(red.isEmpty());
        const bool fits = display.width() <= area->width() && display.height() <= area->height();
        if (fits) {
            EXPECT_EQ(red.size(), display) << "drawn at its own size";
        } else {
            EXPECT_TRUE(red.width() >= area->width() - 1 || red.height() >= area->height() - 1)
                << "as large as the area allows";
            EXPECT_LE(red.width(), area->width());
            EXPECT_LE(red.height(), area->height());
            const double ratio = double(display.width()) / display.height();
            EXPECT_NEAR(double(red.width()) / red.height() / ratio, 1.0, 0.03);
        }
        EXPECT_NEAR(red.center().x(), area->rect().center().x(), 1);
        EXPECT_NEAR(red.center().y(), area->rect().center().y(), 1);
    }
}

TEST_F(HomeScreenTest, signingOutWhileTrackingStopsWithoutAFinalCaptureAndDropsTheBadge) {
    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_EQ(taskbar.overlayDescription, QStringLiteral("Stop"));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("signOutTile")), Qt::LeftButton);
    QTRY_VERIFY(initializer().homeScreen() == nullptr);
    clock.advanceSeconds(12);
    EXPECT_TRUE(screen.requests.isEmpty());
    EXPECT_TRUE(taskbar.overlayDescription.isEmpty());
    EXPECT_EQ(clock.activeTimers(), 1) << "only the banner's probe timer is left";
}

}  // namespace
}  // namespace quillmar::ui::testing
