#pragma once
// Turning the installation's sign-in reply into a User.

#include <QJsonValue>
#include <QString>

#include "common/result.h"
#include "session/user.h"

namespace quillmar {

struct Credentials {
    QString site;
    QString username;
    QString password;
};

// The sign-in URL: "https://" + site + "/api/quillmar/checkUser", site exactly as typed.
QString checkUserUrl(const QString& site);

// The text of a value as string interpolation gives it: a string unchanged, a number in
// decimal, a missing member or null as "null".
QString valueText(const QJsonValue& value);

// The User of a decoded reply (not a failure text). Fails with the text to show: wrong
// credentials when "SUCCESS" is not the string "1", else a reply of the wrong shape.
Result<User> userFromReply(const QJsonValue& reply, const Credentials& credentials);

}  // namespace quillmar
