#pragma once
// A plain GET with a client of its own, for the version check. Runs on the calling thread (a
// network worker); errors go to the caller.

#include <QByteArray>
#include <QString>

#include "common/result.h"
#include "net/http_exchange.h"

namespace quillmar {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // body decoded with the charset of the content type: UTF-8 (strict), US-ASCII (strict) or
    // Latin-1, which also serves when no charset or an unknown one is named.
    QString text;
};

// The charset parameter of a Content-Type value, lower-cased, without quotes; empty when none.
QByteArray charsetOf(const QByteArray& contentType);

// The body as text by the rules of HttpResponse::text; fails only for strict charsets.
Result<QString> decodeBodyText(const QByteArray& body, const QByteArray& contentType);

// A body longer than maxBodyBytes (negative: no limit) fails the request.
Result<HttpResponse> mget(const QString& uri, qint64 maxBodyBytes = -1);

}  // namespace quillmar
