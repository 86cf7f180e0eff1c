// The cross-built Windows client under Wine in a company network made on this machine: the
// client's network namespace reaches nothing but tinyproxy in the gateway's, the installation
// lives in the server's namespace under a name only the gateway resolves, and the only proxy
// setting is the user's Internet Settings in the prefix's registry. The client is signed in by
// typing and starts tracking with the play tile; the installation's and tinyproxy's logs show that
// every request came through the proxy.
//
// Qt 6.4 asks WinHTTP for the user's settings (WinHttpGetIEProxyConfigForCurrentUser), and Wine 8
// answers from the binary value Internet Settings\Connections\DefaultConnectionSettings alone:
// the ProxyServer and ProxyEnable values of Internet Settings are WinINet's, and without the
// binary value Wine reports "automatically detect settings" (WPAD), which finds nothing here. So
// the binary value is what is written, as the Internet Options dialog writes it.
//
// The session's wineserver runs inside the client's namespace, since it makes the sockets of the
// Windows programs it serves; the X server is this test's own Xvfb, reached through its socket
// file (abstract sockets belong to a network namespace).
//
// Runs as root, where namespaces can be made and the client is cross-built; elsewhere it prints
// "SKIPPED: <reason>" and succeeds.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>
#include <iostream>
#include <memory>
#include <optional>

#include "e2e_support.h"
#include "installation_log.h"
#include "netns_rig.h"
#include "wine_session.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;
using netns::kGatewayClientSideV4;
using netns::kGatewayServerSideV4;
using netns::kInstallationName;

const QString kClientExe = QStringLiteral(QUILLMAR_WINE_CLIENT_EXE);
const QString kPrefix = QStringLiteral(QUILLMAR_WINE_PROXY_PREFIX);

constexpr int kScreenTimeoutMs = 60'000;
constexpr int kExitTimeoutMs = 60'000;
// A first upload comes five seconds after tracking starts; the rest is the margin of a machine
// busy with a build.
constexpr int kUploadTimeoutMs = 90'000;

const QString kConnectionsKey =
    u"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"_s;

// The binary value the Internet Options dialog writes and WinHttpGetIEProxyConfigForCurrentUser
// reads (Qt's source of the Windows user's proxy): a version (0x46), a change counter and flags
// (PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY: a proxy set by hand, no automatic detection, no
// script), then the proxy, the bypass list and the script's address, each a length and its
// ANSI text, then the 32 bytes Windows writes after them (zeros here). All numbers little-endian.
QString connectionSettingsHex(const QString& proxy, const QString& bypass) {
    constexpr quint32 kVersion = 0x46;
    constexpr quint32 kDirectAndProxy = 0x1 | 0x2;
    QByteArray blob;
    const auto number = [&blob](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        blob.append(bytes, 4);
    };
    const auto text = [&](const QString& value) {
        const QByteArray latin = value.toLatin1();
        number(static_cast<quint32>(latin.size()));
        blob.append(latin);
    };
    number(kVersion);
    number(1);
    number(kDirectAndProxy);
    text(proxy);
    text(bypass);
    text({});
    blob.append(32, '\0');
    return QString::fromLatin1(blob.toHex());
}

// The installation hands out a short interval and never counts the user as idle, so that tracking
// soon uploads a picture with every cycle (an idle cycle would send no FILE).
QJsonObject trackingInstallation() {
    const QJsonObject capture{{u"SS_FREQ"_s, u"3"_s},
                              {u"AFK_USE"_s, u"1"_s},
                              {u"AFK_NO_SS"_s, u"1"_s},
                              {u"AFK_TRESHOLD"_s, u"-1"_s}};
    return withoutUpdate(QJsonObject{
        {u"screenshotReply"_s, QJsonObject{{u"SUCCESS"_s, u"1"_s}, {u"CONFIG"_s, capture}}}});
}

class WineBehindProxy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        network_ = std::make_unique<netns::CaseNetwork>(u"wine"_s);
        QString error;
        // The gateway forwards nothing and the client's hosts file does not name the
        // installation: the proxy is the only way there.
        ASSERT_TRUE(network_->create(netns::Topology{}, error)) << error.toStdString();

        const QString config = folder_.filePath(u"installation.json"_s);
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(trackingInstallation()).toJson());
        file.close();
        installation_ = netns::NamespaceInstallation::start(network_->server(), netns::kServerV4,
                                                            folder_.filePath(u"installation"_s),
                                                            {u"--config"_s, config}, error);
        ASSERT_NE(installation_, nullptr) << error.toStdString();
        ASSERT_TRUE(netns::startTinyproxy(proxy_, network_->gateway(), kGatewayClientSideV4,
                                          folder_.path(), {}, {}, proxyLog_, error))
            << error.toStdString();

        ASSERT_TRUE(xServer_.start({1280, 800}));
        const QString socket = u"/tmp/.X11-unix/X"_s + xServer_.display().mid(1);
        ASSERT_TRUE(QFileInfo::exists(socket)) << "no socket file " << socket.toStdString();
        desktop_.emplace(xServer_.display());
        ASSERT_TRUE(desktop_->paintBackdrop());

        prefix_.emplace(kPrefix, netns::insideNamespace(network_->client()));
        ASSERT_TRUE(prefix_->ensure())
            << "the prefix " << kPrefix.toStdString() << " could not be made";
        ASSERT_TRUE(prefix_->startSession(xServer_.display()));
        // The prefix is kept between runs: no proxy setting of an earlier one may stay.
        prefix_->deleteRegistryKey(kConnectionsKey, xServer_.display());
        const ToolRun trust = prefix_->trust(installation_->caFile(), xServer_.display());
        ASSERT_EQ(trust.exitCode, 0) << trust.err.toStdString();
        ASSERT_TRUE(QDir().mkpath(home_.path() + u"/Documents"_s));
        ASSERT_TRUE(prefix_->pointDocumentsAt(home_.path() + u"/Documents"_s));
    }

    void TearDown() override {
        if (prefix_) {
            prefix_->wine({u"taskkill"_s, u"/f"_s, u"/im"_s, u"quillmar.exe"_s},
                          xServer_.display());
            prefix_->endSession();
        }
    }

    // The user's proxy, as the Internet Options dialog sets it by hand.
    void setInternetSettingsProxy(const QString& proxy, const QString& bypass) {
        ASSERT_TRUE(prefix_->setRegistryValue(kConnectionsKey, u"DefaultConnectionSettings"_s,
                                              u"REG_BINARY"_s, connectionSettingsHex(proxy, bypass),
                                              xServer_.display()));
    }

    // Nothing of this machine's own proxy or client settings; the download page is the
    // installation's, the CA is trusted through the prefix (QUILLMAR_CA_FILE only names it),
    // and the probe address is left to the client: 8.8.8.8:53 cannot be reached from here, so
    // a probe that did not take the proxy as its first hop would show the bar.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        for (const QString& name : base.keys()) {
            if (name.startsWith(u"QUILLMAR_"_s) ||
                name.endsWith(u"_proxy"_s, Qt::CaseInsensitive)) {
                base.remove(name);
            }
        }
        base.insert(u"QUILLMAR_DOWNLOAD_HOST"_s, kInstallationName);
        base.insert(u"QUILLMAR_CA_FILE"_s, windowsPath(installation_->caFile()));
        return prefix_->environment(xServer_.display(), base);
    }

    std::unique_ptr<Client> startClient() {
        auto client = std::make_unique<Client>(clientEnvironment(), prefix_->command(kClientExe));
        EXPECT_TRUE(client->start()) << "wine did not start";
        return client;
    }

    QImage waitForWindow(const std::function<bool(const QImage&)>& shows) {
        QImage shown = e2e::waitForWindow(*desktop_, shows, kScreenTimeoutMs);
        if (shown.isNull()) {
            const QString path = QDir::temp().filePath(u"quillmar-wine-proxy.png"_s);
            std::cerr << (desktop_->snap().save(path) ? "screen in " + path.toStdString()
                                                      : std::string("no picture"))
                      << "\n";
        }
        return shown;
    }

    qsizetype requestsTo(const QString& path) const {
        return netns::requestPaths(installation_->log()).count(path);
    }

    // Declared in the order of making: processes end before their namespaces go.
    QTemporaryDir folder_;
    std::unique_ptr<netns::CaseNetwork> network_;
    std::unique_ptr<netns::NamespaceInstallation> installation_;
    netns::NamespaceProcess proxy_;
    QString proxyLog_;
    XServer xServer_;
    std::optional<Desktop> desktop_;
    std::optional<WinePrefix> prefix_;
    ClientHome home_;
};

TEST_F(WineBehindProxy, signInAndUploadGoThroughTheInternetSettingsProxy) {
    ASSERT_NO_FATAL_FAILURE(setInternetSettingsProxy(
        kGatewayClientSideV4 + u':' + QString::number(netns::kTinyproxyPort), u"<local>"_s));
    auto client = startClient();
    ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "the login screen did not show";
    ASSERT_TRUE(signInByTyping(*desktop_, kInstallationName, kUser, kPassword));
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull())
        << "no home screen after signing in through the proxy";

    // The play tile, as a user starts tracking (a quillmar://start link would do the same
    // through a second copy, whose hand-over the other Wine tests prove).
    ASSERT_TRUE(clickTile(*desktop_, kToggleTileRect));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kUploadPath) >= 1; }, kUploadTimeoutMs))
        << "no upload arrived";
    const QImage tracking = waitForWindow([](const QImage& w) { return homeShown(w, true); });
    ASSERT_FALSE(tracking.isNull());
    EXPECT_FALSE(bannerShown(tracking)) << "the probe did not find the proxy";
    ASSERT_TRUE(desktop_->closeWindow());
    ASSERT_TRUE(client->waitForExit(kExitTimeoutMs))
        << "the client did not end: " << client->stderrText().toStdString();
    EXPECT_EQ(client->exitCode(), 0);

    // Read once tinyproxy has ended, so that nothing is still buffered.
    proxy_.stop();
    const QList<QJsonObject> log = installation_->log();
    netns::reportRequests("installation", log);
    const QStringList paths = netns::requestPaths(log);
    EXPECT_EQ(paths.count(kCheckUserPath), 1) << paths.join(u", "_s).toStdString();
    EXPECT_GE(paths.count(kUploadPath), 1) << paths.join(u", "_s).toStdString();
    for (const QJsonObject& line : log) {
        if (line.value(u"path"_s).toString() == kUploadPath) {
            EXPECT_EQ(formKeys(line), (QStringList{u"CRMID"_s, u"FILE"_s, u"AFK"_s}));
        }
    }
    EXPECT_EQ(netns::connectionProblems(log, kGatewayServerSideV4), QStringList());
    const int connects = netns::countLinesContaining(proxyLog_, netns::kConnectLine);
    netns::report("tinyproxy CONNECT requests", connects);
    netns::report("tinyproxy tunnels opened",
                  netns::countLinesContaining(proxyLog_, netns::kTinyproxyTunnel));
    EXPECT_GE(connects, static_cast<int>(log.size()));
}

// Why the case cannot run here, or empty.
QString skipReason() {
    if (!QFileInfo::exists(kClientExe)) {
        return u"the Windows client is not cross-built here. Build its toolchain once with "
               u"`scripts/windows-toolchain` (about 45 minutes), then configure again"_s;
    }
    if (QString why = netns::namespacesUnavailableReason(); !why.isEmpty()) {
        return why;
    }
    if (QString why = missingTools(); !why.isEmpty()) {
        return why;
    }
    if (netns::findProgram(u"tinyproxy"_s).isEmpty()) {
        return u"tinyproxy is not installed (scripts/setup installs it)"_s;
    }
    return {};
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const QString reason = quillmar::e2e::skipReason();
    if (!reason.isEmpty()) {
        std::cout << "SKIPPED: " << reason.toStdString() << std::endl;
        return 0;
    }
    quillmar::netns::sweepStaleNamespaces();
    return RUN_ALL_TESTS();
}
