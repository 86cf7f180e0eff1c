#pragma once
// Plain GETs through the network client: mget for the version check, getPicture for the
// profile photo. Errors go to the caller.

#include <QByteArray>
#include <QFuture>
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

// A body longer than maxBodyBytes (negative: no limit) fails the request. The future always ends
// with a result.
QFuture<Result<HttpResponse>> mget(const QString& uri, qint64 maxBodyBytes = -1);

// The bytes of a picture (the user's profile photo) from a GET, with the same
// certificate rules and deadline as every request; empty unless the reply is a status 200 within
// maxBodyBytes. The bytes are not read as text.
QFuture<QByteArray> getPicture(const QString& uri, qint64 maxBodyBytes);

}  // namespace quillmar
