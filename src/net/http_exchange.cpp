#include "net/http_exchange.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

#include "net/network_pool.h"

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

QNetworkRequest buildRequest(const HttpRequest& request, const NetConfig& config) {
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
    for (const auto& [name, value] : request.headers) {
        built.setRawHeader(name, value);
    }
    return built;
}

enum class Cut { None, Deadline, TooLarge };

HttpExchange classify(QNetworkReply& reply, Cut cut) {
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

}  // namespace

QString deadlineExceededText() {
    return QStringLiteral("Sunucu zamanında yanıt vermedi!");
}

QString replyTooLargeText() {
    return QStringLiteral("Sunucunun yanıtı beklenenden büyük!");
}

namespace {

// The client and its reply live only in here, so that what they leave for deferred deletion can be
// freed once this returns.
HttpExchange exchangeOnce(const HttpRequest& request, const NetConfig& config) {
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        HttpExchange invalid;
        invalid.errorText = QStringLiteral("Geçersiz adres: ") + request.url.toString();
        return invalid;
    }
    QNetworkAccessManager manager;
    const QNetworkRequest built = buildRequest(request, config);
    const std::unique_ptr<QNetworkReply> reply(isPost(request) ? manager.post(built, request.body)
                                                               : manager.get(built));
    Cut cut = Cut::None;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        cut = Cut::Deadline;
        reply->abort();
    });
    if (request.maxBodyBytes >= 0) {
        // Checked on every arrival, so no more than the limit plus one read is ever held.
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                         [&](qint64 received, qint64 total) {
                             if (cut == Cut::None && (received > request.maxBodyBytes ||
                                                      total > request.maxBodyBytes)) {
                                 cut = Cut::TooLarge;
                                 reply->abort();
                             }
                         });
    }
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(request.deadline);
    if (!reply->isFinished()) {
        loop.exec();
    }
    return classify(*reply, cut);
}

}  // namespace

HttpExchange runHttpRequest(const HttpRequest& request, const NetConfig& config) {
    HttpExchange exchange = exchangeOnce(request, config);
    flushDeferredDeletes();
    return exchange;
}

}  // namespace quillmar
