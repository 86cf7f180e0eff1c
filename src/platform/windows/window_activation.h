#pragma once
// Bringing a window to the user with plain Win32, within the foreground rules of Windows: a
// process may take the foreground only when the user last worked with it, or when the process
// that has the foreground allowed it. The window handle is passed as a number (HWND).

#include <cstdint>

namespace quillmar::windows {

// Restores a minimised window (a window minimised from maximised comes back maximised), shows a
// hidden one, and asks Windows to make it the foreground window. When Windows refuses, the
// taskbar button flashes until the user comes to the window. Returns whether the window is the
// foreground window afterwards; false also for a handle that names no window.
bool showActivated(std::uintptr_t window);

// Gives the window the keyboard focus. Windows allows this only for windows of the calling
// thread; returns whether the window has the focus afterwards.
bool giveKeyboardFocus(std::uintptr_t window);

// Allows the process at the server end of the connected named pipe `pipe` (a HANDLE as an
// integer) to take the foreground, which this process may grant while the user just started it
// (a second copy opened for a link hands the running one its turn). Returns that process's id,
// 0 when Windows names none; whether Windows granted it is Windows' own rule.
unsigned long allowPipeServerForeground(std::uintptr_t pipe);

}  // namespace quillmar::windows
