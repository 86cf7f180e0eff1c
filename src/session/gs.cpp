#include "session/gs.h"

#include <QCoreApplication>
#include <QJsonObject>

#include "net/json_reply.h"
#include "net/mpost.h"
#include "net/reachability.h"
#include "session/record_codec.h"
#include "session/sign_in_reply.h"
#include "storage/local_box.h"

namespace quillmar {

Result<User> userFromRecord(const std::string& stored) {
    const Result<QString> json = dec(QString::fromStdString(stored));
    if (!json) {
        return json.error();
    }
    const Result<QJsonValue> value = parseJsonValue(json->toUtf8());
    if (!value) {
        return makeError("Kayıt JSON olarak çözülemedi.");
    }
    if (!value->isObject()) {
        return makeError("Kayıt bir JSON nesnesi değil.");
    }
    return User::fromMap(value->toObject());
}

Gs& gs() {
    static Gs instance;
    return instance;
}

QString storedRecord(const User& user) {
    User withoutPassword = user;
    withoutPassword.password.clear();
    return enc(recordJson(withoutPassword));
}

QFuture<LoginResult> Gs::login(const QString& site, const QString& username,
                               const QString& password, LoginProvider& provider) {
    FormFields fields = {{QStringLiteral("username"), username},
                         {QStringLiteral("password"), password}};
    return mpost(std::move(fields), checkUserUrl(site),
                 QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!"))
        .then(QCoreApplication::instance(), [this, site, username, &provider](QJsonValue reply) {
            LoginResult result = finishLogin(reply, site, username);
            if (result.success) {
                provider.setIsLoggedIn(true);
            }
            return result;
        });
}

LoginResult Gs::finishLogin(const QJsonValue& reply, const QString& site, const QString& username) {
    if (reply.isString()) {
        return {false, reply.toString()};
    }
    // The password served the request; the user made here never holds it.
    Result<User> made = userFromReply(reply, Credentials{site, username, QString()});
    if (!made) {
        return {false, QString::fromStdString(made.message())};
    }
    user = std::move(made).value();
    setSignedInSite(user->site);
    if (box != nullptr) {
        // Whether the record was stored does not change the sign-in. Forced to disk, so that a
        // power cut does not ask the user to sign in again.
        if (box->putText(kUserRecordKey, storedRecord(*user).toStdString())) {
            (void)box->sync();
        }
    }
    return {true, QString()};
}

void Gs::logout(LoginProvider& provider) {
    user.reset();
    setSignedInSite(QString());
    // Forced to disk: a power cut must not sign the user in again at the next start.
    if (box != nullptr && box->clear()) {
        (void)box->sync();
    }
    if (afterSignOut) {
        afterSignOut();
    }
    provider.setIsLoggedIn(false);
}

Status Gs::restoreSession(LoginProvider& provider) {
    const Result<bool> restored = readStoredUser();
    if (!restored) {
        (void)box->remove(BoxKey(std::string(kUserRecordKey)));
        return restored.error();
    }
    if (*restored) {
        provider.setIsLoggedIn(true);
    }
    return Ok{};
}

// Sets user from the stored record: true when there was one; an error leaves everything as it
// was.
Result<bool> Gs::readStoredUser() {
    if (box == nullptr) {
        return false;
    }
    const BoxValue* stored = box->get(BoxKey(std::string(kUserRecordKey)));
    if (stored == nullptr) {
        return false;
    }
    if (stored->text() == nullptr) {
        return makeError("Kayıt bir metin değil.");
    }
    Result<User> restored = userFromRecord(*stored->text());
    if (!restored) {
        return restored.error();
    }
    user = std::move(restored).value();
    setSignedInSite(user->site);
    // A record stored by an earlier version may still carry the password; nothing here needs it.
    user->password.clear();
    return true;
}

}  // namespace quillmar
