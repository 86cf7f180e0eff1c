#pragma once
// Window handles cross the Qt-free cores as integers (the Qt side's WId); this turns one back.

#include <windows.h>

#include <cstdint>

namespace quillmar::windows {

inline HWND hwndOf(std::uintptr_t window) {
    return reinterpret_cast<HWND>(window);
}

}  // namespace quillmar::windows
