#pragma once
// The desktop portal's Request object of one call, for its Response signal. A typed signal lets
// callers connect with function pointers; QDBusAbstractInterface subscribes to the D-Bus signal
// of the same name and signature when the first connection is made.

#include <QDBusAbstractInterface>
#include <QVariantMap>

namespace quillmar {

class PortalRequest final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    PortalRequest(const QString& service, const QString& path, const QDBusConnection& bus,
                  QObject* parent);

    // Asks the portal to end the request (a dialog it shows closes); no answer is awaited.
    void close();

Q_SIGNALS:
    // 0: success, 1: cancelled by the user, 2: ended otherwise (denied, or failed).
    void Response(uint response, const QVariantMap& results);  // NOLINT: the D-Bus member name
};

}  // namespace quillmar
