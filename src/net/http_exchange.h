#pragma once
// One HTTP(S) request, run to its end on the calling thread with a client of its own. Meant for
// network-pool workers: it spins a local event loop and shares nothing with other threads.

#include <QByteArray>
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
    };
    Outcome outcome = Outcome::OtherError;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString errorText;
};

inline constexpr int kMaxRedirects = 5;

// Certificates are always verified: against the system store plus the CA file of config. On a
// network-pool thread it also frees what the request's Qt objects left for deferred deletion, so
// callers have nothing to clean up.
HttpExchange runHttpRequest(const HttpRequest& request, const NetConfig& config);

// The text returned when a request runs past its deadline.
QString deadlineExceededText();

// The text returned when a response body exceeds the request's maxBodyBytes.
QString replyTooLargeText();

}  // namespace quillmar
