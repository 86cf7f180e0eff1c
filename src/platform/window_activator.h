#pragma once
// Bringing the client's window to the user: show (restoring a minimised window, activated) and
// keyboard focus, within what the window system allows.

#include <QWidget>
#include <memory>

namespace quillmar {

class WindowActivator {
public:
    virtual ~WindowActivator() = default;

    // Restores a minimised window and shows it as the active window.
    virtual void show(QWidget& window) = 0;
    // Gives the window the keyboard focus.
    virtual void focus(QWidget& window) = 0;
};

// The implementation of this operating system.
std::unique_ptr<WindowActivator> createWindowActivator();

}  // namespace quillmar
