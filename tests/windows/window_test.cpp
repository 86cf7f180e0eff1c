// Window activation and the taskbar button on real windows this test creates. Runs under Wine
// with an X server (Xvfb): Wine makes no window without a display.

#include <gtest/gtest.h>
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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
    const int size = windows::overlayIconSize(window.number());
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

// Stands in for the taskbar, which Wine does not show: records what reaches it, and fails every
// call while `buttonMissing` is set, as Windows does before the button exists.
// COM interfaces have no virtual destructor: objects are released, never deleted through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecordingTaskbarList final : public ITaskbarList3 {
public:
    struct Call {
        HWND window;
        int progress;          // -1: an overlay call
        bool overlayIsAnIcon;  // a live icon was passed
        std::wstring description;
    };
    std::vector<Call> calls;
    bool buttonMissing = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
        calls.push_back({window, static_cast<int>(flags), false, {}});
        return buttonMissing ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR text) override {
        ICONINFO info{};
        const bool live = icon != nullptr && ::GetIconInfo(icon, &info);
        if (live) {
            ::DeleteObject(info.hbmColor);
            ::DeleteObject(info.hbmMask);
        }
        calls.push_back({window, -1, live, text != nullptr ? text : L""});
        return buttonMissing ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

    ULONG references() const { return references_; }

private:
    ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// The window's own procedure hands every message to the button, as the client's event filter
// does, so the message takes Windows' real path to it.
TaskbarButton* buttonOfTheWindow = nullptr;

LRESULT CALLBACK forwardingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (buttonOfTheWindow != nullptr && buttonOfTheWindow->onWindowMessage(message)) {
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(TaskbarButton, setsTheLastStateAgainEachTimeWindowsMakesTheButton) {
    Window window;
    ASSERT_NE(window.hwnd(), nullptr);
    ::SetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(&forwardingProcedure));
    const UINT created = TaskbarButton::buttonCreatedMessage();
    ASSERT_NE(created, 0U);
    ASSERT_EQ(created, ::RegisterWindowMessageW(L"TaskbarButtonCreated"));
    RecordingTaskbarList list;
    using Call = RecordingTaskbarList::Call;
    const auto progress = [&](int state) { return Call{window.hwnd(), state, false, {}}; };
    const auto overlay = [&](const wchar_t* text) { return Call{window.hwnd(), -1, true, text}; };
    const auto sameCalls = [](const std::vector<Call>& a, const std::vector<Call>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].window != b[i].window || a[i].progress != b[i].progress ||
                a[i].overlayIsAnIcon != b[i].overlayIsAnIcon ||
                a[i].description != b[i].description) {
                return false;
            }
        }
        return true;
    };
    {
        TaskbarButton button(window.number(), &list);
        buttonOfTheWindow = &button;
        ASSERT_EQ(button.creation(), S_OK);

        // Nothing asked for yet: a new button needs nothing, and other messages are not its.
        ::SendMessageW(window.hwnd(), created, 0, 0);
        EXPECT_FALSE(button.onWindowMessage(WM_PAINT));
        EXPECT_TRUE(list.calls.empty());

        // Asked before the button exists: the calls fail, the state is kept. The caller's icon
        // is gone before the button comes.
        list.buttonMissing = true;
        HICON callers = ::CopyIcon(::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));
        EXPECT_EQ(button.setProgressState(1), E_FAIL);
        EXPECT_EQ(button.setProgressState(2), E_FAIL);
        EXPECT_EQ(button.setOverlayIcon(reinterpret_cast<std::uintptr_t>(callers), L"Stop"),
                  E_FAIL);
        ::DestroyIcon(callers);
        list.buttonMissing = false;
        list.calls.clear();

        // The button is made, and made again after Explorer restarts.
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            ::SendMessageW(window.hwnd(), created, 0, 0);
            EXPECT_TRUE(sameCalls(list.calls, {progress(2), overlay(L"Stop")}));
            list.calls.clear();
        }

        // A removed overlay is not brought back; the progress state is.
        EXPECT_EQ(button.removeOverlayIcon(), S_OK);
        EXPECT_EQ(button.setProgressState(0), S_OK);
        list.calls.clear();
        ::PostMessageW(window.hwnd(), created, 0, 0);
        pumpMessages();
        EXPECT_TRUE(sameCalls(list.calls, {progress(0)}));
        buttonOfTheWindow = nullptr;
    }
    EXPECT_EQ(list.references(), 1U) << "the button keeps no reference after it is gone";
}

// The overlay's size follows the DPI of the window's display (96 under Wine: the small-icon size).
TEST(TaskbarButton, sizesTheOverlayForTheWindowsDpi) {
    Window window;
    ASSERT_NE(window.hwnd(), nullptr);
    const UINT dpi = ::GetDpiForWindow(window.hwnd());
    ASSERT_NE(dpi, 0U);
    EXPECT_EQ(windows::overlayIconSize(window.number()),
              ::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    EXPECT_EQ(windows::overlayIconSize(window.number()), static_cast<int>(16 * dpi / 96));
    // No window: the system DPI's size.
    EXPECT_EQ(windows::overlayIconSize(0), ::GetSystemMetrics(SM_CXSMICON));
}

}  // namespace
}  // namespace quillmar
