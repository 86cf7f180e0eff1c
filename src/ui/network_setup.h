#pragma once
// The network side of start-up, in one place for the client and the programs that test it: the
// administrator's settings and the environment configure the network client (proxy, probe
// address), every unusable setting is reported in one line on standard error, and the operating
// system's connectivity reaches the reachability decision. Needs the Qt application object.

#include <QProcessEnvironment>
#include <QString>

class QWidget;

namespace quillmar {
class Connectivity;
}

namespace quillmar::ui {

struct NetworkSetup {
    // The installation address an administrator set (Site): what the login screen starts with.
    QString site;
};

// Reads the policy (platform/admin_policy_reader.h) and environment once and applies them;
// follows `connectivity` for as long as it lives.
NetworkSetup setUpNetwork(const QProcessEnvironment& environment, Connectivity& connectivity);

// Answers a proxy's request for a user name and password with a small dialog over `window`
// (object name "proxyCredentialsDialog"; fields "proxyUserField" and "proxyPasswordField";
// buttons "proxyOkButton" "Tamam" and "proxyCancelButton" "Vazgeç"). The dialog is shown with
// open(), never exec(). The answer is kept in memory for the run only.
void answerProxyAuthenticationWithDialog(QWidget& window);

}  // namespace quillmar::ui
