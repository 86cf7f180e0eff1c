// Taskbar on Windows: the Qt side of TaskbarButton. The window handle exists once Qt has created
// the native window, so the button is made at the first call that needs it. The window's messages
// reach the button through a native event filter: Windows announces each new taskbar button
// (also after Explorer restarts), and a move to a display of another DPI needs the overlay drawn
// at that display's size.

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWindow>

#include "platform/taskbar.h"
#include "platform/windows/taskbar_button.h"

// Older headers declare it only for newer Windows versions than the client asks for.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace quillmar {
namespace {

class WindowsTaskbar final : public Taskbar, public QAbstractNativeEventFilter {
public:
    explicit WindowsTaskbar(QWindow* window) : window_(window) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->installNativeEventFilter(this);
        }
    }
    ~WindowsTaskbar() override {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
    }
    WindowsTaskbar(const WindowsTaskbar&) = delete;
    WindowsTaskbar& operator=(const WindowsTaskbar&) = delete;

    void setProgressState(TaskbarProgress state) override {
        if (windows::TaskbarButton* button = this->button()) {
            button->setProgressState(static_cast<int>(state));
        }
    }

    void setOverlayIcon(const QIcon& icon, const QString& description) override {
        overlay_ = icon;
        overlayDescription_ = description;
        applyOverlay();
    }

    void removeOverlayIcon() override {
        overlay_ = QIcon();
        if (windows::TaskbarButton* button = this->button()) {
            button->removeOverlayIcon();
        }
    }

    bool nativeEventFilter(const QByteArray& /*eventType*/, void* message,
                           qintptr* /*result*/) override {
        // Compared with the handle the button was made for: winId() would create the native
        // window again while Qt tears it down (the process then never ended after a close).
        const auto* msg = static_cast<const MSG*>(message);
        if (!button_ || msg->hwnd != buttonWindow_) {
            return false;
        }
        if (msg->message == WM_DPICHANGED && !overlay_.isNull()) {
            applyOverlay();
        } else {
            button_->onWindowMessage(msg->message);
        }
        // Qt goes on handling every message as before.
        return false;
    }

private:
    // Drawn at the size for the window's current DPI.
    void applyOverlay() {
        windows::TaskbarButton* button = this->button();
        if (button == nullptr || overlay_.isNull()) {
            return;
        }
        const int size = windows::overlayIconSize(reinterpret_cast<std::uintptr_t>(buttonWindow_));
        const HICON icon = overlay_.pixmap(QSize(size, size), 1.0).toImage().toHICON();
        if (icon == nullptr) {
            return;
        }
        button->setOverlayIcon(reinterpret_cast<std::uintptr_t>(icon),
                               overlayDescription_.toStdWString());
        ::DestroyIcon(icon);
    }

    // Null while there is no native window; the calls are then dropped, as the interface allows.
    windows::TaskbarButton* button() {
        if (window_.isNull() || window_->handle() == nullptr) {
            return nullptr;
        }
        if (!button_) {
            buttonWindow_ = reinterpret_cast<HWND>(window_->winId());
            button_ = std::make_unique<windows::TaskbarButton>(
                reinterpret_cast<std::uintptr_t>(buttonWindow_));
        }
        return button_.get();
    }

    QPointer<QWindow> window_;
    std::unique_ptr<windows::TaskbarButton> button_;
    HWND buttonWindow_ = nullptr;
    QIcon overlay_;
    QString overlayDescription_;
};

}  // namespace

std::unique_ptr<Taskbar> createTaskbar(QWindow* window) {
    return std::make_unique<WindowsTaskbar>(window);
}

}  // namespace quillmar
