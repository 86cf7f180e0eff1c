#pragma once
// The taskbar button of one window through ITaskbarList3: progress state and overlay icon. Plain
// Win32 and COM, no Qt; the window and the icon are passed as numbers (HWND, HICON).
//
// Windows makes the button some time after the window is shown, and makes it again when Explorer
// restarts; state set before that is lost. Each time it sends the window the registered message
// "TaskbarButtonCreated" (buttonCreatedMessage), and onWindowMessage then sets the last state
// asked for once more.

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
    // Uses `list`, which it keeps a reference of, instead of creating one.
    TaskbarButton(std::uintptr_t window, ITaskbarList3* list);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The result of creating the taskbar list; every call fails with it while it is a failure.
    HResult creation() const { return creation_; }

    // One of the TBPF flags: 0 no progress, 1 indeterminate, 2 normal, 4 error, 8 paused; any
    // other value is refused with E_INVALIDARG.
    HResult setProgressState(int flags);
    // The taskbar and this object keep their own copies of `icon`: the caller may destroy it
    // afterwards.
    HResult setOverlayIcon(std::uintptr_t icon, const std::wstring& description);
    HResult removeOverlayIcon();

    // The message id Windows sends when it has made (or remade) the window's button.
    static unsigned buttonCreatedMessage();
    // Call with every message the window receives: true when it was buttonCreatedMessage and the
    // last progress state and overlay asked for (whatever those calls returned) were set again.
    bool onWindowMessage(unsigned message);

private:
    // E_HANDLE for a window that is gone; else the creation result.
    HResult usable() const;
    void forgetOverlay();

    std::uintptr_t window_;
    ITaskbarList3* list_ = nullptr;
    HResult creation_;
    bool leaveApartment_ = false;
    // What was last asked for: -1 no progress state yet; a null icon no overlay.
    int progress_ = -1;
    void* overlay_ = nullptr;
    std::wstring overlayDescription_;
};

// The size of an overlay icon for `window`: the small-icon size at the DPI of the display the
// window is on (at the system DPI where Windows cannot tell), in pixels.
int overlayIconSize(std::uintptr_t window);

}  // namespace quillmar::windows
