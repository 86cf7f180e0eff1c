#pragma once
// A window activator that records its calls ("show", "focus") in order and the window of each.

#include <QString>
#include <vector>

#include "platform/window_activator.h"

namespace quillmar {

class RecordingWindowActivator final : public WindowActivator {
public:
    void show(QWidget& window) override { record(QStringLiteral("show"), window); }
    void focus(QWidget& window) override { record(QStringLiteral("focus"), window); }

    std::vector<QString> calls;
    std::vector<QWidget*> windows;

private:
    void record(const QString& call, QWidget& window) {
        calls.push_back(call);
        windows.push_back(&window);
    }
};

}  // namespace quillmar
