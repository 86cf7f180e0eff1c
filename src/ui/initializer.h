#pragma once
// The start screen, home of the frame for the whole run: the offline banner, a body that shows a
// spinner while the stored session is restored and then the login or the home screen by
// isLoggedIn, and a footer with the version button. It turns URL commands into the external
// tracking flag, applies the start-up URL one second after its first frame and then starts the
// version check.

#include <QString>
#include <QWidget>

#include "ui/app_context.h"

class QStackedLayout;

namespace quillmar::ui {

class ConnectionView;
class HomeScreen;
class LoginScreen;
class Spinner;

class Initializer : public QWidget {
    Q_OBJECT

public:
    // `initialUrl` is empty when the process was started without one.
    Initializer(AppContext& context, QString initialUrl, QWidget* parent = nullptr);

    // Applies one URL command: "start" or "stop" in the piece after the last "//".
    void onProtocolUrlReceived(const QString& url);

    bool isLoading() const { return loading_; }
    bool externalTrackingFlag() const { return externalTracking_; }
    LoginScreen* loginScreen() const { return login_; }
    HomeScreen* homeScreen() const { return home_; }

Q_SIGNALS:
    void changeLogRequested();
    // The version check ended (with or without a prompt); for tests and start-up timing.
    void versionCheckFinished();

private:
    void tryExpressLogin();
    void afterFirstFrame();
    void startVersionCheck();
    void rebuildBody();
    void showLogin();
    void showHome();
    void signIn(const QString& site, const QString& username, const QString& password);
    void releaseFocusFrom(QWidget& screen);
    QWidget* buildFooter();

    AppContext& context_;
    QString initialUrl_;
    bool loading_ = true;
    bool externalTracking_ = false;
    bool loggedIn_ = false;
    ConnectionView* connectionView_ = nullptr;
    QStackedLayout* body_ = nullptr;
    Spinner* spinner_ = nullptr;
    LoginScreen* login_ = nullptr;
    HomeScreen* home_ = nullptr;
};

// The command word of a URL: the piece after its last "//" (the whole text when it has none).
QString urlCommandPiece(const QString& url);

}  // namespace quillmar::ui
