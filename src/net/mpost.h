#pragma once
// Every POST to the installation goes through mpost: a form POST through the network client that
// turns every failure into a Turkish message text.

#include <QFuture>
#include <QJsonValue>
#include <QString>

#include "net/form_encoding.h"

namespace quillmar {

// No reply of the installation's API comes near this; a longer one ends the request.
inline constexpr qint64 kMaxReplyBytes = 1024 * 1024;

// The reply's JSON value, or a failure text. A JSON string ALWAYS means failure (callers test
// isString()). Never fails itself. Sent unless the operating system says there is no network;
// a socket-level failure gives socketErrMsg where the probe still reaches the first hop, else
// noInternetText().
QFuture<QJsonValue> mpost(FormFields body, QString uri,
                          QString socketErrMsg = QStringLiteral("Sunucuya erişilemiyor!"));

// Whether a TCP connection, without proxy, to the first hop (net/reachability.h) can be made
// within 3 seconds; false at once when the operating system says there is no network.
QFuture<bool> isConnectedToInternet();

// The failure texts of mpost.
inline QString noInternetText() {
    return QStringLiteral("İnternet bağlantınızı kontrol ediniz!");
}
inline QString statusNot200Text() {
    return QStringLiteral("Durum kodu 200 den farklı!");
}

}  // namespace quillmar
