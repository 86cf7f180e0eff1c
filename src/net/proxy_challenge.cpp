#include "net/proxy_challenge.h"

namespace quillmar {

std::optional<ProxyChallenge> parseProxyChallenge(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    bool ok = false;
    const int status = statusLine[1].toInt(&ok);
    if (!ok || status < 100 || status > 999) {
        return std::nullopt;
    }
    ProxyChallenge challenge{status, {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "proxy-authenticate") {
            continue;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        const qsizetype space = value.indexOf(' ');
        const QByteArray scheme = (space < 0 ? value : value.left(space)).toLower();
        if (!scheme.isEmpty()) {
            challenge.schemes.append(scheme);
        }
    }
    return challenge;
}

ProxyVerdict judgeProxy(const ProxyChallenge& challenge, bool systemSignOn) {
    if (challenge.status != 407) {
        return ProxyVerdict::Open;
    }
    if (systemSignOn) {
        return ProxyVerdict::Answerable;
    }
    // Digest outranks NTLM in Qt's choice; Negotiate does only with a Kerberos ticket, which is
    // not something to count on, so an NTLM offer decides unless Digest is offered too.
    const bool ntlm = challenge.schemes.contains("ntlm");
    const bool digest = challenge.schemes.contains("digest");
    return ntlm && !digest ? ProxyVerdict::Unanswerable : ProxyVerdict::Answerable;
}

}  // namespace quillmar
