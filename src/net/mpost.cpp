#include "net/mpost.h"

#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "common/cpu_meter.h"
#include "net/http_exchange.h"
#include "net/json_reply.h"
#include "net/net_config.h"
#include "net/network_pool.h"

namespace quillmar {
namespace {

constexpr int kProbeTimeoutMs = 3'000;

// The worker's one input, handed over by value.
struct PostArgs {
    QString uri;
    FormFields fields;
    QString socketErrMsg;
};

bool probeReachable(const NetConfig& config) {
    static CpuMeter& meter = cpuMeter("reachability probe");
    const CpuScope cpu(meter);
    QTcpSocket socket;
    socket.connectToHost(config.probeHost, config.probePort);
    const bool connected = socket.waitForConnected(kProbeTimeoutMs);
    socket.abort();
    return connected;
}

HttpRequest postRequest(const PostArgs& args, const NetConfig& config) {
    HttpRequest request("POST", QUrl(args.uri), config.postDeadline);
    {
        static CpuMeter& meter = cpuMeter("post: form encoding");
        const CpuScope cpu(meter);
        request.body = encodeForm(args.fields);
    }
    request.maxBodyBytes = kMaxReplyBytes;
    request.headers = {
        {"content-type", "application/x-www-form-urlencoded; charset=utf-8"},
        {"content-length", QByteArray::number(request.body.size())},
    };
    const auto mebibytes = static_cast<double>(request.body.size()) / (1024.0 * 1024.0);
    request.deadline += std::chrono::duration_cast<std::chrono::milliseconds>(
        config.postDeadlinePerMiB * mebibytes);
    return request;
}

QJsonValue replyValue(const HttpExchange& exchange, const PostArgs& args) {
    switch (exchange.outcome) {
        case HttpExchange::Outcome::SocketError:
            return args.socketErrMsg;
        case HttpExchange::Outcome::RedirectNotFollowed:
            // The last answer was a redirect, that is a status other than 200.
            return statusNot200Text();
        case HttpExchange::Outcome::DeadlineExceeded:
        case HttpExchange::Outcome::OtherError:
            return exchange.errorText;
        case HttpExchange::Outcome::Reply:
            break;
    }
    if (exchange.status != 200) {
        return statusNot200Text();
    }
    const Result<QJsonValue> value = decodeJsonReply(exchange.body);
    if (!value) {
        return QString::fromStdString(value.message());
    }
    return value.value();
}

QJsonValue postWorker(const PostArgs& args) {
    try {
        const NetConfig config = netConfig();
        if (!probeReachable(config)) {
            return noInternetText();
        }
        HttpRequest request = postRequest(args, config);
        static CpuMeter& meter = cpuMeter("post: connection, TLS and HTTP");
        const CpuScope cpu(meter);
        const HttpExchange exchange = runHttpRequest(request, config);
        return replyValue(exchange, args);
    } catch (const std::exception& error) {
        return QString(QStringLiteral("Beklenmeyen hata: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("Beklenmeyen hata");
    }
}

}  // namespace

QFuture<QJsonValue> mpost(FormFields body, QString uri, QString socketErrMsg) {
    PostArgs args{std::move(uri), std::move(body), std::move(socketErrMsg)};
    return QtConcurrent::run(&networkPool(), [args = std::move(args)] { return postWorker(args); });
}

QFuture<bool> isConnectedToInternet() {
    return QtConcurrent::run(&networkPool(), [] { return probeReachable(netConfig()); });
}

}  // namespace quillmar
