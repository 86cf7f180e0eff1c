#pragma once
// Taskbar on Linux: progress through the Unity launcher-entry D-Bus signal, which docks that
// implement it (Plank, Dash to Dock, KDE's task manager) show; the overlay icon is kept for the
// window to draw as a badge.

#include "platform/taskbar.h"

namespace quillmar {

class UnityTaskbar final : public Taskbar {
public:
    void setProgressState(TaskbarProgress state) override;
    void setOverlayIcon(const QIcon& icon, const QString& description) override;
    void removeOverlayIcon() override;

    const QIcon& overlayIcon() const { return overlayIcon_; }
    const QString& overlayDescription() const { return overlayDescription_; }

private:
    QIcon overlayIcon_;
    QString overlayDescription_;
};

}  // namespace quillmar
