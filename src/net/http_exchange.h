#pragma once
// One HTTP(S) request and what came of it. Every request goes through the one network client
// (network_client.cpp), on its own thread; the caller gets a future.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <utility>

#include "net/net_config.h"

namespace quillmar {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The deadline has no default: every request must say how long it may take.
struct HttpRequest {
    HttpRequest(QByteArray methodIn, QUrl urlIn, std::chrono::milliseconds deadlineIn)
        : method(std::move(methodIn)), url(std::move(urlIn)), deadline(deadlineIn) {}

    QByteArray method;  // "GET" or "POST"
    QUrl url;
    std::chrono::milliseconds deadline;
    HttpHeaders headers;
    QByteArray body;
    // A response body that grows past this many bytes ends the request as OtherError with
    // replyTooLargeText(); negative for no limit.
    qint64 maxBodyBytes = -1;
};

struct HttpExchange {
    enum class Outcome {
        Reply,                // a final response arrived in full: status, headers and body are set
        SocketError,          // name lookup, refused, reset or cut connection
        DeadlineExceeded,     // the deadline ran out before the response was complete
        RedirectNotFollowed,  // a redirect beyond the limit, from HTTPS to plain HTTP, or of a
                              // POST to another scheme, host or port
        OtherError,           // TLS, redirect, protocol or URL errors: errorText describes it
        ProxyRefused,         // the proxy wants a sign-in that was not given, was refused, or that
                              // this system cannot answer: errorText says so
    };
    Outcome outcome = Outcome::OtherError;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString errorText;
};

inline constexpr int kMaxRedirects = 5;

// Sends the request through the network client; the future always ends with an exchange.
// Certificates are always verified: against the system store plus the CA file of the
// configuration. No connection is reused between requests.
QFuture<HttpExchange> sendHttpRequest(HttpRequest request);

// The text returned when a request runs past its deadline.
QString deadlineExceededText();

// The text returned when a response body exceeds the request's maxBodyBytes.
QString replyTooLargeText();

// The texts of a proxy that asks for a sign-in: one the client could not give (none known, the
// user said no, or the proxy refused it), or one of a kind this system cannot answer (NTLM
// without the operating system's sign-on).
QString proxyCredentialsRefusedText();
QString proxySchemeUnsupportedText();

}  // namespace quillmar
