#pragma once
// The sign-in form: installation address, user name, password and the "Giriş Yap" button. It
// asks its owner to sign in (signInRequested) and shows the outcome it is handed back; only one
// sign-in runs at a time, and a failure shows its text.

#include <QWidget>

#include "ui/app_context.h"

class QPushButton;
class QStackedLayout;

namespace quillmar::ui {

class OutlinedTextField;
class Spinner;

class LoginScreen : public QWidget {
    Q_OBJECT

public:
    LoginScreen(AppContext& context, QWidget* parent = nullptr);

    // Submits the form; does nothing while a sign-in is under way.
    void onLogin();
    // The end of the sign-in that signInRequested asked for.
    void finishLogin(const LoginResult& result);
    bool isLoading() const { return loading_; }

Q_SIGNALS:
    // The fields are filled in; the screen waits for finishLogin.
    void signInRequested(const QString& site, const QString& username, const QString& password);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLoading(bool value);

    AppContext& context_;
    bool loading_ = false;
    bool focusedOnce_ = false;
    // The button had the keyboard focus when the sign-in started; it is in the password field.
    bool focusParked_ = false;
    OutlinedTextField* siteField_ = nullptr;
    OutlinedTextField* usernameField_ = nullptr;
    OutlinedTextField* passwordField_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QStackedLayout* buttonContent_ = nullptr;
    Spinner* spinner_ = nullptr;
};

}  // namespace quillmar::ui
