// The client's network code in company-like networks made on this machine: a public resolver that
// is blocked, only an HTTP proxy getting out (set in the environment or by the administrator's
// policy, open or with Basic authentication, answered from the policy or in the dialog), a proxy
// that offers NTLM, IPv6 only, no route at all and a captive portal. Each case runs
// quillmar-net-driver in the client's namespace against a real test installation, real tinyproxy
// and real squid; the evidence comes from their logs.
//
// Runs as root only: elsewhere the program prints "SKIPPED: <reason>" and succeeds.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <iostream>
#include <memory>
#include <vector>

#include "netns_rig.h"

namespace quillmar::netns {
namespace {

// The test installation's own user.
const QString kUser = QStringLiteral("ayse");
const QString kPassword = QStringLiteral("gizli parola");
const QString kProxyUser = QStringLiteral("vekil");
const QString kProxyPassword = QStringLiteral("gizli-vekil-7");
constexpr int kSquidPort = 3128;
// Generous bounds for a machine busy with a build beside the tests; a passing case takes seconds.
constexpr int kDriverTimeoutMs = 240'000;

QString proxyUrl(int port, bool withCredentials) {
    const QString credentials =
        withCredentials ? kProxyUser + u':' + kProxyPassword + u'@' : QString();
    return QStringLiteral("http://") + credentials + kGatewayClientSideV4 + u':' +
           QString::number(port);
}

QStringList environmentProxy(int port) {
    const QString url = proxyUrl(port, false);
    return {QStringLiteral("https_proxy=") + url, QStringLiteral("http_proxy=") + url};
}

QString policyProxy(int port, bool withCredentials) {
    return QStringLiteral("ProxyMode=manual\nProxyUrl=") + proxyUrl(port, withCredentials) + u'\n';
}

QStringList signInArguments() {
    return {QStringLiteral("--site"),     kInstallationName, QStringLiteral("--user"), kUser,
            QStringLiteral("--password"), kPassword};
}

// The driver's lines, one per step.
struct DriverRun {
    bool finished = false;
    QList<QJsonObject> steps;
    QString errors;

    // The nth line of the step; empty when there is none.
    QJsonObject step(const QString& name, int nth = 0) const {
        for (const QJsonObject& line : steps) {
            if (line.value(QStringLiteral("step")).toString() == name && nth-- == 0) {
                return line;
            }
        }
        return {};
    }
    QJsonValue result(const QString& name, int nth = 0) const {
        return step(name, nth).value(QStringLiteral("result"));
    }
    std::string describe() const {
        std::string text = finished ? "" : "(did not finish) ";
        for (const QJsonObject& line : steps) {
            text += QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
        }
        return text + "stderr: " + errors.left(4000).toStdString();
    }
};

QStringList formKeys(const QJsonObject& line) {
    QStringList keys;
    for (const QJsonValue& pair : line.value(QStringLiteral("form")).toArray()) {
        keys.append(pair.toArray().at(0).toString());
    }
    return keys;
}

// Every request came over a connection of its own, from `peer`.
void expectOwnConnectionsFrom(const QList<QJsonObject>& log, const QString& peer) {
    EXPECT_EQ(connectionProblems(log, peer), QStringList());
}

class NetworkCase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // squid runs as its own user and must reach its folder inside.
        QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther);
        writePolicy({});
    }

    bool makeNetwork(const Topology& topology) {
        static int cases = 0;
        network_ = std::make_unique<CaseNetwork>(QString::number(++cases));
        QString error;
        if (!network_->create(topology, error)) {
            ADD_FAILURE() << "network: " << error.toStdString();
            return false;
        }
        return true;
    }

    // The installation the client signs in to, in the server's namespace.
    NamespaceInstallation* startInstallation(const QString& host) {
        NamespaceInstallation* started = startInstallationIn(
            network_->server(), host, folder_.filePath(QStringLiteral("installation")), {});
        if (started != nullptr) {
            caFile_ = started->caFile();
        }
        return started;
    }

    NamespaceInstallation* startInstallationIn(const QString& ns, const QString& host,
                                               const QString& dir, const QStringList& options) {
        QString error;
        auto started = NamespaceInstallation::start(ns, host, dir, options, error);
        if (!started) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        installations_.push_back(std::move(started));
        return installations_.back().get();
    }

    static QString program(const char* name) {
        const QString found = findProgram(QString::fromLatin1(name));
        if (found.isEmpty()) {
            ADD_FAILURE() << name << " is not installed (scripts/setup installs it)";
        }
        return found;
    }

    // tinyproxy in the gateway: CONNECT to port 443 only, Basic authentication if asked.
    bool startTinyproxy(bool basicAuth) {
        QString error;
        if (!netns::startTinyproxy(proxy_, network_->gateway(), kGatewayClientSideV4,
                                   folder_.path(), basicAuth ? kProxyUser : QString(),
                                   kProxyPassword, proxyLog_, error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        return true;
    }

    // squid in the gateway, asking every client for NTLM (answered by squid's fake helper, as a
    // domain would answer it), no cache, names from the gateway's hosts file.
    bool startSquidWithNtlm() {
        const QString squid = program("squid");
        const QString dir = folder_.filePath(QStringLiteral("squid"));
        const passwd* user = ::getpwnam("proxy");
        if (squid.isEmpty() || user == nullptr || !QDir().mkpath(dir) ||
            ::chown(dir.toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0) {
            ADD_FAILURE() << "cannot prepare squid's folder " << dir.toStdString();
            return false;
        }
        proxyLog_ = dir + QStringLiteral("/access.log");
        const QByteArray d = dir.toUtf8();
        const QByteArray config =
            "http_port " + kGatewayClientSideV4.toUtf8() + ':' + QByteArray::number(kSquidPort) +
            "\nvisible_hostname quillmar-gateway\npid_filename " + d + "/squid.pid\ncache_log " +
            d + "/cache.log\naccess_log stdio:" + proxyLog_.toUtf8() +
            "\ncache deny all\ncache_mem 0 MB\nhosts_file " +
            network_->hostsFile(network_->gateway()).toUtf8() +
            "\ndns_nameservers 127.0.0.1\ncoredump_dir " + d +
            "\nnetdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n"
            "logfile_rotate 0\n"
            "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
            "auth_param ntlm children 2\n"
            "acl SSL_ports port 443\nacl authenticated proxy_auth REQUIRED\n"
            "http_access deny CONNECT !SSL_ports\nhttp_access allow authenticated\n"
            "http_access deny all\n";
        const QString configFile = dir + QStringLiteral("/squid.conf");
        if (!write(configFile, config)) {
            return false;
        }
        return startProxy(squid, {QStringLiteral("-N"), QStringLiteral("-f"), configFile},
                          kSquidPort, dir + QStringLiteral("/squid.out"));
    }

    bool startProxy(const QString& program, const QStringList& arguments, int port,
                    const QString& output) {
        QString error;
        if (!startListener(proxy_, network_->gateway(), program, arguments, port, output, error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        return true;
    }

    // The proxy's log once the proxy has ended, so that nothing is still buffered.
    int proxyRequests() {
        proxy_.stop();
        return countLinesContaining(proxyLog_, kConnectLine);
    }

    void writePolicy(const QString& networkSection) {
        ASSERT_TRUE(write(policyFile(), "[network]\n" + networkSection.toUtf8()));
    }

    DriverRun runDriver(const QStringList& arguments, const QStringList& variables = {}) {
        DriverRun run;
        const QString home = folder_.filePath(QStringLiteral("home"));
        const QString runtime = folder_.filePath(QStringLiteral("runtime"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Nothing of this machine's own settings: no proxy variables, no policy file but the
        // case's own.
        QProcessEnvironment environment;
        const QStringList base{
            QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
            QStringLiteral("LANG=C.UTF-8"),
            QStringLiteral("HOME=") + home,
            QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
            QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
            QStringLiteral("QT_QPA_PLATFORM=offscreen"),
            QStringLiteral("QUILLMAR_CA_FILE=") + caFile_,
            QStringLiteral("QUILLMAR_POLICY_FILE=") + policyFile(),
            // The namespace is the machine: GIO must judge it by its own routes (netlink), not
            // ask a network manager of the machine outside.
            QStringLiteral("GIO_USE_NETWORK_MONITOR=netlink"),
        };
        for (const QString& variable : base + variables) {
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        NamespaceProcess driver;
        if (!driver.start(network_->client(), QStringLiteral(QUILLMAR_NET_DRIVER_BIN), arguments,
                          environment)) {
            ADD_FAILURE() << "quillmar-net-driver did not start";
            return run;
        }
        run.finished = driver.waitForEnd(kDriverTimeoutMs);
        driver.stop();
        for (const QByteArray& line : driver.readAll().split('\n')) {
            if (line.startsWith('{')) {
                std::cout << "[driver] " << line.toStdString() << std::endl;
                run.steps.append(QJsonDocument::fromJson(line).object());
            }
        }
        run.errors = QString::fromLocal8Bit(driver.readErrors());
        EXPECT_TRUE(run.finished) << run.describe();
        EXPECT_FALSE(run.step(QStringLiteral("done")).isEmpty()) << run.describe();
        return run;
    }

    // Signed in (signIns times) and uploaded, every request on a connection of its own from
    // `peer`, the upload with the fields the client sends.
    void expectSignedInAndUploaded(const DriverRun& run, const NamespaceInstallation& installation,
                                   const QString& peer, int signIns = 1) {
        for (int i = 0; i < signIns; ++i) {
            EXPECT_EQ(run.result(QStringLiteral("signIn"), i).toString(), u"ok") << run.describe();
        }
        EXPECT_EQ(run.result(QStringLiteral("upload")).toString(), u"ok") << run.describe();
        const QList<QJsonObject> log = installation.log();
        reportRequests("installation", log);
        QStringList expected(signIns, QStringLiteral("/api/quillmar/checkUser"));
        expected.append(QStringLiteral("/api/quillmar/addScreenShot"));
        EXPECT_EQ(requestPaths(log), expected);
        if (!log.isEmpty()) {
            EXPECT_EQ(formKeys(log.last()),
                      QStringList({QStringLiteral("CRMID"), QStringLiteral("FILE"),
                                   QStringLiteral("AFK")}));
        }
        expectOwnConnectionsFrom(log, peer);
    }

    QString policyFile() const { return folder_.filePath(QStringLiteral("quillmar.conf")); }

    static bool write(const QString& path, const QByteArray& text) {
        QFile file(path);
        const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        file.write(text) == text.size();
        if (!ok) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
        }
        return ok;
    }

    // Declared in the order of making: processes end before their namespaces go.
    QTemporaryDir folder_;
    std::unique_ptr<CaseNetwork> network_;
    std::vector<std::unique_ptr<NamespaceInstallation>> installations_;
    NamespaceProcess proxy_;
    QString proxyLog_;
    QString caFile_;  // the CA of the installation the client signs in to
};

TEST_F(NetworkCase, blockedPublicResolverDoesNotKeepTheClientFromTheIntranetInstallation) {
    Topology topology;
    topology.gatewayForwards = true;  // to the installation; 8.8.8.8:53 vanishes there
    topology.clientResolvesInstallationTo = kServerV4;
    ASSERT_TRUE(makeNetwork(topology));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);

    const DriverRun run = runDriver(signInArguments());

    expectSignedInAndUploaded(run, *installation, kClientV4);
}

// Only the proxy gets out: the gateway forwards nothing and the client cannot even resolve the
// installation's name; the proxy can.
struct ProxyRoute {
    const char* name;
    bool fromPolicy;  // else from https_proxy / http_proxy
    bool basicAuth;   // the credentials then come with the policy's ProxyUrl
};

void PrintTo(const ProxyRoute& route, std::ostream* out) {
    *out << route.name;
}

class ProxyRouteCase : public NetworkCase, public ::testing::WithParamInterface<ProxyRoute> {};

TEST_P(ProxyRouteCase, signInAndUploadGoThroughTinyproxy) {
    const ProxyRoute& route = GetParam();
    ASSERT_TRUE(makeNetwork(Topology{}));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);
    ASSERT_TRUE(startTinyproxy(route.basicAuth));
    QStringList variables;
    if (route.fromPolicy) {
        writePolicy(policyProxy(kTinyproxyPort, route.basicAuth));
    } else {
        variables = environmentProxy(kTinyproxyPort);
    }

    const DriverRun run = runDriver(signInArguments(), variables);

    expectSignedInAndUploaded(run, *installation, kGatewayServerSideV4);
    EXPECT_EQ(run.step(QStringLiteral("signIn")).value(QStringLiteral("dialogs")).toInt(), 0);
    const int connects = proxyRequests();
    report("tinyproxy CONNECT requests", connects);
    report("tinyproxy tunnels opened", countLinesContaining(proxyLog_, kTinyproxyTunnel));
    EXPECT_GE(connects, static_cast<int>(installation->log().size()));
}

INSTANTIATE_TEST_SUITE_P(Tinyproxy, ProxyRouteCase,
                         ::testing::Values(ProxyRoute{"environment", false, false},
                                           ProxyRoute{"policy", true, false},
                                           ProxyRoute{"policyWithBasicCredentials", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NetworkCase, basicProxyCredentialsAreAskedOnceInTheDialog) {
    ASSERT_TRUE(makeNetwork(Topology{}));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);
    ASSERT_TRUE(startTinyproxy(true));

    const DriverRun run = runDriver(
        signInArguments() + QStringList{QStringLiteral("--dialog-answer"),
                                        kProxyUser + u':' + kProxyPassword,
                                        QStringLiteral("--sign-ins"), QStringLiteral("2")},
        environmentProxy(kTinyproxyPort));

    expectSignedInAndUploaded(run, *installation, kGatewayServerSideV4, 2);
    // The answer is kept for the run: neither the second sign-in nor the upload asks again.
    for (const auto& [step, nth] :
         {std::pair(QStringLiteral("signIn"), 0), std::pair(QStringLiteral("signIn"), 1),
          std::pair(QStringLiteral("upload"), 0)}) {
        EXPECT_EQ(run.step(step, nth).value(QStringLiteral("dialogs")).toInt(), 1)
            << step.toStdString() << ' ' << nth << ": " << run.describe();
    }
    report("tinyproxy CONNECT requests", proxyRequests());
    report("tinyproxy tunnels opened", countLinesContaining(proxyLog_, kTinyproxyTunnel));
}

TEST_F(NetworkCase, ntlmOfferingProxyEndsSignInAfterAFewRequests) {
    ASSERT_TRUE(makeNetwork(Topology{}));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);
    ASSERT_TRUE(startSquidWithNtlm());

    const DriverRun run = runDriver(
        signInArguments() + QStringList{QStringLiteral("--steps"), QStringLiteral("signIn")},
        environmentProxy(kSquidPort));

    const QString message = run.result(QStringLiteral("signIn")).toString();
    EXPECT_EQ(message, QStringLiteral("Proxy sunucusu bu sistemde desteklenmeyen bir kimlik "
                                      "doğrulaması (NTLM) istedi!"))
        << run.describe();
    std::cout << "[evidence] sign-in ended after "
              << run.step(QStringLiteral("signIn")).value(QStringLiteral("ms")).toInt()
              << " ms with: " << message.toStdString() << std::endl;
    // Requests, not connections: a plain TCP probe of the proxy is logged without a CONNECT.
    const int connects = proxyRequests();
    report("squid CONNECT requests for one sign-in", connects);
    EXPECT_GE(connects, 1);
    EXPECT_LE(connects, 10);
    reportRequests("installation", installation->log());
    EXPECT_TRUE(installation->log().isEmpty());
}

TEST_F(NetworkCase, ipv6OnlyNetworkSignsInAndUploads) {
    Topology topology;
    topology.clientIPv4 = false;
    topology.clientIPv6 = true;
    topology.gatewayForwards = true;
    topology.clientResolvesInstallationTo = kServerV6;
    ASSERT_TRUE(makeNetwork(topology));
    const NamespaceInstallation* installation = startInstallation(kServerV6);
    ASSERT_NE(installation, nullptr);

    const DriverRun run = runDriver(signInArguments());

    expectSignedInAndUploaded(run, *installation, kClientV6);
}

TEST_F(NetworkCase, noRouteAnywhereIsOfflineWithTodaysText) {
    Topology topology;
    topology.clientIPv4 = false;
    topology.clientDefaultRoute = false;
    topology.clientResolvesInstallationTo = kServerV4;
    ASSERT_TRUE(makeNetwork(topology));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);

    const DriverRun run = runDriver(signInArguments());

    EXPECT_EQ(run.result(QStringLiteral("signIn")).toString(),
              QStringLiteral("İnternet bağlantınızı kontrol ediniz!"))
        << run.describe();
    EXPECT_EQ(run.result(QStringLiteral("probe")), QJsonValue(false)) << run.describe();
    reportRequests("installation", installation->log());
    EXPECT_TRUE(installation->log().isEmpty());
}

// Port 53 answers and the installation's name leads to a portal with a certificate of its own:
// the client refuses the certificate and says so; the installation hears nothing.
TEST_F(NetworkCase, captivePortalGivesTheSecureConnectionMessage) {
    Topology topology;
    topology.gatewayHoldsPublicProbe = true;
    topology.clientResolvesInstallationTo = kGatewayClientSideV4;
    ASSERT_TRUE(makeNetwork(topology));
    const NamespaceInstallation* installation = startInstallation(kServerV4);
    ASSERT_NE(installation, nullptr);
    // Its own CA, which the client does not trust; its probe listener is "8.8.8.8:53".
    const NamespaceInstallation* portal = startInstallationIn(
        network_->gateway(), QStringLiteral("0.0.0.0"), folder_.filePath(QStringLiteral("portal")),
        {QStringLiteral("--probe-port"), QStringLiteral("53")});
    ASSERT_NE(portal, nullptr);

    const DriverRun run = runDriver(signInArguments());

    EXPECT_TRUE(run.result(QStringLiteral("signIn"))
                    .toString()
                    .startsWith(QStringLiteral("Güvenli bağlantı kurulamadı")))
        << run.describe();
    reportRequests("installation", installation->log());
    reportRequests("portal", portal->log());
    EXPECT_TRUE(installation->log().isEmpty());
    EXPECT_TRUE(portal->log().isEmpty()) << "no request is sent over a refused connection";
}

}  // namespace
}  // namespace quillmar::netns

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString reason = quillmar::netns::namespacesUnavailableReason();
    if (!reason.isEmpty()) {
        std::cout << "SKIPPED: " << reason.toStdString() << std::endl;
        return 0;
    }
    quillmar::netns::sweepStaleNamespaces();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
