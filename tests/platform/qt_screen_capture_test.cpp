// QScreen capture: the pixel layout from a real X server (Xvfb, started here) and the refusal of
// the offscreen platform this test binary runs on.

#include "platform/qt_screen_capture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace quillmar {
namespace {

TEST(QtScreenCapture, refusesTheOffscreenPlatform) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QtScreenCapture capture;
    std::optional<Result<ScreenGrab>> answer;
    // The lambda writes into `answer` by reference, so the check below holds only if
    // `capturePrimary` calls it synchronously, before returning.
    capture.capturePrimary(QRect(0, 0, 16, 16), [&](Result<ScreenGrab> grab) { answer = grab; });
    ASSERT_TRUE(answer.has_value()) << "Qt's grab answers before capturePrimary returns";
    ASSERT_TRUE(answer->ok());
    EXPECT_FALSE((*answer)->frame.has_value());
    EXPECT_FALSE((*answer)->refused);
    // On the offscreen platform the grab still reports success, but it carries no frame and is not
    // marked refused, while the display size query succeeds.
    EXPECT_TRUE(capture.primaryDisplaySize().ok());
}

TEST(QtScreenCapture, framesHaveUnpaddedBgraRows) {
    // Three pixels wide with a 16-byte stride: four bytes of padding per row must be dropped.
    std::vector<uchar> data(16 * 2, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uchar* p = data.data() + y * 16 + x * 4;
            p[0] = static_cast<uchar>(x);  // blue
            p[1] = static_cast<uchar>(y);  // green
            p[2] = 0x40;                   // red
            p[3] = 0xFF;
        }
    }
    // Format_ARGB32 holds each pixel as a 32-bit 0xAARRGGBB value, so in memory on a little-endian
    // machine the bytes run blue, green, red, alpha, which matches how the buffer above was
    // filled. The 0xEE bytes are the padding that must not show up in the frame.
    const QImage padded(data.data(), 3, 2, 16, QImage::Format_ARGB32);
    const CaptureFrame frame = frameFromImage(padded);
    ASSERT_EQ(frame.width, 3);
    ASSERT_EQ(frame.height, 2);
    // The result is 3 × 2 × 4 = 24 bytes, not the 32 of the padded source, so each row's padding
    // has been dropped.
    ASSERT_EQ(frame.bgra->size(), 24u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Packed indexing without a stride: pixel (2,1) starts at byte (1·3+2)·4 = 20.
            const auto* p = frame.bgra->data() + (y * 3 + x) * 4;
            EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{x, y, 0x40, 0xFF}));
        }
    }

    QImage rgb(2, 1, QImage::Format_RGB888);
    rgb.setPixelColor(0, 0, QColor(0x11, 0x22, 0x33));
    rgb.setPixelColor(1, 0, QColor(0xAA, 0xBB, 0xCC));
    // An image in another format is converted, with alpha forced to 0xFF. For example, red 0x11,
    // green 0x22, blue 0x33 becomes the bytes 33 22 11 FF.
    const CaptureFrame converted = frameFromImage(rgb);
    EXPECT_EQ(*converted.bgra,
              (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0xFF, 0xCC, 0xBB, 0xAA, 0xFF}));
}

// An X server on a display number it picks itself, stopped when the test ends.
class Xvfb {
public:
    bool start() {
        process_.setProgram(QStringLiteral("Xvfb"));
        // `-displayfd 1` has Xvfb pick a free display number and write it to its standard output.
        // The 320x240 screen is the size the grab test expects.
        process_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("320x240x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        process_.start();
        if (!process_.waitForStarted(20000)) {
            return false;
        }
        // Waits until a whole line has arrived, since a single read may bring only part of the
        // number.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000)) {
                return false;
            }
        }
        // An output of "5\n" becomes ":5", the form used for DISPLAY.
        display_ = QStringLiteral(":") + QString::fromLatin1(process_.readLine().trimmed());
        return true;
    }
    ~Xvfb() {
        // Asks Xvfb to stop, and kills it if it is still running after 10 s.
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    const QString& display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// The grab runs in a child process, because this binary is already running on the offscreen
// platform and the child must start on xcb against the new server.
TEST(QtScreenCapture, grabsTheXServersPrimaryDisplayAsOpaqueBgra) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    Xvfb server;
    ASSERT_TRUE(server.start());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QUILLMAR_SCREEN_GRAB_PROBE), {});
    // The 90 s limit leaves room for the probe's own waits of up to 20 s each.
    ASSERT_TRUE(probe.waitForFinished(90000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();

    EXPECT_EQ(report[u"displayWidth"].toDouble(), 320.0);
    EXPECT_EQ(report[u"displayHeight"].toDouble(), 240.0);
    const QJsonObject whole = report[u"whole"].toObject();
    EXPECT_EQ(whole[u"width"].toInt(), 320);
    EXPECT_EQ(whole[u"height"].toInt(), 240);
    EXPECT_EQ(whole[u"bytes"].toInteger(), 320 * 240 * 4);
    EXPECT_TRUE(whole[u"opaque"].toBool());
    // The pixel is sampled at (width/4, height/4), here (80,60), which lies inside the probe's
    // half-screen window. The window's colour (red 0x10, green 0x20, blue 0xF0) should come back
    // as BGRA: F0 20 10 FF.
    EXPECT_EQ(whole[u"pixel"].toArray(), (QJsonArray{0xF0, 0x20, 0x10, 0xFF}));
    const QJsonObject part = report[u"part"].toObject();
    EXPECT_EQ(part[u"width"].toInt(), 100);
    EXPECT_EQ(part[u"height"].toInt(), 50);
    EXPECT_EQ(part[u"bytes"].toInteger(), 100 * 50 * 4);
    // For the 100×50 part the sample point is (25,12), which is also inside the window.
    EXPECT_EQ(part[u"pixel"].toArray(), (QJsonArray{0xF0, 0x20, 0x10, 0xFF}));
    // The shared-memory grab (Xvfb offers MIT-SHM) gives exactly the bytes of Qt's.
    EXPECT_TRUE(report[u"shmSameWhole"].toBool());
    EXPECT_TRUE(report[u"shmSamePart"].toBool());
    EXPECT_TRUE(report[u"shmSameOffset"].toBool());
    EXPECT_TRUE(report[u"shmHeldFrameKept"].toBool());
}

}  // namespace
}  // namespace quillmar
