#include "net/json_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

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
    // QJsonDocument accepts only an object or an array at the top, so the body becomes the one
    // element of an array. Because the wrapper ends in "]", a body that closed the array early
    // leaves text after the top-level value, which the parser rejects.
    const QByteArray wrapped = '[' + body + ']';
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError) {
        // The offset counts from the start of the body, not of the wrapper.
        return jsonError(QStringLiteral("%1 (konum %2)")
                             .arg(error.errorString())
                             .arg(std::max(0, error.offset - 1)));
    }
    const QJsonArray elements = document.array();
    if (elements.isEmpty()) {
        return jsonError(QStringLiteral("boş yanıt"));
    }
    if (elements.size() > 1) {
        return jsonError(QStringLiteral("tek değerden sonra fazladan veri"));
    }
    return elements.first();
}

Result<QJsonValue> decodeJsonReply(const QByteArray& body) {
    const Result<QString> text = decodeUtf8Strictly(body);
    if (!text) {
        return text.error();
    }
    return parseJsonValue(body);
}

}  // namespace quillmar
