// Replies of the installation: the body as checkUser and addScreenShot hand it on, then the
// settings an addScreenShot reply changes and the user a sign-in reply gives.

#include <QByteArray>
#include <cstdint>

#include "capture/capture_settings.h"
#include "net/json_reply.h"
#include "session/sign_in_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto reply = quillmar::decodeJsonReply(body);
    if (!reply) {
        return 0;
    }
    // A failure text never reaches the settings (the upload shows its fixed message instead).
    if (!reply->isString()) {
        quillmar::CaptureSettings settings;
        (void)quillmar::applySettingsReply(*reply, settings);
    }
    (void)quillmar::userFromReply(*reply, {QStringLiteral("example.com"), QStringLiteral("ayse"),
                                           QStringLiteral("gizli parola")});
    return 0;
}
