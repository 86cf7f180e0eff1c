#include "platform/linux/portal_request.h"

namespace quillmar {

PortalRequest::PortalRequest(const QString& service, const QString& path,
                             const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(service, path, "org.freedesktop.portal.Request", bus, parent) {}

void PortalRequest::close() {
    asyncCall(QStringLiteral("Close"));
}

}  // namespace quillmar
