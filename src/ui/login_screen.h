#pragma once
// The sign-in form: installation address, user name, password and the "Giriş Yap" button.
// Only one sign-in runs at a time; a success sets isLoggedIn, a failure shows its text.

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
    bool isLoading() const { return loading; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLoading(bool value);
    void finishLogin(const LoginResult& result);

    AppContext& context;
    bool loading = false;
    bool focusedOnce = false;
    // The button had the keyboard focus when the sign-in started; it is in the password field.
    bool focusParked = false;
    OutlinedTextField* siteField = nullptr;
    OutlinedTextField* usernameField = nullptr;
    OutlinedTextField* passwordField = nullptr;
    QPushButton* loginButton = nullptr;
    QStackedLayout* buttonContent = nullptr;
    Spinner* spinner = nullptr;
};

}  // namespace quillmar::ui
