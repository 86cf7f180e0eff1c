#include "capture/upload.h"

namespace quillmar {

QString screenshotUrl(const QString& site) {
    return QStringLiteral("https://") + site + QStringLiteral("/api/quillmar/addScreenShot");
}

bool uploadCarriesImage(bool idle, const CaptureSettings& settings) {
    return !settings.idleDetection || !idle || !settings.skipImageWhenIdle;
}

QString imageBase64(const std::vector<std::uint8_t>& image) {
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(image.data()),
                                                       static_cast<qsizetype>(image.size()))
                                   .toBase64());
}

FormFields screenshotFields(const QString& crmid, const QString& imageBase64, bool idle,
                            const CaptureSettings& settings) {
    FormFields fields{{QStringLiteral("CRMID"), crmid}};
    const auto addFile = [&] { fields.emplace_back(QStringLiteral("FILE"), imageBase64); };
    const auto addIdle = [&] {
        fields.emplace_back(QStringLiteral("AFK"),
                            idle ? QStringLiteral("1") : QStringLiteral("0"));
    };
    if (!settings.idleDetection) {
        addFile();
    } else if (!idle) {
        addFile();
        addIdle();
    } else {
        addIdle();
        if (!settings.skipImageWhenIdle) {
            addFile();
        }
    }
    return fields;
}

Status applyScreenshotReply(const QJsonValue& reply, CaptureSettings& settings,
                            MessageSink& messages) {
    if (reply.isString()) {
        messages.snack(serverNotRespondingText());
        return Ok{};
    }
    return applySettingsReply(reply, settings);
}

}  // namespace quillmar
