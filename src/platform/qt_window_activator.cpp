#include "platform/qt_window_activator.h"

namespace quillmar {

void QtWindowActivator::show(QWidget& window) {
    // show() alone keeps a minimised window minimised.
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

void QtWindowActivator::focus(QWidget& window) {
    window.activateWindow();
    // Activation hands focus back to the child that had it; a window without one takes it itself.
    if (window.focusWidget() == nullptr) {
        window.setFocus(Qt::ActiveWindowFocusReason);
    }
}

std::unique_ptr<WindowActivator> createWindowActivator() {
    return std::make_unique<QtWindowActivator>();
}

}  // namespace quillmar
