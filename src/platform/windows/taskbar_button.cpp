#include "platform/windows/taskbar_button.h"

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/windows/window_handle.h"

namespace quillmar::windows {
namespace {

bool isProgressFlag(int flags) {
    return flags == TBPF_NOPROGRESS || flags == TBPF_INDETERMINATE || flags == TBPF_NORMAL ||
           flags == TBPF_ERROR || flags == TBPF_PAUSED;
}

// Windows 10 1607 and later; looked up so that the cores still load on older systems.
template <class Function>
Function user32Function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"user32"), name)));
}

}  // namespace

TaskbarButton::TaskbarButton(std::uintptr_t window) : window_(window) {
    // S_FALSE (already in this apartment) must be balanced too; RPC_E_CHANGED_MODE must not.
    creation_ = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    leaveApartment_ = SUCCEEDED(creation_);
    if (creation_ == RPC_E_CHANGED_MODE) {
        creation_ = S_OK;  // a multithreaded apartment also serves the taskbar list
    }
    if (FAILED(creation_)) {
        return;
    }
    creation_ =
        ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list_));
    if (SUCCEEDED(creation_)) {
        creation_ = list_->HrInit();
    }
}

TaskbarButton::TaskbarButton(std::uintptr_t window, ITaskbarList3* list)
    : window_(window), list_(list), creation_(list != nullptr ? S_OK : E_POINTER) {
    if (list_ != nullptr) {
        list_->AddRef();
    }
}

TaskbarButton::~TaskbarButton() {
    forgetOverlay();
    if (list_ != nullptr) {
        list_->Release();
    }
    if (leaveApartment_) {
        ::CoUninitialize();
    }
}

TaskbarButton::HResult TaskbarButton::usable() const {
    if (FAILED(creation_)) {
        return creation_;
    }
    return ::IsWindow(hwndOf(window_)) ? S_OK : E_HANDLE;
}

void TaskbarButton::forgetOverlay() {
    if (overlay_ != nullptr) {
        ::DestroyIcon(static_cast<HICON>(overlay_));
        overlay_ = nullptr;
    }
    overlayDescription_.clear();
}

TaskbarButton::HResult TaskbarButton::setProgressState(int flags) {
    if (const HResult result = usable(); FAILED(result)) {
        return result;
    }
    if (!isProgressFlag(flags)) {
        return E_INVALIDARG;
    }
    progress_ = flags;
    return list_->SetProgressState(hwndOf(window_), static_cast<TBPFLAG>(flags));
}

TaskbarButton::HResult TaskbarButton::setOverlayIcon(std::uintptr_t icon,
                                                     const std::wstring& description) {
    if (const HResult result = usable(); FAILED(result)) {
        return result;
    }
    // A null icon would remove the overlay: that is removeOverlayIcon's job, not a way to fail.
    if (icon == 0) {
        return E_INVALIDARG;
    }
    HICON copy = ::CopyIcon(reinterpret_cast<HICON>(icon));
    if (copy == nullptr) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    forgetOverlay();
    overlay_ = copy;
    overlayDescription_ = description;
    return list_->SetOverlayIcon(hwndOf(window_), copy, overlayDescription_.c_str());
}

TaskbarButton::HResult TaskbarButton::removeOverlayIcon() {
    if (const HResult result = usable(); FAILED(result)) {
        return result;
    }
    forgetOverlay();
    return list_->SetOverlayIcon(hwndOf(window_), nullptr, nullptr);
}

unsigned TaskbarButton::buttonCreatedMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

bool TaskbarButton::onWindowMessage(unsigned message) {
    if (message == 0 || message != buttonCreatedMessage() || FAILED(usable())) {
        return false;
    }
    // A new button shows neither progress nor an overlay: only what was asked for is set.
    if (progress_ >= 0) {
        list_->SetProgressState(hwndOf(window_), static_cast<TBPFLAG>(progress_));
    }
    if (overlay_ != nullptr) {
        list_->SetOverlayIcon(hwndOf(window_), static_cast<HICON>(overlay_),
                              overlayDescription_.c_str());
    }
    return true;
}

int overlayIconSize(std::uintptr_t window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto dpiForWindow = user32Function<DpiForWindow>("GetDpiForWindow");
    static const auto metricsForDpi = user32Function<MetricsForDpi>("GetSystemMetricsForDpi");
    if (dpiForWindow != nullptr && metricsForDpi != nullptr) {
        if (const UINT dpi = dpiForWindow(hwndOf(window)); dpi != 0) {
            return metricsForDpi(SM_CXSMICON, dpi);
        }
    }
    return ::GetSystemMetrics(SM_CXSMICON);
}

}  // namespace quillmar::windows
