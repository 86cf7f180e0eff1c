#pragma once
// Connectivity on Linux through GIO's GNetworkMonitor (netlink routes, or NetworkManager where it
// runs). Qt's own glib backend of QNetworkInformation never reports a change on Debian 12, so the
// monitor is watched directly. GIO tells whether a default route exists, not the kind of link:
// every connected state is reported as Other.

#include "platform/connectivity.h"

struct _GNetworkMonitor;
using GNetworkMonitor = _GNetworkMonitor;

namespace quillmar {

class GioConnectivity final : public Connectivity {
    Q_OBJECT

public:
    // `monitor` may be null (GIO gave none): every query then answers an error. The change
    // handler runs from the default GLib main context, which Qt's glib event dispatcher iterates
    // on the UI thread.
    explicit GioConnectivity(GNetworkMonitor* monitor, QObject* parent = nullptr);
    ~GioConnectivity() override;

    void checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) override;

private:
    static void onNetworkChanged(GNetworkMonitor* monitor, int available, void* self);
    void report(bool available);

    GNetworkMonitor* monitor_ = nullptr;
    unsigned long handlerId_ = 0;
    // GIO signals every route change; only a different kind is passed on.
    ConnectionKind lastKind_ = ConnectionKind::None;
};

}  // namespace quillmar
