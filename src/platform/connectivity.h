#pragma once
// The operating system's view of the network connection: a one-off query and a change stream.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "common/result.h"

namespace quillmar {

enum class ConnectionKind { Bluetooth, Wifi, Ethernet, Mobile, Vpn, Other, None };

// "bluetooth", "wifi", "ethernet", "mobile", "vpn" and "other" name the connected kinds; every
// other text, an empty one included, is None.
ConnectionKind connectionKindFromText(const QString& text);

class Connectivity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Answers once, on the UI thread, at once or later; an error is a platform failure.
    virtual void checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) = 0;

Q_SIGNALS:
    // Each time the connection kind changes.
    void connectivityChanged(quillmar::ConnectionKind kind);
};

// The facility of this operating system.
std::unique_ptr<Connectivity> createConnectivity();

}  // namespace quillmar
