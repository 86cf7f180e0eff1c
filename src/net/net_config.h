#pragma once
// Where the client's network code looks: the reachability probe, extra trusted CA certificates,
// the vendor download host and the request deadlines. Read from the environment once, at first
// use; tests replace the values in-process with setNetConfig.

#include <QProcessEnvironment>
#include <QString>
#include <chrono>

namespace quillmar {

struct NetConfig {
    QString probeHost = QStringLiteral("8.8.8.8");
    quint16 probePort = 53;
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

// The values taken from QUILLMAR_PROBE_ADDRESS, QUILLMAR_CA_FILE, QUILLMAR_DOWNLOAD_HOST and
// QUILLMAR_REQUEST_DEADLINE_MS, with the built-in defaults for unset or malformed ones.
NetConfig netConfigFromEnvironment(const QProcessEnvironment& environment);

// The current configuration; the first call reads the process environment.
NetConfig netConfig();

// Test hook: replaces the configuration for every later request.
void setNetConfig(NetConfig config);

}  // namespace quillmar
