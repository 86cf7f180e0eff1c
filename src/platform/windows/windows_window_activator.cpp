// Window activation on Windows: Qt shows the window (so its own state knows it is visible), the
// Win32 core restores, raises and focuses it within the foreground rules.

#include <QWidget>

#include "platform/window_activator.h"
#include "platform/windows/window_activation.h"

namespace quillmar {
namespace {

std::uintptr_t handleOf(QWidget& window) {
    return static_cast<std::uintptr_t>(window.winId());
}

class WindowsWindowActivator final : public WindowActivator {
public:
    void show(QWidget& window) override {
        if (!window.isVisible()) {
            window.show();
        }
        windows::showActivated(handleOf(window));
    }

    void focus(QWidget& window) override {
        windows::giveKeyboardFocus(handleOf(window));
        // The native focus lands on the top-level window; Qt hands it on to the child that had
        // it, and a window without one keeps it itself.
        if (window.focusWidget() == nullptr) {
            window.setFocus(Qt::ActiveWindowFocusReason);
        }
    }
};

}  // namespace

std::unique_ptr<WindowActivator> createWindowActivator() {
    return std::make_unique<WindowsWindowActivator>();
}

}  // namespace quillmar
