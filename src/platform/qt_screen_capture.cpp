#include "platform/qt_screen_capture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <bit>
#include <cstring>

namespace quillmar {
namespace {

// Format_ARGB32 and Format_RGB32 store each pixel as B,G,R,A bytes only on little-endian machines.
static_assert(std::endian::native == std::endian::little);

QScreen* grabbableScreen() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        return nullptr;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

CaptureFrame frameFromImage(const QImage& image) {
    // RGB32 is 0xffRRGGBB by definition, so its fourth byte is already an opaque alpha.
    const QImage source =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32);
    const int width = source.width();
    const int height = source.height();
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels->data() + rowBytes * y, source.constScanLine(y), rowBytes);
    }
    return CaptureFrame{std::move(pixels), width, height};
}

Result<QSizeF> QtScreenCapture::primaryDisplaySize() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return makeError("no GUI application: display size unknown");
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return makeError("no primary display");
    }
    return QSizeF(screen->geometry().size());
}

void QtScreenCapture::capturePrimary(const QRect& area, Done done) {
    done(grab(area));
}

ScreenGrab QtScreenCapture::grab(const QRect& area) {
    QScreen* screen = grabbableScreen();
    if (screen == nullptr || area.isEmpty()) {
        return {};
    }
    const QPixmap pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (pixmap.isNull()) {
        return {};
    }
    return ScreenGrab{frameFromImage(pixmap.toImage())};
}

}  // namespace quillmar
