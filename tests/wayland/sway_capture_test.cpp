// The real portal path on a headless sway (started by run_in_sway.sh, which runs this binary
// inside the session): xdg-desktop-portal with its wlroots backend, PipeWire and grim. The
// screen shows a background picture this test sets, so the capture's size and every colour are
// known exactly.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "platform/linux/portal_screen_capture.h"
#include "platform/qt_screen_capture.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

// The fixed file the wlroots backend has grim write for every caller.
const QString kWlrootsFile = u"/tmp/out.png"_s;

class SwayPortalTest : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUILLMAR_SWAY_SESSION")) {
            GTEST_SKIP() << "runs inside the headless sway that run_in_sway.sh starts";
        }
        capture = createScreenCapture();
        portal = dynamic_cast<PortalScreenCapture*>(capture.get());
        ASSERT_NE(portal, nullptr) << "a Wayland session with a portal must use the portal";
    }

    Result<ScreenGrab> grab(const QRect& area) {
        std::optional<Result<ScreenGrab>> answer;
        portal->capturePrimary(area, [&](Result<ScreenGrab> result) { answer = result; });
        // The first calls start the portal and its backends through D-Bus activation, which on a
        // machine that has never run them can take well over ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
        return answer ? *answer : Result<ScreenGrab>(makeError("no answer"));
    }

    // Shows `picture` as the desktop background and waits until the portal's pictures show it.
    void showBackground(const QImage& picture) {
        const QString file = dir.filePath(u"background.png"_s);
        ASSERT_TRUE(picture.save(file));
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s, {u"output * bg %1 center"_s.arg(file)});
        ASSERT_TRUE(swaymsg.waitForFinished(10000));
        ASSERT_EQ(swaymsg.exitCode(), 0) << swaymsg.readAll().toStdString();
        const CaptureFrame expected = frameFromImage(picture);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Result<ScreenGrab> shot = grab(QRect(QPoint(0, 0), picture.size()));
                return shot && shot->frame && *shot->frame->bgra == *expected.bgra;
            },
            90000))
            << "the background never reached the portal's pictures";
    }

    QTemporaryDir dir;
    std::unique_ptr<ScreenCapture> capture;
    PortalScreenCapture* portal = nullptr;
};

// Quadrants with every channel distinct, and a one-pixel frame of a fifth colour, so a shift, a
// flip, a swapped channel order or a scaled picture shows.
QImage knownScreen(const QSize& size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0xF0, 0x0F, 0x77));
    QPainter painter(&picture);
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(1, 1, w / 2 - 1, h / 2 - 1, QColor(0x10, 0x20, 0x30));
    painter.fillRect(w / 2, 1, w - w / 2 - 1, h / 2 - 1, QColor(0x40, 0x50, 0x60));
    painter.fillRect(1, h / 2, w / 2 - 1, h - h / 2 - 1, QColor(0x70, 0x80, 0x90));
    painter.fillRect(w / 2, h / 2, w - w / 2 - 1, h - h / 2 - 1, QColor(0xA0, 0xB0, 0xC0));
    return picture;
}

TEST_F(SwayPortalTest, capturesTheKnownScreenExactlyAndRemovesThePortalsFile) {
    const Result<QSizeF> size = portal->primaryDisplaySize();
    ASSERT_TRUE(size.ok()) << size.message();
    ASSERT_EQ(*size, QSizeF(320, 240)) << "the output run_in_sway.sh configures";
    const QImage screen = knownScreen(QSize(320, 240));
    showBackground(screen);

    const struct {
        const char* name;
        QRect area;
    } cases[] = {
        {"the whole display", QRect(0, 0, 320, 240)},
        {"a part across all four quadrants", QRect(150, 100, 30, 41)},
        {"a corner with the frame", QRect(0, 0, 3, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ScreenGrab> shot = grab(c.area);
        ASSERT_TRUE(shot.ok()) << shot.message();
        ASSERT_TRUE(shot->frame.has_value());
        EXPECT_EQ(shot->frame->width, c.area.width());
        EXPECT_EQ(shot->frame->height, c.area.height());
        EXPECT_EQ(*shot->frame->bgra, *frameFromImage(screen.copy(c.area)).bgra);
        EXPECT_FALSE(QFile::exists(kWlrootsFile)) << "the file grim wrote for this call";
    }
}

TEST_F(SwayPortalTest, leavesFilesThatAreNotThisCallsPicture) {
    // Not the portal's answer, so never touched, even beside the portal's own file.
    const QString neighbour =
        u"/tmp/quillmar-neighbour-%1.png"_s.arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(knownScreen(QSize(4, 4)).save(neighbour));
    const Result<ScreenGrab> shot = grab(QRect(0, 0, 320, 240));
    ASSERT_TRUE(shot.ok()) << shot.message();
    EXPECT_TRUE(QFile::exists(neighbour));
    QFile::remove(neighbour);
}

// Prints the time per call at 1920x1080 for the notes; not a pass/fail figure.
TEST_F(SwayPortalTest, reportsTheTimePerCall) {
    const auto resize = [&](const QString& mode, const QSizeF& size) {
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s, {u"output * resolution "_s + mode});
        ASSERT_TRUE(swaymsg.waitForFinished(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const Result<QSizeF> now = portal->primaryDisplaySize();
                return now && *now == size;
            },
            10000));
    };
    resize(u"1920x1080"_s, QSizeF(1920, 1080));
    const auto fullSize = [&] {
        const Result<ScreenGrab> shot = grab(QRect(0, 0, 1920, 1080));
        if (!shot) {
            ADD_FAILURE() << shot.message();
        }
        return shot && shot->frame && shot->frame->width == 1920 && shot->frame->height == 1080;
    };
    ASSERT_TRUE(QTest::qWaitFor(fullSize, 10000)) << "the output never grew to 1920x1080";
    constexpr int kCalls = 5;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(fullSize());
    }
    const double perCall = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kCalls;
    std::printf("portal capture at 1920x1080: %.1f ms per call over %d calls\n", perCall, kCalls);
    RecordProperty("msPerCall", std::to_string(perCall));
    resize(u"320x240"_s, QSizeF(320, 240));
}

}  // namespace
}  // namespace quillmar
