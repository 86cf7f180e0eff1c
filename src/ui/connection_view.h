#pragma once
// The offline banner above every screen. One flag, fed by the operating system's connectivity
// (a one-off check and the change stream) and by the reachability probe every 6 seconds; the
// latest source to answer decides. A report of no network also brings the window to the front.

#include <QWidget>
#include <memory>

#include "platform/clock.h"
#include "ui/app_context.h"

namespace quillmar::ui {

class Banner;

class ConnectionView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kProbePeriod{6};
    static constexpr int kBarHeight = 40;

    ConnectionView(AppContext& context, QWidget* parent = nullptr);

    bool isConnected() const { return connected_; }

private:
    void initTimer();
    void initConnectivity();
    void updateConnectionStatus(ConnectionKind kind);
    void probe();
    void setConnected(bool value);

    AppContext& context_;
    bool connected_ = true;
    Banner* banner_ = nullptr;
    // Cancelled with the view, as is the subscription to the change stream (a connection whose
    // context is this view).
    std::unique_ptr<PeriodicTimer> probeTimer_;
};

}  // namespace quillmar::ui
