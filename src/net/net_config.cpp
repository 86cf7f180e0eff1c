#include "net/net_config.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <optional>

#include "quillmar/build_config.h"

namespace quillmar {
namespace {

// A host name with a port is far shorter; longer text is not an address.
constexpr qsizetype kMaxAddressChars = 1024;

struct HostAndPort {
    QString host;
    quint16 port = 0;
};

// Accepts "host:port" and "[v6]:port".
std::optional<HostAndPort> parseHostAndPort(const QString& text) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0 || text.size() > kMaxAddressChars) {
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
    if (host.isEmpty() || host.contains(u'/') || host.contains(u'@')) {
        return std::nullopt;
    }
    return HostAndPort{host, static_cast<quint16>(port)};
}

// "host:port" or "off"; false when malformed.
bool applyProbeAddress(const QString& text, NetConfig& config) {
    if (text.compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0) {
        config.probeOff = true;
        return true;
    }
    const std::optional<HostAndPort> probe = parseHostAndPort(text);
    if (!probe) {
        return false;
    }
    config.probeOff = false;
    config.probeHost = probe->host;
    config.probePort = probe->port;
    return true;
}

std::optional<ProxyMode> parseProxyMode(const QString& text) {
    const QString mode = text.trimmed().toLower();
    if (mode == QStringLiteral("system")) {
        return ProxyMode::System;
    }
    if (mode == QStringLiteral("none")) {
        return ProxyMode::None;
    }
    if (mode == QStringLiteral("manual")) {
        return ProxyMode::Manual;
    }
    return std::nullopt;
}

// http://[user:password@]host:port and nothing more.
std::optional<QUrl> parseProxyUrl(const QString& text) {
    if (text.size() > kMaxAddressChars) {
        return std::nullopt;
    }
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const bool bare = url.path().isEmpty() || url.path() == QStringLiteral("/");
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty() ||
        url.port() <= 0 || !bare || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    return url;
}

bool hasControlCharacters(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::optional<QString> policyValue(const AdminPolicy& policy, const char* name) {
    const auto found = policy.values.find(name);
    if (found == policy.values.end()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->second);
}

void report(QStringList* problems, const QString& line) {
    if (problems != nullptr) {
        problems->append(line);
    }
}

void applyPolicy(const AdminPolicy& policy, NetConfig& config, QStringList* problems) {
    if (const auto probe = policyValue(policy, kPolicyProbeAddress);
        probe && !applyProbeAddress(*probe, config)) {
        report(problems, QStringLiteral("policy ProbeAddress is not host:port or off; ignored"));
    }
    if (const auto mode = policyValue(policy, kPolicyProxyMode)) {
        if (const std::optional<ProxyMode> parsed = parseProxyMode(*mode)) {
            config.proxyMode = *parsed;
        } else {
            report(problems,
                   QStringLiteral("policy ProxyMode is not system, none or manual; ignored"));
        }
    }
    const std::optional<QString> url = policyValue(policy, kPolicyProxyUrl);
    if (url) {
        if (const std::optional<QUrl> parsed = parseProxyUrl(*url)) {
            config.proxyUrl = *parsed;
        } else {
            report(problems,
                   QStringLiteral("policy ProxyUrl is not http://[user:password@]host:port; "
                                  "ignored"));
        }
    }
    if (config.proxyMode == ProxyMode::Manual && config.proxyUrl.isEmpty()) {
        report(problems, QStringLiteral("policy ProxyMode is manual without a usable ProxyUrl; "
                                        "the system's proxy settings are used"));
        config.proxyMode = ProxyMode::System;
    }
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

NetConfig netConfigFrom(const QProcessEnvironment& environment, const AdminPolicy& policy,
                        QStringList* problems) {
    NetConfig config;
    config.downloadHost = QString::fromUtf8(build::kDownloadHost);
    applyPolicy(policy, config, problems);
    // The variables keep the priority they always had: above the policy.
    const QString probe = environment.value(QStringLiteral("QUILLMAR_PROBE_ADDRESS"));
    if (!probe.isEmpty() && !applyProbeAddress(probe, config)) {
        report(problems, QStringLiteral("QUILLMAR_PROBE_ADDRESS is not host:port or off; ignored"));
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

NetConfig netConfigFromEnvironment(const QProcessEnvironment& environment) {
    return netConfigFrom(environment, AdminPolicy{});
}

QString policySite(const AdminPolicy& policy, QStringList* problems) {
    const std::optional<QString> site = policyValue(policy, kPolicySite);
    if (!site) {
        return {};
    }
    const QString trimmed = site->trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxAddressChars || hasControlCharacters(trimmed)) {
        report(problems, QStringLiteral("policy Site is empty, too long or not one line; ignored"));
        return {};
    }
    return trimmed;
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
