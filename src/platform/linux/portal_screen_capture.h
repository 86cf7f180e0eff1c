#pragma once
// Screen capture through the desktop portal's Screenshot call (org.freedesktop.portal.Screenshot,
// non-interactive), for Wayland sessions, where Qt's grab gives nothing.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <chrono>

#include "platform/screen_capture.h"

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
    // closed) or names a file that is not this call's own (takePortalFile). One call at a time:
    // a portal that writes every picture to one fixed file would otherwise hand one call the
    // other's picture, so a capture asked for while a call is in flight ends in an error at once,
    // as a failed capture does, without asking the portal.
    void capturePrimary(const QRect& area, Done done) override;

    std::chrono::milliseconds responseDeadline{60000};

private:
    QDBusConnection bus_;
    quint64 calls_ = 0;
    bool callInFlight_ = false;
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

// The contents of the file the portal named for a call sent at `callTime`, read only when it is
// that call's own: a regular file (no link, no FIFO) of this user that neither group nor others
// may write, written no earlier than the call, of at most kMaxPortalFileBytes. The checks are
// made on the opened file, so it cannot be swapped between check and read. Another user's
// planted file, or a picture of another call, is an error and stays where it is; this call's
// file is deleted once read when it holds a picture.
Result<QByteArray> takePortalFile(const QString& path, const QDateTime& callTime);

// Larger than any picture a portal writes for a desktop of 8K screens.
inline constexpr qint64 kMaxPortalFileBytes = 256LL * 1024 * 1024;

}  // namespace quillmar
