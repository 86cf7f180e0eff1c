// Window activation and the taskbar button on real windows this test creates. Runs under Wine
// with an X server (Xvfb): Wine makes no window without a display.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "platform/windows/taskbar_button.h"
#include "platform/windows/window_activation.h"

namespace quillmar {
namespace {

using windows::TaskbarButton;

std::uintptr_t numberOf(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Handles the messages already waiting, so Windows has applied what the calls asked for.
void pumpMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

HWND createTopLevelWindow() {
    static const ATOM windowClass = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = ::DefWindowProcW;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.lpszClassName = L"QuillmarTestWindow";
        return ::RegisterClassW(&description);
    }();
    return ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)),
                             L"Quillmar", WS_OVERLAPPEDWINDOW, 100, 100, 410, 380, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

class Window {
public:
    Window() : hwnd_(createTopLevelWindow()) {}
    ~Window() {
        if (::IsWindow(hwnd_)) {
            ::DestroyWindow(hwnd_);
        }
        pumpMessages();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const { return hwnd_; }
    std::uintptr_t number() const { return numberOf(hwnd_); }

private:
    HWND hwnd_;
};

TEST(WindowActivation, bringsAMinimisedOrHiddenWindowBackActiveAndFocused) {
    struct Case {
        const char* what;
        int showBefore;  // -1: never shown
        bool maximisedAfter;
    };
    const Case cases[] = {
        {"minimised", SW_MINIMIZE, false},
        {"minimised from maximised", SW_MAXIMIZE, true},
        {"never shown", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        ASSERT_NE(window.hwnd(), nullptr) << "no window: is there an X display?";
        if (c.showBefore >= 0) {
            ::ShowWindow(window.hwnd(), c.showBefore);
            pumpMessages();
            ::ShowWindow(window.hwnd(), SW_MINIMIZE);
            pumpMessages();
            ASSERT_TRUE(::IsIconic(window.hwnd()));
        }

        EXPECT_TRUE(windows::showActivated(window.number()));
        pumpMessages();
        EXPECT_TRUE(::IsWindowVisible(window.hwnd()));
        EXPECT_FALSE(::IsIconic(window.hwnd()));
        EXPECT_EQ(::IsZoomed(window.hwnd()) != 0, c.maximisedAfter);
        EXPECT_EQ(::GetForegroundWindow(), window.hwnd());

        EXPECT_TRUE(windows::giveKeyboardFocus(window.number()));
        EXPECT_EQ(::GetFocus(), window.hwnd());
    }
}

TEST(WindowActivation, refusesHandlesOfNoWindowAndFocusForAnotherThreadsWindow) {
    EXPECT_FALSE(windows::showActivated(0));
    EXPECT_FALSE(windows::giveKeyboardFocus(0));
    HWND gone = nullptr;
    {
        Window window;
        gone = window.hwnd();
    }
    EXPECT_FALSE(windows::showActivated(numberOf(gone)));
    EXPECT_FALSE(windows::giveKeyboardFocus(numberOf(gone)));

    // Windows gives the keyboard focus only to windows of the calling thread.
    Window mine;
    ::ShowWindow(mine.hwnd(), SW_SHOW);
    pumpMessages();
    std::thread stranger([&] { EXPECT_FALSE(windows::giveKeyboardFocus(mine.number())); });
    stranger.join();
}

TEST(TaskbarButton, setsProgressAndTheRecordingOverlayOnARealWindow) {
    Window window;
    ASSERT_NE(window.hwnd(), nullptr);
    ::ShowWindow(window.hwnd(), SW_SHOW);
    pumpMessages();
    TaskbarButton button(window.number());
    ASSERT_EQ(button.creation(), S_OK);

    // The order of a capture: indeterminate, no progress, normal.
    for (const int state : {1, 0, 2}) {
        EXPECT_EQ(button.setProgressState(state), S_OK) << state;
    }
    const int size = windows::overlayIconSize();
    EXPECT_GE(size, 16);
    HICON recording = static_cast<HICON>(
        ::LoadImageW(nullptr, QUILLMAR_RECORDING_ICO, IMAGE_ICON, size, size, LR_LOADFROMFILE));
    ASSERT_NE(recording, nullptr) << "recording.ico does not load as a Windows icon";
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(recording, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);

    EXPECT_EQ(button.setOverlayIcon(reinterpret_cast<std::uintptr_t>(recording), L"Stop"), S_OK);
    ::DestroyIcon(recording);  // the taskbar keeps its own copy
    EXPECT_EQ(button.removeOverlayIcon(), S_OK);
}

TEST(TaskbarButton, refusesWrongValuesAndAWindowThatIsGone) {
    Window window;
    ASSERT_NE(window.hwnd(), nullptr);
    TaskbarButton button(window.number());
    ASSERT_EQ(button.creation(), S_OK);
    for (const int state : {-1, 3, 5, 16}) {
        EXPECT_EQ(button.setProgressState(state), E_INVALIDARG) << state;
    }
    EXPECT_EQ(button.setOverlayIcon(0, L"Stop"), E_INVALIDARG);

    ::DestroyWindow(window.hwnd());
    pumpMessages();
    EXPECT_EQ(button.setProgressState(2), E_HANDLE);
    EXPECT_EQ(button.setOverlayIcon(1, L"Stop"), E_HANDLE);
    EXPECT_EQ(button.removeOverlayIcon(), E_HANDLE);
}

// The button joins COM itself and leaves it balanced: a thread that had none before has none
// after, and a thread already in an apartment keeps it.
TEST(TaskbarButton, leavesTheThreadsComApartmentAsItFoundIt) {
    Window window;
    std::thread fresh([&] {
        {
            TaskbarButton button(window.number());
            EXPECT_EQ(button.creation(), S_OK);
        }
        // Still uninitialised: joining now is a first join (S_OK), not a repeated one (S_FALSE).
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ::CoUninitialize();
    });
    fresh.join();
    std::thread multithreaded([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            TaskbarButton button(window.number());
            EXPECT_EQ(button.creation(), S_OK);
        }
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        ::CoUninitialize();
        ::CoUninitialize();
    });
    multithreaded.join();
}

}  // namespace
}  // namespace quillmar
