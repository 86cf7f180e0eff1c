#include "platform/windows/window_activation.h"

#include <windows.h>

#include "platform/windows/window_handle.h"

namespace quillmar::windows {
namespace {

void askForAttention(HWND hwnd) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = hwnd;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    ::FlashWindowEx(&flash);
}

}  // namespace

bool showActivated(std::uintptr_t window) {
    const HWND hwnd = hwndOf(window);
    if (!::IsWindow(hwnd)) {
        return false;
    }
    // SW_SHOW keeps a minimised window minimised; SW_RESTORE brings back its earlier placement.
    ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(hwnd);
    if (::GetForegroundWindow() == hwnd) {
        return true;
    }
    askForAttention(hwnd);
    return false;
}

bool giveKeyboardFocus(std::uintptr_t window) {
    const HWND hwnd = hwndOf(window);
    if (!::IsWindow(hwnd)) {
        return false;
    }
    ::SetFocus(hwnd);
    return ::GetFocus() == hwnd;
}

unsigned long allowPipeServerForeground(std::uintptr_t pipe) {
    ULONG processId = 0;
    if (!::GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(pipe), &processId)) {
        return 0;
    }
    ::AllowSetForegroundWindow(processId);
    return processId;
}

}  // namespace quillmar::windows
