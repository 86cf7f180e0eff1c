#pragma once
// The taskbar button of one window through ITaskbarList3: progress state and overlay icon. Plain
// Win32 and COM, no Qt; the window and the icon are passed as numbers (HWND, HICON).

#include <cstdint>
#include <string>

struct ITaskbarList3;

namespace quillmar::windows {

class TaskbarButton {
public:
    // Every call reports an HRESULT; S_OK is 0.
    using HResult = long;

    // Joins the calling thread's COM apartment (single-threaded; Qt's UI thread already is one)
    // and creates the taskbar list. Use the object on that thread only.
    explicit TaskbarButton(std::uintptr_t window);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The result of creating the taskbar list; every call fails with it while it is a failure.
    HResult creation() const { return creation_; }

    // One of the TBPF flags: 0 no progress, 1 indeterminate, 2 normal, 4 error, 8 paused; any
    // other value is refused with E_INVALIDARG.
    HResult setProgressState(int flags);
    // The taskbar keeps its own copy of `icon`: the caller may destroy it afterwards.
    HResult setOverlayIcon(std::uintptr_t icon, const std::wstring& description);
    HResult removeOverlayIcon();

private:
    // E_HANDLE for a window that is gone; else the creation result.
    HResult usable() const;

    std::uintptr_t window_;
    ITaskbarList3* list_ = nullptr;
    HResult creation_;
    bool leaveApartment_ = false;
};

// The size of an overlay icon (the small-icon size at the primary display's DPI), in pixels.
int overlayIconSize();

}  // namespace quillmar::windows
