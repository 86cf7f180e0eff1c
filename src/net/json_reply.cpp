#include "net/json_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include "net/json_syntax.h"

namespace quillmar {
namespace {

Error jsonError(const QString& reason) {
    return makeError(
        QStringLiteral("Sunucu yanıtı JSON olarak çözülemedi: %1").arg(reason).toStdString());
}

}  // namespace

Result<QString> decodeUtf8Strictly(const QByteArray& body) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return makeError("Sunucu yanıtı geçerli UTF-8 değil.");
    }
    return text;
}

Result<QJsonValue> parseJsonValue(const QByteArray& body) {
    if (const auto syntax = checkJsonSyntax(body)) {
        return jsonError(QStringLiteral("%1 (konum %2)").arg(syntax->reason).arg(syntax->offset));
    }
    // QJsonDocument accepts only an object or an array at the top, so the value, already known to
    // be exactly one, becomes the one element of an array.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        return jsonError(error.errorString());
    }
    return document.array().first();
}

Result<QJsonValue> decodeJsonReply(const QByteArray& body) {
    // Checked in place: the decoded text would only be thrown away.
    if (!QByteArrayView(body).isValidUtf8()) {
        return makeError("Sunucu yanıtı geçerli UTF-8 değil.");
    }
    return parseJsonValue(body);
}

}  // namespace quillmar
