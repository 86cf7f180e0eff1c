#pragma once
// Screen capture through the desktop portal's Screenshot call (org.freedesktop.portal.Screenshot,
// non-interactive), for Wayland sessions, where Qt's grab gives nothing.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <chrono>

#include "platform/screen_capture.h"

class QFileInfo;

namespace quillmar {

class PortalScreenCapture final : public QObject, public ScreenCapture {
public:
    explicit PortalScreenCapture(const QDBusConnection& bus, QObject* parent = nullptr);

    // The primary display's logical size as Qt sees it; the crop of the portal's picture uses
    // the same screen geometry.
    Result<QSizeF> primaryDisplaySize() override;

    // Answers from the event loop once the portal responds: the picture cropped to `area` of the
    // primary display (device pixels), no frame and `refused` when the user cancelled or denied,
    // an error when the portal fails or stays silent past `responseDeadline` (the request is then
    // closed). The portal's file is read and, when it was written for this call, deleted at once.
    void capturePrimary(const QRect& area, Done done) override;

    std::chrono::milliseconds responseDeadline{60000};

private:
    QDBusConnection bus;
    quint64 calls = 0;
};

// True when a portal on `bus` (running or activatable) can be asked; a blocking question to the
// bus daemon only.
bool portalOnBus(const QDBusConnection& bus);

// The portal's capture in a Wayland session with a portal on the bus, Qt's grab otherwise.
std::unique_ptr<ScreenCapture> createScreenCapture(const QDBusConnection& bus, bool waylandSession);

// The device-pixel rectangle of a portal picture of the whole desktop (`desktop`, logical
// coordinates) that shows `area` of the `primary` screen; clipped to the picture.
QRect portalCropRect(const QSize& picture, const QRect& desktop, const QRect& primary,
                     const QRect& area);

// Whether the portal's answer names a file made for a call sent at `callTime`: a regular file
// (no link) of this user, written no earlier than the call, holding a picture. Only such a file
// is deleted; a picture the portal points to elsewhere stays.
bool isPortalFileForCall(const QFileInfo& file, const QByteArray& contents,
                         const QDateTime& callTime);

}  // namespace quillmar
