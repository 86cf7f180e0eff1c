#pragma once
// A taskbar that records every call.

#include <vector>

#include "platform/taskbar.h"

namespace quillmar {

class RecordingTaskbar final : public Taskbar {
public:
    void setProgressState(TaskbarProgress state) override {
        progress.push_back(static_cast<int>(state));
    }
    void setOverlayIcon(const QIcon& icon, const QString& description) override {
        overlayIcon = icon;
        overlayDescription = description;
        overlayCalls.push_back(description);
    }
    void removeOverlayIcon() override {
        overlayIcon = QIcon();
        overlayDescription.clear();
        overlayCalls.push_back(QStringLiteral("<removed>"));
    }

    std::vector<int> progress;  // numeric progress states, in call order
    QIcon overlayIcon;
    QString overlayDescription;
    std::vector<QString> overlayCalls;
};

}  // namespace quillmar
