#include "session/sign_in_reply.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

namespace quillmar {
namespace {

// Integers up to this size are exact in a double and print without a fraction.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

QString numberText(double number) {
    if (std::isfinite(number) && std::trunc(number) == number &&
        std::fabs(number) <= kLargestExactInteger) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

Error malformedReply(const char* member) {
    return makeError(std::string("Sunucu yanıtı beklenen biçimde değil: ") + member);
}

Result<QString> stringMember(const QJsonObject& reply, const char* name) {
    const QJsonValue value = reply.value(QString::fromLatin1(name));
    if (!value.isString()) {
        return malformedReply(name);
    }
    return value.toString();
}

}  // namespace

QString checkUserUrl(const QString& site) {
    return QStringLiteral("https://") + site + QStringLiteral("/api/quillmar/checkUser");
}

QString valueText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array: {
            QStringList parts;
            for (const QJsonValue& element : value.toArray()) {
                parts.append(valueText(element));
            }
            return u'[' + parts.join(QStringLiteral(", ")) + u']';
        }
        case QJsonValue::Object: {
            QStringList parts;
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                parts.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
            }
            return u'{' + parts.join(QStringLiteral(", ")) + u'}';
        }
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}

Result<User> userFromReply(const QJsonValue& reply, const Credentials& credentials) {
    if (!reply.isObject()) {
        return makeError("Sunucu yanıtı beklenen biçimde değil.");
    }
    const QJsonObject object = reply.toObject();
    if (object.value(QStringLiteral("SUCCESS")) != QJsonValue(QStringLiteral("1"))) {
        return makeError("Giriş bilgileri doğru değil!");
    }
    // Read in the reply's order, so the first missing member is the one reported.
    const Result<QString> crmid = stringMember(object, "CRMID");
    const Result<QString> fullName = stringMember(object, "FULLNAME");
    const QJsonValue photo = object.value(QStringLiteral("PHOTO"));
    const Result<QString> title = stringMember(object, "OMBRELAN_TITLE");
    const Result<QString> position = stringMember(object, "POSITION");
    for (const Result<QString>* member : {&crmid, &fullName}) {
        if (!*member) {
            return member->error();
        }
    }
    if (!photo.isObject()) {
        return malformedReply("PHOTO");
    }
    for (const Result<QString>* member : {&title, &position}) {
        if (!*member) {
            return member->error();
        }
    }
    return User{credentials.site,
                credentials.username,
                credentials.password,
                crmid.value(),
                fullName.value(),
                QStringLiteral("https://") + credentials.site + u'/' +
                    valueText(photo.toObject().value(QStringLiteral("big"))),
                title.value(),
                position.value()};
}

}  // namespace quillmar
