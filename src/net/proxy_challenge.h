#pragma once
// What an HTTP proxy asks before it opens a tunnel, read from its answer to a CONNECT, and whether
// the client can answer it. Qt 6.4 picks the strongest scheme a proxy offers (Negotiate where a
// Kerberos ticket exists, then Digest, NTLM, Basic); without the operating system's sign-on it
// cannot finish NTLM and re-sends CONNECT in a tight loop until the request's deadline, tens of
// thousands of requests. Such a proxy is refused before Qt ever talks to it.

#include <QByteArray>
#include <QList>
#include <optional>

namespace quillmar {

struct ProxyChallenge {
    int status = 0;
    // The scheme of each Proxy-Authenticate header, lower case ("basic", "ntlm", ...).
    QList<QByteArray> schemes;
};

// The status line and headers of a proxy's answer (up to the empty line). Empty when it is not
// an HTTP answer.
std::optional<ProxyChallenge> parseProxyChallenge(const QByteArray& head);

enum class ProxyVerdict {
    Open,         // the tunnel opens, or the proxy answers something Qt reports by itself
    Answerable,   // a sign-in Qt can give: Basic or Digest with credentials, or the system's own
    Unanswerable  // NTLM, which only the operating system's sign-on (Windows) can complete
};

// systemSignOn: the operating system answers NTLM and Negotiate for the signed-in user.
ProxyVerdict judgeProxy(const ProxyChallenge& challenge, bool systemSignOn);

}  // namespace quillmar
