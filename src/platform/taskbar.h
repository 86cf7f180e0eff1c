#pragma once
// The application's taskbar button: progress state and overlay icon.

#include <QIcon>
#include <QString>
#include <QWindow>
#include <memory>

namespace quillmar {

// Numeric values are those of the Windows taskbar progress flags (ITaskbarList3).
enum class TaskbarProgress : int {
    NoProgress = 0,
    Indeterminate = 1,
    Normal = 2,
};

class Taskbar {
public:
    virtual ~Taskbar() = default;

    // Not waited for: implementations return at once and may drop the call where no taskbar
    // listens.
    virtual void setProgressState(TaskbarProgress state) = 0;
    virtual void setOverlayIcon(const QIcon& icon, const QString& description) = 0;
    virtual void removeOverlayIcon() = 0;
};

// The implementation for this operating system; `window` may be null until a window exists.
std::unique_ptr<Taskbar> createTaskbar(QWindow* window);

}  // namespace quillmar
