#include "platform/linux/gio_connectivity.h"

#include <gio/gio.h>

namespace quillmar {
namespace {

ConnectionKind kindOf(bool available) {
    return available ? ConnectionKind::Other : ConnectionKind::None;
}

}  // namespace

GioConnectivity::GioConnectivity(GNetworkMonitor* monitor, QObject* parent)
    : Connectivity(parent), monitor_(monitor) {
    if (monitor_ == nullptr) {
        return;
    }
    g_object_ref(monitor_);
    lastKind_ = kindOf(g_network_monitor_get_network_available(monitor_));
    handlerId_ = g_signal_connect(monitor_, "network-changed",
                                  G_CALLBACK(&GioConnectivity::onNetworkChanged), this);
}

GioConnectivity::~GioConnectivity() {
    if (monitor_ == nullptr) {
        return;
    }
    g_signal_handler_disconnect(monitor_, handlerId_);
    g_object_unref(monitor_);
}

void GioConnectivity::checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) {
    if (monitor_ == nullptr) {
        onAnswer(makeError("GIO has no network monitor"));
        return;
    }
    onAnswer(kindOf(g_network_monitor_get_network_available(monitor_)));
}

void GioConnectivity::onNetworkChanged(GNetworkMonitor* /*monitor*/, int available, void* self) {
    static_cast<GioConnectivity*>(self)->report(available != 0);
}

void GioConnectivity::report(bool available) {
    const ConnectionKind kind = kindOf(available);
    if (kind == lastKind_) {
        return;
    }
    lastKind_ = kind;
    Q_EMIT connectivityChanged(kind);
}

std::unique_ptr<Connectivity> createConnectivity() {
    return std::make_unique<GioConnectivity>(g_network_monitor_get_default());
}

}  // namespace quillmar
