#include "net/mpost.h"

#include <exception>
#include <optional>

#include "common/cpu_meter.h"
#include "net/http_exchange.h"
#include "net/json_reply.h"
#include "net/net_config.h"
#include "net/network_client.h"
#include "net/reachability.h"

namespace quillmar {
namespace {

struct PostArgs {
    QString uri;
    FormFields fields;
    QString socketErrMsg;
};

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

QJsonValue replyValue(const HttpExchange& exchange) {
    switch (exchange.outcome) {
        case HttpExchange::Outcome::RedirectNotFollowed:
            // The last answer was a redirect, that is a status other than 200.
            return statusNot200Text();
        case HttpExchange::Outcome::SocketError:
        case HttpExchange::Outcome::DeadlineExceeded:
        case HttpExchange::Outcome::ProxyRefused:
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

// The installation is asked first; only when the request fails at socket level does the probe
// say whether the machine is offline or the installation alone cannot be reached.
void post(const PostArgs& args, const std::function<void(QJsonValue)>& finish) {
    if (!networkPresent()) {
        finish(noInternetText());
        return;
    }
    std::optional<HttpRequest> request;
    try {
        request = postRequest(args, netConfig());
    } catch (const std::exception& error) {
        finish(QString(QStringLiteral("Beklenmeyen hata: ") + QString::fromUtf8(error.what())));
        return;
    }
    network::send(std::move(*request), [args, finish](const HttpExchange& exchange) {
        if (exchange.outcome != HttpExchange::Outcome::SocketError) {
            finish(replyValue(exchange));
            return;
        }
        network::probe([args, finish](bool reached) {
            finish(verdictAfterSocketFailure(reached) == PostVerdict::Offline ? noInternetText()
                                                                              : args.socketErrMsg);
        });
    });
}

}  // namespace

QFuture<QJsonValue> mpost(FormFields body, QString uri, QString socketErrMsg) {
    PostArgs args{std::move(uri), std::move(body), std::move(socketErrMsg)};
    return network::run<QJsonValue>(
        [args = std::move(args)](std::function<void(QJsonValue)> finish) { post(args, finish); });
}

QFuture<bool> isConnectedToInternet() {
    return network::run<bool>(
        [](std::function<void(bool)> finish) { network::probe(std::move(finish)); });
}

}  // namespace quillmar
