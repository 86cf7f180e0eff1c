#include "net/mget.h"

#include <QUrl>
#include <algorithm>

#include "net/json_reply.h"
#include "net/net_config.h"

namespace quillmar {
namespace {

bool isUtf8Name(const QByteArray& name) {
    return name == "utf-8" || name == "utf8";
}

bool isAsciiName(const QByteArray& name) {
    static const QByteArrayList kNames = {
        "us-ascii",  "ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
        "iso646-us", "us",    "ibm367",   "cp367",          "csascii"};
    return kNames.contains(name);
}

QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name) {
    const auto found = std::find_if(headers.cbegin(), headers.cend(), [&](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    return found == headers.cend() ? QByteArray() : found->second;
}

}  // namespace

QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") {
            continue;
        }
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        return value.toLower();
    }
    return {};
}

Result<QString> decodeBodyText(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (isUtf8Name(charset)) {
        return decodeUtf8Strictly(body);
    }
    if (isAsciiName(charset)) {
        const bool ascii = std::all_of(body.cbegin(), body.cend(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            return makeError("Sayfa geçerli US-ASCII değil.");
        }
    }
    return QString::fromLatin1(body);
}

namespace {

QFuture<HttpExchange> getExchange(const QString& uri, qint64 maxBodyBytes) {
    const NetConfig config = netConfig();
    HttpRequest request("GET", QUrl(uri), config.getDeadline);
    request.maxBodyBytes = maxBodyBytes;
    return sendHttpRequest(std::move(request));
}

Result<HttpResponse> responseOf(HttpExchange exchange) {
    if (exchange.outcome != HttpExchange::Outcome::Reply) {
        return makeError(exchange.errorText.toStdString());
    }
    Result<QString> text =
        decodeBodyText(exchange.body, headerValue(exchange.headers, "content-type"));
    if (!text) {
        return text.error();
    }
    return HttpResponse{exchange.status, std::move(exchange.headers), std::move(exchange.body),
                        std::move(text).value()};
}

}  // namespace

// The continuations run where the reply is fulfilled, on the network thread, so decoding never
// reaches the UI thread.
QFuture<QByteArray> getPicture(const QString& uri, qint64 maxBodyBytes) {
    return getExchange(uri, maxBodyBytes).then([](HttpExchange exchange) -> QByteArray {
        if (exchange.outcome != HttpExchange::Outcome::Reply || exchange.status != 200) {
            return {};
        }
        return std::move(exchange.body);
    });
}

QFuture<Result<HttpResponse>> mget(const QString& uri, qint64 maxBodyBytes) {
    return getExchange(uri, maxBodyBytes).then([](HttpExchange exchange) {
        return responseOf(std::move(exchange));
    });
}

}  // namespace quillmar
