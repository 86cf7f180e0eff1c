#pragma once
// Where the client's network code looks: the public probe address, the proxy, extra trusted CA
// certificates, the vendor download host and the request deadlines. Taken once, at start, from
// the environment and the administrator's policy (the environment wins where both speak); tests
// replace the values in-process with setNetConfig.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>

#include "common/admin_policy.h"

namespace quillmar {

enum class ProxyMode {
    System,  // the operating system's proxy settings (Internet Settings, PAC, WPAD; *_proxy)
    None,    // every request goes direct
    Manual,  // every request goes through proxyUrl
};

struct NetConfig {
    // The last resort of the reachability probe, asked before sign-in where no proxy applies.
    QString probeHost = QStringLiteral("8.8.8.8");
    quint16 probePort = 53;
    // "off": no public probe; the operating system's view of the network alone decides.
    bool probeOff = false;
    ProxyMode proxyMode = ProxyMode::System;
    // For ProxyMode::Manual: http://host:port, perhaps with user:password@ (Basic).
    QUrl proxyUrl;
    // PEM file whose certificates are trusted in addition to the system store; empty for none.
    QString caFile;
    QString downloadHost;
    // Each deadline covers name lookup, connect, TLS handshake and the whole transfer.
    std::chrono::milliseconds postDeadline{60'000};
    // Added to a POST's deadline for every MiB of body, so that an upload of a full-size PNG
    // (about 5.6 MiB in base64) still fits on an uplink of 512 kbit/s.
    std::chrono::milliseconds postDeadlinePerMiB{16'000};
    std::chrono::milliseconds getDeadline{30'000};
};

// The configuration from QUILLMAR_PROBE_ADDRESS, QUILLMAR_CA_FILE, QUILLMAR_DOWNLOAD_HOST and
// QUILLMAR_REQUEST_DEADLINE_MS over the policy's ProbeAddress, ProxyMode and ProxyUrl, with the
// built-in defaults for what is unset. Each malformed value keeps the default and adds one line
// to `problems` that names the setting, never its value (a ProxyUrl may hold a password).
NetConfig netConfigFrom(const QProcessEnvironment& environment, const AdminPolicy& policy,
                        QStringList* problems = nullptr);

// The same without a policy: what a process that never read one works with.
NetConfig netConfigFromEnvironment(const QProcessEnvironment& environment);

// The installation address an administrator set for the login screen (Site); empty when unset
// or unusable (then a line goes to `problems`).
QString policySite(const AdminPolicy& policy, QStringList* problems = nullptr);

// The current configuration; the first call reads the process environment.
NetConfig netConfig();

// Replaces the configuration for every later request (start-up, and tests).
void setNetConfig(NetConfig config);

}  // namespace quillmar
