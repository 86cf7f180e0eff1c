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

TaskbarButton::~TaskbarButton() {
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

TaskbarButton::HResult TaskbarButton::setProgressState(int flags) {
    if (const HResult result = usable(); FAILED(result)) {
        return result;
    }
    if (!isProgressFlag(flags)) {
        return E_INVALIDARG;
    }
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
    return list_->SetOverlayIcon(hwndOf(window_), reinterpret_cast<HICON>(icon),
                                 description.c_str());
}

TaskbarButton::HResult TaskbarButton::removeOverlayIcon() {
    if (const HResult result = usable(); FAILED(result)) {
        return result;
    }
    return list_->SetOverlayIcon(hwndOf(window_), nullptr, nullptr);
}

int overlayIconSize() {
    return ::GetSystemMetrics(SM_CXSMICON);
}

}  // namespace quillmar::windows
