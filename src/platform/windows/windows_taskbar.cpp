// Taskbar on Windows: ITaskbarList3 on the window's button.

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/taskbar.h"

namespace quillmar {
namespace {

class WindowsTaskbar final : public Taskbar {
public:
    explicit WindowsTaskbar(QWindow* window) : window_(window) {
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&list_)))) {
            list_->HrInit();
        }
    }
    ~WindowsTaskbar() override {
        if (overlay_ != nullptr) {
            DestroyIcon(overlay_);
        }
        if (list_ != nullptr) {
            list_->Release();
        }
    }

    void setProgressState(TaskbarProgress state) override {
        if (HWND hwnd = handle()) {
            list_->SetProgressState(hwnd, static_cast<TBPFLAG>(static_cast<int>(state)));
        }
    }

    void setOverlayIcon(const QIcon& icon, const QString& description) override {
        HWND hwnd = handle();
        if (hwnd == nullptr) {
            return;
        }
        HICON next = icon.pixmap(16, 16).toImage().toHICON();
        list_->SetOverlayIcon(hwnd, next, reinterpret_cast<LPCWSTR>(description.utf16()));
        replaceOverlay(next);
    }

    void removeOverlayIcon() override {
        if (HWND hwnd = handle()) {
            list_->SetOverlayIcon(hwnd, nullptr, nullptr);
            replaceOverlay(nullptr);
        }
    }

private:
    HWND handle() const {
        return list_ != nullptr && window_ != nullptr ? reinterpret_cast<HWND>(window_->winId())
                                                      : nullptr;
    }
    void replaceOverlay(HICON next) {
        if (overlay_ != nullptr) {
            DestroyIcon(overlay_);
        }
        overlay_ = next;
    }

    QWindow* window_;
    ITaskbarList3* list_ = nullptr;
    HICON overlay_ = nullptr;
};

}  // namespace

std::unique_ptr<Taskbar> createTaskbar(QWindow* window) {
    return std::make_unique<WindowsTaskbar>(window);
}

}  // namespace quillmar
