#pragma once
// The small dialog that asks for a proxy's user name and password, in the client's alert style.

#include <QString>
#include <functional>
#include <optional>

#include "net/network_client.h"

class QWidget;

namespace quillmar::ui {

class IosAlert;

// Shows the dialog over `window` for `proxy` ("host:port"). `answer` gets the typed user name and
// password on "Tamam", or nothing on "Vazgeç" or a click outside: exactly once.
IosAlert* showProxyCredentialsPrompt(QWidget& window, const QString& proxy,
                                     ProxyCredentialsAnswer answer);

}  // namespace quillmar::ui
