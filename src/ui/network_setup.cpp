#include "ui/network_setup.h"

#include <QNetworkProxyFactory>
#include <QPointer>
#include <QWidget>
#include <cstdio>

#include "net/net_config.h"
#include "net/network_client.h"
#include "net/reachability.h"
#include "platform/admin_policy_reader.h"
#include "platform/connectivity.h"
#include "ui/proxy_credentials_prompt.h"

namespace quillmar::ui {

NetworkSetup setUpNetwork(const QProcessEnvironment& environment, Connectivity& connectivity) {
    const AdminPolicy policy = readAdminPolicy(environment);
    QStringList problems;
    for (const std::string& problem : policy.problems) {
        problems.append(QString::fromStdString(problem));
    }
    NetConfig config = netConfigFrom(environment, policy, &problems);
    const QString site = policySite(policy, &problems);
    for (const QString& problem : problems) {
        std::fprintf(stderr, "quillmar: %s\n", problem.toLocal8Bit().constData());
    }
    // Said explicitly, so that the choice is visible: Qt's default is the system's proxy too.
    QNetworkProxyFactory::setUseSystemConfiguration(config.proxyMode == ProxyMode::System);
    setNetConfig(std::move(config));

    connectivity.checkConnectivity([](Result<ConnectionKind> kind) {
        if (kind) {
            setNetworkPresent(*kind != ConnectionKind::None);
        }
    });
    QObject::connect(&connectivity, &Connectivity::connectivityChanged, &connectivity,
                     [](ConnectionKind kind) { setNetworkPresent(kind != ConnectionKind::None); });
    return NetworkSetup{site};
}

void answerProxyAuthenticationWithDialog(QWidget& window) {
    setProxyCredentialsAsker(&window,
                             [&window](const QString& proxy, const ProxyCredentialsAnswer& answer) {
                                 showProxyCredentialsPrompt(window, proxy, answer);
                             });
}

}  // namespace quillmar::ui
