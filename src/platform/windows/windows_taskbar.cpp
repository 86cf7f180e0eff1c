// Taskbar on Windows: the Qt side of TaskbarButton. The window handle exists once Qt has created
// the native window, so the button is made at the first call that needs it.

#include <windows.h>

#include <QPointer>

#include "platform/taskbar.h"
#include "platform/windows/taskbar_button.h"

namespace quillmar {
namespace {

class WindowsTaskbar final : public Taskbar {
public:
    explicit WindowsTaskbar(QWindow* window) : window_(window) {}

    void setProgressState(TaskbarProgress state) override {
        if (windows::TaskbarButton* button = this->button()) {
            button->setProgressState(static_cast<int>(state));
        }
    }

    void setOverlayIcon(const QIcon& icon, const QString& description) override {
        windows::TaskbarButton* button = this->button();
        if (button == nullptr) {
            return;
        }
        const int size = windows::overlayIconSize();
        const HICON overlay = icon.pixmap(QSize(size, size), 1.0).toImage().toHICON();
        if (overlay == nullptr) {
            return;
        }
        button->setOverlayIcon(reinterpret_cast<std::uintptr_t>(overlay),
                               description.toStdWString());
        ::DestroyIcon(overlay);
    }

    void removeOverlayIcon() override {
        if (windows::TaskbarButton* button = this->button()) {
            button->removeOverlayIcon();
        }
    }

private:
    // Null while there is no window; the calls are then dropped, as the interface allows.
    windows::TaskbarButton* button() {
        if (window_.isNull()) {
            return nullptr;
        }
        if (!button_) {
            button_ = std::make_unique<windows::TaskbarButton>(
                static_cast<std::uintptr_t>(window_->winId()));
        }
        return button_.get();
    }

    QPointer<QWindow> window_;
    std::unique_ptr<windows::TaskbarButton> button_;
};

}  // namespace

std::unique_ptr<Taskbar> createTaskbar(QWindow* window) {
    return std::make_unique<WindowsTaskbar>(window);
}

}  // namespace quillmar
