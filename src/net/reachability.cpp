#include "net/reachability.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <atomic>

namespace quillmar {
namespace {

std::atomic<bool> present{true};

struct SiteHolder {
    QMutex mutex;
    QString site;
};

SiteHolder& siteHolder() {
    static SiteHolder holder;
    return holder;
}

}  // namespace

std::optional<HostPort> firstHop(const ProbeRoute& route) {
    if (route.installation) {
        return route.proxyForInstallation ? route.proxyForInstallation : route.installation;
    }
    return route.proxyForDownloadPage ? route.proxyForDownloadPage : route.publicProbe;
}

std::optional<HostPort> installationAddress(const QString& site) {
    if (site.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(QStringLiteral("https://") + site, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return HostPort{url.host(), static_cast<quint16>(url.port(443))};
}

void setNetworkPresent(bool value) {
    present.store(value);
}

bool networkPresent() {
    return present.load();
}

void setSignedInSite(const QString& site) {
    SiteHolder& holder = siteHolder();
    const QMutexLocker lock(&holder.mutex);
    holder.site = site;
}

QString signedInSite() {
    SiteHolder& holder = siteHolder();
    const QMutexLocker lock(&holder.mutex);
    return holder.site;
}

}  // namespace quillmar
