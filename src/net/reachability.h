#pragma once
// Whether the installation can be reached is decided where it is true: the operating system says
// whether there is a network at all; requests are sent, and only a socket-level failure asks the
// probe which text to show. The probe is a plain TCP connect, never through a proxy, to the first
// hop on the way out: the proxy, else the installation, else the public probe address.

#include <QString>
#include <optional>

namespace quillmar {

struct HostPort {
    QString host;
    quint16 port = 0;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};

// What the probe can know about the way out; each empty when it does not apply.
struct ProbeRoute {
    std::optional<HostPort> proxyForInstallation;  // the proxy for https://<installation>/
    std::optional<HostPort> installation;          // the signed-in installation
    std::optional<HostPort> proxyForDownloadPage;  // the proxy for the vendor download page
    std::optional<HostPort> publicProbe;           // empty when the probe is "off"
};

// Where the probe connects; empty when nothing is left to ask (the operating system alone
// decides).
std::optional<HostPort> firstHop(const ProbeRoute& route);

// The installation part of a site as typed ("host", "host:port", "[v6]:port"); port 443 when
// none is given. Empty when it is not an address.
std::optional<HostPort> installationAddress(const QString& site);

// What a failed POST turns into.
enum class PostVerdict {
    Offline,           // "İnternet bağlantınızı kontrol ediniz!"
    CallersSocketText  // the caller's socketErrMsg
};

// Decided only after the request itself failed at socket level.
inline PostVerdict verdictAfterSocketFailure(bool probeReached) {
    return probeReached ? PostVerdict::CallersSocketText : PostVerdict::Offline;
}

// Process-wide inputs of the decision, set from the UI thread and read on the network thread.
// The operating system's last word on whether any network is connected (true until it speaks).
void setNetworkPresent(bool present);
bool networkPresent();
// The installation of the signed-in user ("" while nobody is signed in).
void setSignedInSite(const QString& site);
QString signedInSite();

}  // namespace quillmar
