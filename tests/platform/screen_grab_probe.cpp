// Helper process for the screen capture test: on a real X server, paints a window of a known
// colour, grabs the primary display through QtScreenCapture and prints what it got as JSON, with
// whether the shared-memory grab gave the very same bytes.

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRasterWindow>
#include <QTest>
#include <cstdio>

#include "platform/linux/xcb_shm_screen_capture.h"
#include "platform/qt_screen_capture.h"

namespace {

// Red 0x10, green 0x20, blue 0xF0: every channel distinct, so a swapped order shows.
const QColor kPaint(0x10, 0x20, 0xF0);

class SolidWindow final : public QRasterWindow {
public:
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), colour_);
    }

private:
    QColor colour_ = kPaint;
};

bool hasPaintedPixel(const quillmar::CaptureFrame& frame) {
    const auto& bytes = *frame.bgra;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 0) {
            return true;
        }
    }
    return false;
}

QJsonObject describe(const quillmar::CaptureFrame& frame) {
    const auto& bytes = *frame.bgra;
    bool opaque = true;
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
        opaque = opaque && bytes[i] == 0xFF;
    }
    const std::size_t centre = (static_cast<std::size_t>(frame.height / 4) * frame.width +
                                static_cast<std::size_t>(frame.width / 4)) *
                               4;
    QJsonArray pixel;
    for (std::size_t i = 0; i < 4 && centre + i < bytes.size(); ++i) {
        pixel.append(bytes[centre + i]);
    }
    return QJsonObject{{QStringLiteral("width"), frame.width},
                       {QStringLiteral("height"), frame.height},
                       {QStringLiteral("bytes"), static_cast<qint64>(bytes.size())},
                       {QStringLiteral("opaque"), opaque},
                       {QStringLiteral("pixel"), pixel}};
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    quillmar::QtScreenCapture capture;
    const auto size = capture.primaryDisplaySize();
    if (!size) {
        std::fprintf(stderr, "%s\n", size.message().c_str());
        return 2;
    }
    SolidWindow window;
    window.setGeometry(0, 0, static_cast<int>(size->width() / 2),
                       static_cast<int>(size->height() / 2));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
        return 3;
    }
    const QRect whole(0, 0, static_cast<int>(size->width()), static_cast<int>(size->height()));
    std::optional<quillmar::CaptureFrame> frame;
    // The window's pixels reach the screen some time after it is exposed.
    const bool painted = QTest::qWaitFor(
        [&] {
            frame = quillmar::QtScreenCapture::grab(whole).frame;
            return frame && hasPaintedPixel(*frame);
        },
        20000);
    if (!painted || !frame) {
        return 4;
    }
    const auto part = quillmar::QtScreenCapture::grab(QRect(0, 0, 100, 50)).frame;
    QJsonObject report{{QStringLiteral("displayWidth"), size->width()},
                       {QStringLiteral("displayHeight"), size->height()},
                       {QStringLiteral("whole"), describe(*frame)}};
    if (part) {
        report.insert(QStringLiteral("part"), describe(*part));
    }
    if (auto shm = quillmar::XcbShmScreenCapture::create()) {
        const auto same = [&](const QRect& area, const std::optional<quillmar::CaptureFrame>& qt) {
            const auto ours = shm->grab(area);
            return ours && qt && ours->width == qt->width && ours->height == qt->height &&
                   *ours->bgra == *qt->bgra;
        };
        // Twice the whole screen: the second grab reuses the segment.
        report.insert(QStringLiteral("shmSameWhole"), same(whole, frame) && same(whole, frame));
        report.insert(QStringLiteral("shmSamePart"), same(QRect(0, 0, 100, 50), part));
        report.insert(
            QStringLiteral("shmSameOffset"),
            same(QRect(7, 3, 33, 21), quillmar::QtScreenCapture::grab(QRect(7, 3, 33, 21)).frame));
        // Frame memory is reused only once nobody holds the frame: one kept across later grabs
        // of a changed screen keeps its pixels.
        const auto held = shm->grab(whole);
        const std::vector<std::uint8_t> heldBytes =
            held ? *held->bgra : std::vector<std::uint8_t>();
        window.setColour(Qt::white);
        const bool changed = QTest::qWaitFor(
            [&] {
                const auto later = shm->grab(whole);
                return later && *later->bgra != heldBytes;
            },
            20000);
        report.insert(QStringLiteral("shmHeldFrameKept"),
                      held.has_value() && changed && *held->bgra == heldBytes);
    }
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
