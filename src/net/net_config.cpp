#include "net/net_config.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

#include "quillmar/build_config.h"

namespace quillmar {
namespace {

struct ProbeAddress {
    QString host;
    quint16 port = 0;
};

// Accepts "host:port" and "[v6]:port".
std::optional<ProbeAddress> parseProbeAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        return std::nullopt;
    }
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return ProbeAddress{host, static_cast<quint16>(port)};
}

struct ConfigHolder {
    QMutex mutex;
    std::optional<NetConfig> config;
};

ConfigHolder& holder() {
    static ConfigHolder instance;
    return instance;
}

}  // namespace

NetConfig netConfigFromEnvironment(const QProcessEnvironment& environment) {
    NetConfig config;
    config.downloadHost = QString::fromUtf8(build::kDownloadHost);
    if (const auto probe =
            parseProbeAddress(environment.value(QStringLiteral("QUILLMAR_PROBE_ADDRESS")))) {
        config.probeHost = probe->host;
        config.probePort = probe->port;
    }
    config.caFile = environment.value(QStringLiteral("QUILLMAR_CA_FILE"));
    const QString host = environment.value(QStringLiteral("QUILLMAR_DOWNLOAD_HOST"));
    if (!host.isEmpty()) {
        config.downloadHost = host;
    }
    bool ok = false;
    const qlonglong deadlineMs =
        environment.value(QStringLiteral("QUILLMAR_REQUEST_DEADLINE_MS")).toLongLong(&ok);
    if (ok && deadlineMs > 0) {
        config.postDeadline = std::chrono::milliseconds(deadlineMs);
        config.getDeadline = std::chrono::milliseconds(deadlineMs);
    }
    return config;
}

NetConfig netConfig() {
    ConfigHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    if (!h.config) {
        h.config = netConfigFromEnvironment(QProcessEnvironment::systemEnvironment());
    }
    return *h.config;
}

void setNetConfig(NetConfig config) {
    ConfigHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    h.config = std::move(config);
}

}  // namespace quillmar
