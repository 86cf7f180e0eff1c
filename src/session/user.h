#pragma once
// The signed-in user: eight texts, named after their keys in the stored record.

#include <QJsonObject>
#include <QString>

#include "common/result.h"

namespace quillmar {

struct User {
    QString site;
    QString username;
    QString password;
    QString crmid;
    QString fullName;
    QString photoUrl;
    QString ombrelanTitle;
    QString position;

    // Every one of the eight keys must be present and hold a string; other members are ignored.
    static Result<User> fromMap(const QJsonObject& map);
    // QJsonObject sorts its keys: recordJson gives the members in the record's own order.
    QJsonObject toMap() const;

    friend bool operator==(const User&, const User&) = default;
};

// The JSON text of toMap with the members in the order of the fields above and no white space
// between tokens, strings escaped as a standard JSON writer does.
QString recordJson(const User& user);

// text as a JSON string literal: quotation mark, backslash and control characters escaped
// (\b \f \n \r \t, else \u00xx), unpaired surrogates as \uxxxx, everything else as it is.
QString jsonStringLiteral(const QString& text);

}  // namespace quillmar
