#pragma once
// Inside the network client: how a request becomes a QNetworkRequest and a finished reply an
// exchange. Kept apart from the client's threads and state.

#include <QNetworkReply>
#include <QNetworkRequest>

#include "net/http_exchange.h"
#include "net/net_config.h"

namespace quillmar {

// Why the client itself ended a reply early.
enum class Cut { None, Deadline, TooLarge };

QNetworkRequest buildNetworkRequest(const HttpRequest& request, const NetConfig& config);

HttpExchange classifyReply(QNetworkReply& reply, Cut cut);

// An exchange that never reached the network: an address without a host, a client shutting down.
HttpExchange failedExchange(QString errorText);

}  // namespace quillmar
