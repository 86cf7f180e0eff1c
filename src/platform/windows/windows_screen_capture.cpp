// Windows captures through Qt's grab of the whole primary display, which a per-monitor DPI aware
// process gets in the display's physical pixels; the area is then cut from it by
// nativeGrabArea. Qt's grab of a logical area would scale the area's rounded logical size back
// up and overshoot the display (2561 px of a 2560 px display at 150 %).

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "platform/qt_screen_capture.h"
#include "platform/windows/grab_area.h"

namespace quillmar {
namespace {

class WindowsScreenCapture final : public ScreenCapture {
public:
    Result<QSizeF> primaryDisplaySize() override { return qtCapture_.primaryDisplaySize(); }

    void capturePrimary(const QRect& area, Done done) override { done(grab(area)); }

private:
    static ScreenGrab grab(const QRect& area) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
            QGuiApplication::platformName() == QStringLiteral("offscreen")) {
            return {};
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr || area.isEmpty()) {
            return {};
        }
        // -1 sizes: the screen's own native size, not a logical size scaled up.
        const QImage whole = screen->grabWindow(0, 0, 0, -1, -1).toImage();
        if (whole.isNull()) {
            return {};
        }
        const windows::PixelRect native =
            windows::nativeGrabArea(area.x(), area.y(), area.width(), area.height(),
                                    screen->devicePixelRatio(), whole.width(), whole.height());
        if (native.width == 0) {
            return {};
        }
        const QRect cut(native.x, native.y, native.width, native.height);
        return ScreenGrab{frameFromImage(cut == whole.rect() ? whole : whole.copy(cut))};
    }

    QtScreenCapture qtCapture_;
};

}  // namespace

std::unique_ptr<ScreenCapture> createScreenCapture() {
    return std::make_unique<WindowsScreenCapture>();
}

}  // namespace quillmar
