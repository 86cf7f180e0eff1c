#pragma once
// Taskbar on Linux: progress through the Unity launcher-entry D-Bus signal, which docks that
// implement it (Plank, Dash to Dock, KDE's task manager) show. Linux taskbars have no overlay
// icon, so the overlay becomes a badge drawn onto the window icon.

#include <QPointer>

#include "platform/taskbar.h"

namespace quillmar {

class UnityTaskbar final : public Taskbar {
public:
    // `window` may be null: the overlay is then only kept.
    explicit UnityTaskbar(QWindow* window = nullptr) : window_(window) {}

    void setProgressState(TaskbarProgress state) override;
    // Sets the window's icon to its base icon (the window's own, else the application's) with
    // `icon` in the bottom-right quarter.
    void setOverlayIcon(const QIcon& icon, const QString& description) override;
    // Gives the window its base icon back.
    void removeOverlayIcon() override;

    const QIcon& overlayIcon() const { return overlayIcon_; }
    const QString& overlayDescription() const { return overlayDescription_; }

private:
    QPointer<QWindow> window_;
    QIcon baseIcon_;       // the window's icon before the overlay
    bool badged_ = false;  // the window shows baseIcon_ with a badge
    QIcon overlayIcon_;
    QString overlayDescription_;
};

// `base` at the usual icon sizes, `badge` covering the bottom-right quarter of each; exposed for
// tests.
QIcon iconWithBadge(const QIcon& base, const QIcon& badge);

}  // namespace quillmar
