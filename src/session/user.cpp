#include "session/user.h"

#include <array>
#include <utility>

namespace quillmar {
namespace {

using Field = QString User::*;

// The record's keys in their fixed order, each with its field.
const std::array<std::pair<const char16_t*, Field>, 8> kFields = {{
    {u"site", &User::site},
    {u"username", &User::username},
    {u"password", &User::password},
    {u"crmid", &User::crmid},
    {u"fullName", &User::fullName},
    {u"photoUrl", &User::photoUrl},
    {u"ombrelanTitle", &User::ombrelanTitle},
    {u"position", &User::position},
}};

void appendEscaped(QString& out, char16_t c) {
    switch (c) {
        case u'"':
            out += u"\\\"";
            return;
        case u'\\':
            out += u"\\\\";
            return;
        case u'\b':
            out += u"\\b";
            return;
        case u'\f':
            out += u"\\f";
            return;
        case u'\n':
            out += u"\\n";
            return;
        case u'\r':
            out += u"\\r";
            return;
        case u'\t':
            out += u"\\t";
            return;
        default:
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    }
}

bool needsEscape(char16_t c) {
    return c < 0x20 || c == u'"' || c == u'\\';
}

}  // namespace

Result<User> User::fromMap(const QJsonObject& map) {
    User user;
    for (const auto& [key, field] : kFields) {
        const QString name = QString::fromUtf16(key);
        const QJsonValue value = map.value(name);
        if (!value.isString()) {
            return makeError("Kayıtta \"" + name.toStdString() +
                             (value.isUndefined() ? "\" yok." : "\" metin değil."));
        }
        user.*field = value.toString();
    }
    return user;
}

QJsonObject User::toMap() const {
    QJsonObject map;
    for (const auto& [key, field] : kFields) {
        map.insert(QString::fromUtf16(key), this->*field);
    }
    return map;
}

QString jsonStringLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool pairedHigh = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                                QChar::isLowSurrogate(text[i + 1].unicode());
        if (pairedHigh) {
            out += text[i];
            out += text[++i];
        } else if (needsEscape(c) || QChar::isSurrogate(c)) {
            appendEscaped(out, c);
        } else {
            out += text[i];
        }
    }
    out += u'"';
    return out;
}

QString recordJson(const User& user) {
    QString json = QStringLiteral("{");
    for (const auto& [key, field] : kFields) {
        if (json.size() > 1) {
            json += u',';
        }
        json += jsonStringLiteral(QString::fromUtf16(key)) + u':' + jsonStringLiteral(user.*field);
    }
    return json + u'}';
}

}  // namespace quillmar
