#pragma once
// The session state: who is signed in and the open box that keeps the stored record. One
// instance for the whole run, created at first use; used on the UI thread only. Sign-in, sign-out
// and restore all go through here, and each ends by telling the LoginProvider; each also tells the
// network client which installation its reachability probe asks (net/reachability.h).

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

#include "common/result.h"
#include "session/login_provider.h"
#include "session/user.h"

namespace quillmar {

class LocalBox;

// The outcome of a sign-in: success, or the message to show.
struct LoginResult {
    bool success = false;
    QString message;
};

// The key of the stored record in the box.
inline constexpr char kUserRecordKey[] = "user";

class Gs {
public:
    std::optional<User> user;
    // Set once by start-up; owned there and never closed.
    LocalBox* box = nullptr;
    // Run by logout once the box is cleared; start-up puts the removal of the capture files here
    // (clearCapturesAtSignOut).
    std::function<void()> afterSignOut;

    // Posts the credentials; on success sets user, stores the record (forced to disk) and then
    // sets the provider's isLoggedIn. Neither the user nor the record keeps the password: nothing
    // reads it after the request. Completes on the UI thread, so a waiting caller must keep the
    // event loop running; `provider` must outlive the request.
    QFuture<LoginResult> login(const QString& site, const QString& username,
                               const QString& password, LoginProvider& provider);

    // Forgets the user, clears the box (forced to disk), runs afterSignOut and tells the
    // provider; waits for nothing.
    void logout(LoginProvider& provider);

    // Signs the stored user in without a request. Ok without a user when there is no box or no
    // record; an error when the record cannot be read back: nothing is set, and the record is
    // removed, so that it does not fail again at every start.
    Status restoreSession(LoginProvider& provider);

private:
    LoginResult finishLogin(const QJsonValue& reply, const QString& site, const QString& username);
    Result<bool> readStoredUser();
};

Gs& gs();

// The enciphered record stored for user: recordJson with the password left empty.
QString storedRecord(const User& user);

// The user a stored record holds; an error (with the message restoring reports) for a record
// that is not valid base64 or does not decipher to a JSON object with the eight texts.
Result<User> userFromRecord(const std::string& stored);

}  // namespace quillmar
