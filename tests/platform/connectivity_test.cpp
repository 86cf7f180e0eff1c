// Connectivity on Linux: kind names, the GIO change stream reduced to changes of kind, and a real
// GIO monitor in a network namespace of its own whose default route comes and goes.

#include "platform/connectivity.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <vector>

#include "platform/linux/gio_connectivity.h"
#include "probe_process.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(Connectivity, kindsFromText) {
    const std::vector<std::pair<QString, ConnectionKind>> cases{
        {u"bluetooth"_s, ConnectionKind::Bluetooth},
        {u"wifi"_s, ConnectionKind::Wifi},
        {u"ethernet"_s, ConnectionKind::Ethernet},
        {u"mobile"_s, ConnectionKind::Mobile},
        {u"vpn"_s, ConnectionKind::Vpn},
        {u"other"_s, ConnectionKind::Other},
        {u"none"_s, ConnectionKind::None},
        {QString(), ConnectionKind::None},
        {u"WiFi"_s, ConnectionKind::None},
        {u" wifi"_s, ConnectionKind::None},
        {u"wi-fi"_s, ConnectionKind::None},
        {u"ethernet2"_s, ConnectionKind::None},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(connectionKindFromText(text), kind) << text.toStdString();
    }
}

TEST(GioConnectivity, withoutMonitorAnswersAnError) {
    GioConnectivity connectivity(nullptr);
    int answers = 0;
    connectivity.checkConnectivity([&](Result<ConnectionKind> kind) {
        ++answers;
        EXPECT_FALSE(kind.ok());
    });
    EXPECT_EQ(answers, 1);
}

ConnectionKind answerOf(Connectivity& connectivity) {
    std::optional<Result<ConnectionKind>> answer;
    connectivity.checkConnectivity([&](Result<ConnectionKind> kind) { answer = kind; });
    EXPECT_TRUE(answer.has_value() && answer->ok());
    return answer.has_value() && answer->ok() ? answer->value() : ConnectionKind::None;
}

bool hasChangeHandler(GNetworkMonitor* monitor) {
    const guint signal = g_signal_lookup("network-changed", G_TYPE_NETWORK_MONITOR);
    return g_signal_has_handler_pending(monitor, signal, 0, TRUE) != 0;
}

// GIO signals every route change with the availability; only a change of kind may pass.
TEST(GioConnectivity, passesOnOnlyChangesOfKind) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    ASSERT_FALSE(hasChangeHandler(monitor));
    {
        GioConnectivity connectivity(monitor);
        EXPECT_TRUE(hasChangeHandler(monitor));
        ConnectionKind last = answerOf(connectivity);
        const bool initiallyAvailable = last == ConnectionKind::Other;
        QSignalSpy spy(&connectivity, &Connectivity::connectivityChanged);

        std::vector<ConnectionKind> expected;
        for (const bool available : {initiallyAvailable, !initiallyAvailable, !initiallyAvailable,
                                     initiallyAvailable, initiallyAvailable, true, false}) {
            g_signal_emit_by_name(monitor, "network-changed", available ? TRUE : FALSE);
            const ConnectionKind kind = available ? ConnectionKind::Other : ConnectionKind::None;
            if (kind != last) {
                expected.push_back(kind);
                last = kind;
            }
        }
        std::vector<ConnectionKind> seen;
        for (const QList<QVariant>& arguments : spy) {
            seen.push_back(arguments.at(0).value<ConnectionKind>());
        }
        EXPECT_EQ(seen, expected);
    }
    EXPECT_FALSE(hasChangeHandler(monitor)) << "the destroyed object is still connected";
}

// Runs `unshare` with the arguments that give a new network namespace on this machine, or says
// why none is available.
struct Namespace {
    QStringList unshareArguments;
    QString ip;
    QString whyNot;
};

Namespace findNamespace() {
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
    const QStringList sbin{u"/usr/sbin"_s, u"/sbin"_s};
    QString ip = QStandardPaths::findExecutable(u"ip"_s);
    if (ip.isEmpty()) {
        ip = QStandardPaths::findExecutable(u"ip"_s, sbin);
    }
    if (unshare.isEmpty() || ip.isEmpty()) {
        return {{}, {}, u"needs unshare (util-linux) and ip (iproute2)"_s};
    }
    // As root a plain network namespace; otherwise one inside a user namespace.
    for (const QString& flags : {u"-n"_s, u"-rn"_s}) {
        if (QProcess::execute(unshare, {flags, ip, u"link"_s, u"set"_s, u"lo"_s, u"up"_s}) == 0) {
            return {{unshare, flags}, ip, {}};
        }
    }
    return {{}, {}, u"neither 'unshare -n' nor 'unshare -rn' may create a network namespace"_s};
}

TEST(GioConnectivity, followsTheDefaultRouteOfARealNetwork) {
    const Namespace space = findNamespace();
    if (!space.whyNot.isEmpty()) {
        GTEST_SKIP() << space.whyNot.toStdString();
    }
    const QString ip = space.ip;
    const QStringList steps{
        ip + u" link set lo up && "_s + ip + u" route add default dev lo"_s,
        // A further route while connected: GIO signals it, the kind stays the same.
        ip + u" route add 10.77.0.0/16 dev lo"_s,
        ip + u" route del default dev lo"_s,
    };
    QStringList arguments = space.unshareArguments.mid(1);
    arguments << QStringLiteral(QUILLMAR_CONNECTIVITY_PROBE) << u"15000"_s << steps;
    // The netlink monitor watches this namespace's routes, whatever backend the host would pick.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIO_USE_NETWORK_MONITOR"_s, u"netlink"_s);
    testing::ProbeProcess probe(space.unshareArguments.first(), arguments, environment);
    ASSERT_TRUE(probe.process.waitForFinished(testing::kProbeWaitMs));
    EXPECT_EQ(probe.waitForLines(4),
              (QStringList{u"initial none"_s, u"changed other"_s, u"changed none"_s}));
    EXPECT_EQ(probe.process.exitCode(), 0);
}

}  // namespace
}  // namespace quillmar
