#include "net/http_exchange.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "net/http_reply_rules.h"

namespace quillmar {
namespace {

// Loading the system store costs tens of milliseconds, so each CA file's configuration is
// built once and shared (QSslConfiguration is implicitly shared and safe to copy).
QSslConfiguration sslConfigurationFor(const QString& caFile) {
    static QMutex mutex;
    static QHash<QString, QSslConfiguration> cache;
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(caFile);
    if (found != cache.constEnd()) {
        return *found;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        // Setting CA certificates turns off the on-demand system store, so it is added here.
        QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
        authorities += QSslCertificate::fromPath(caFile, QSsl::Pem);
        configuration.setCaCertificates(authorities);
    }
    cache.insert(caFile, configuration);
    return configuration;
}

bool isSocketLevel(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// Errors that end a request before a final response, even when an intermediate one had a status.
bool endsWithoutFinalResponse(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::TooManyRedirectsError ||
           error == QNetworkReply::InsecureRedirectError ||
           error == QNetworkReply::SslHandshakeFailedError ||
           error == QNetworkReply::OperationCanceledError;
}

QString describeError(const QNetworkReply& reply) {
    switch (reply.error()) {
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("Güvenli bağlantı kurulamadı: ") + reply.errorString();
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("Çok fazla yönlendirme: ") + reply.errorString();
        default:
            return QStringLiteral("İstek başarısız: ") + reply.errorString();
    }
}

bool isPost(const HttpRequest& request) {
    return request.method == "POST";
}

}  // namespace

QNetworkRequest buildNetworkRequest(const HttpRequest& request, const NetConfig& config) {
    QNetworkRequest built(request.url);
    built.setMaximumRedirectsAllowed(kMaxRedirects);
    // A POST keeps its body on a 307 or 308, so it may only be redirected where it was sent (same
    // scheme, host and port): the password or a capture never reaches another host because a
    // reply said so.
    built.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       isPost(request) ? QNetworkRequest::SameOriginRedirectPolicy
                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    // HTTP/1.1 only: it is the protocol the hostile-server tests prove the reply caps and
    // deadlines against, and the requests are single and small enough not to need more.
    built.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    built.setSslConfiguration(sslConfigurationFor(config.caFile));
    // No connection outlives its request: the client drops it when the request ends, and tells
    // the server the same, so that two requests under way at once never share one either.
    built.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    built.setRawHeader("Connection", "close");
    for (const auto& [name, value] : request.headers) {
        built.setRawHeader(name, value);
    }
    return built;
}

HttpExchange classifyReply(QNetworkReply& reply, Cut cut) {
    HttpExchange exchange;
    const QNetworkReply::NetworkError error = reply.error();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (cut == Cut::TooLarge) {
        exchange.outcome = HttpExchange::Outcome::OtherError;
        exchange.errorText = replyTooLargeText();
    } else if (cut == Cut::Deadline) {
        exchange.outcome = HttpExchange::Outcome::DeadlineExceeded;
        exchange.errorText = deadlineExceededText();
    } else if (error == QNetworkReply::TooManyRedirectsError ||
               error == QNetworkReply::InsecureRedirectError) {
        exchange.outcome = HttpExchange::Outcome::RedirectNotFollowed;
        exchange.errorText = describeError(reply);
    } else if (error == QNetworkReply::ProxyAuthenticationRequiredError) {
        exchange.outcome = HttpExchange::Outcome::ProxyRefused;
        exchange.errorText = proxyCredentialsRefusedText();
    } else if (isSocketLevel(error)) {
        exchange.outcome = HttpExchange::Outcome::SocketError;
        exchange.errorText = reply.errorString();
    } else if (endsWithoutFinalResponse(error) || !status.isValid() ||
               (status.toInt() == 200 && error != QNetworkReply::NoError)) {
        // A non-200 status makes Qt report an HTTP-level error too; that case stays a reply.
        exchange.outcome = HttpExchange::Outcome::OtherError;
        exchange.errorText = describeError(reply);
    } else {
        exchange.outcome = HttpExchange::Outcome::Reply;
        exchange.status = status.toInt();
        exchange.headers = reply.rawHeaderPairs();
        exchange.body = reply.readAll();
    }
    return exchange;
}

HttpExchange failedExchange(QString errorText) {
    HttpExchange exchange;
    exchange.errorText = std::move(errorText);
    return exchange;
}

QString deadlineExceededText() {
    return QStringLiteral("Sunucu zamanında yanıt vermedi!");
}

QString replyTooLargeText() {
    return QStringLiteral("Sunucunun yanıtı beklenenden büyük!");
}

QString proxyCredentialsRefusedText() {
    return QStringLiteral(
        "Proxy sunucusu kimlik doğrulaması istedi: kullanıcı adı ya da parola eksik veya yanlış!");
}

QString proxySchemeUnsupportedText() {
    return QStringLiteral(
        "Proxy sunucusu bu sistemde desteklenmeyen bir kimlik doğrulaması (NTLM) istedi!");
}

}  // namespace quillmar
