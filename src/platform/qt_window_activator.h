#pragma once
// Window activation through Qt, for every window system Qt supports. The window system may still
// refuse to move focus to another application's window (focus-stealing prevention); the window
// then asks for attention instead.

#include "platform/window_activator.h"

namespace quillmar {

class QtWindowActivator final : public WindowActivator {
public:
    void show(QWidget& window) override;
    void focus(QWidget& window) override;
};

}  // namespace quillmar
