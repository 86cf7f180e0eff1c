#pragma once
// Whether a user is signed in: the start screen shows the login or the home screen by it.

#include <QObject>

namespace quillmar {

class LoginProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setIsLoggedIn NOTIFY isLoggedInChanged)

public:
    explicit LoginProvider(QObject* parent = nullptr) : QObject(parent) {}

    bool isLoggedIn() const { return isLoggedIn_; }
    // Every assignment notifies, also one that keeps the value.
    void setIsLoggedIn(bool isLoggedIn);

Q_SIGNALS:
    void isLoggedInChanged(bool isLoggedIn);

private:
    bool isLoggedIn_ = false;
};

}  // namespace quillmar
