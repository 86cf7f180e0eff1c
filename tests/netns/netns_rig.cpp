#include "netns_rig.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <iostream>

namespace quillmar::netns {
namespace {

const QString kPrefix = QStringLiteral("quillmar-netns-");
const QString kHostsRoot = QStringLiteral("/etc/netns/");
constexpr int kStopGraceMs = 10'000;
constexpr int kPollMs = 100;

// The full path of a system tool: the tests' PATH need not hold the sbin folders.
QString tool(const QString& name) {
    const QString found =
        QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                              QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return found.isEmpty() ? name : found;
}

QString ipProgram() {
    static const QString path = tool(QStringLiteral("ip"));
    return path;
}

CommandResult ip(const QStringList& arguments) {
    return runCommand(ipProgram(), arguments);
}

bool processExists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QStringList namespaceNames() {
    QStringList names;
    for (const QString& line : ip({QStringLiteral("netns"), QStringLiteral("list")})
                                   .output.split(u'\n', Qt::SkipEmptyParts)) {
        names.append(line.section(u' ', 0, 0));
    }
    return names;
}

// Ends what still runs in ns: processes of a case (or of a killed run) that outlived their stop.
void killProcessesIn(const QString& ns) {
    const QStringList pids = ip({QStringLiteral("netns"), QStringLiteral("pids"), ns})
                                 .output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& pid : pids) {
        bool ok = false;
        const int number = pid.trimmed().toInt(&ok);
        if (ok && number > 1) {
            ::kill(number, SIGKILL);
        }
    }
}

void removeNamespace(const QString& ns) {
    killProcessesIn(ns);
    ip({QStringLiteral("netns"), QStringLiteral("delete"), ns});
    QDir(kHostsRoot + ns).removeRecursively();
}

// The process id inside one of our names, or 0 for a name that is not ours.
qint64 ownerOf(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^quillmar-netns-(\\d+)-"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString ownName(const QString& rest) {
    return kPrefix + QString::number(QCoreApplication::applicationPid()) + u'-' + rest;
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QStringList sysctl(const QString& ns, const QString& setting) {
    return {QStringLiteral("netns"),        QStringLiteral("exec"), ns,
            tool(QStringLiteral("sysctl")), QStringLiteral("-qw"),  setting};
}

}  // namespace

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(timeoutMs)) {
        result.output = process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(kStopGraceMs);
        result.output = QString::fromLocal8Bit(process.readAll()) + QStringLiteral("(timed out)");
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString namespacesUnavailableReason() {
    if (::geteuid() != 0) {
        return QStringLiteral("network namespaces need root");
    }
    const QString probe = ownName(QStringLiteral("check"));
    const CommandResult added = ip({QStringLiteral("netns"), QStringLiteral("add"), probe});
    if (added.exitCode != 0) {
        return QStringLiteral("ip netns add failed: ") + added.output.trimmed();
    }
    const CommandResult linked =
        ip({QStringLiteral("-n"), probe, QStringLiteral("link"), QStringLiteral("add"),
            QStringLiteral("a0"), QStringLiteral("type"), QStringLiteral("veth"),
            QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("b0")});
    removeNamespace(probe);
    if (linked.exitCode != 0) {
        return QStringLiteral("cannot make a veth pair: ") + linked.output.trimmed();
    }
    return {};
}

void sweepStaleNamespaces() {
    for (const QString& name : namespaceNames()) {
        const qint64 owner = ownerOf(name);
        if (owner > 0 && !processExists(owner)) {
            removeNamespace(name);
        }
    }
    const QStringList folders = QDir(kHostsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const qint64 owner = ownerOf(name);
        if (owner > 0 && !processExists(owner)) {
            QDir(kHostsRoot + name).removeRecursively();
        }
    }
}

CaseNetwork::CaseNetwork(const QString& caseName)
    : client_(ownName(caseName + QStringLiteral("-client"))),
      gateway_(ownName(caseName + QStringLiteral("-gateway"))),
      server_(ownName(caseName + QStringLiteral("-server"))) {}

CaseNetwork::~CaseNetwork() {
    tearDown();
}

void CaseNetwork::tearDown() {
    for (const QString& ns : made_) {
        removeNamespace(ns);
    }
    made_.clear();
}

QString CaseNetwork::hostsFile(const QString& ns) const {
    return kHostsRoot + ns + QStringLiteral("/hosts");
}

bool CaseNetwork::run(const QStringList& ipArguments, QString& error) {
    const CommandResult result = ip(ipArguments);
    if (result.exitCode != 0) {
        error = QStringLiteral("ip ") + ipArguments.join(u' ') + QStringLiteral(": ") +
                result.output.trimmed();
        return false;
    }
    return true;
}

bool CaseNetwork::makeNamespace(const QString& ns, const QString& hosts, QString& error) {
    if (!run({QStringLiteral("netns"), QStringLiteral("add"), ns}, error)) {
        return false;
    }
    made_.append(ns);
    // Links made later take their link-local addresses at once: duplicate address detection
    // would hold IPv6 back for a second or two after each link comes up.
    if (!run(sysctl(ns, QStringLiteral("net.ipv6.conf.default.accept_dad=0")), error)) {
        return false;
    }
    // `ip netns exec` mounts these over /etc/hosts and /etc/resolv.conf. Names outside the hosts
    // file fail at once (nothing answers on the namespace's own loopback) instead of waiting for
    // the machine's resolvers, which the namespace cannot reach.
    const QByteArray hostsText = "127.0.0.1 localhost\n::1 localhost\n" + hosts.toUtf8();
    if (!QDir().mkpath(kHostsRoot + ns) || !writeFile(hostsFile(ns), hostsText) ||
        !writeFile(kHostsRoot + ns + QStringLiteral("/resolv.conf"),
                   "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")) {
        error = QStringLiteral("cannot write ") + kHostsRoot + ns;
        return false;
    }
    return run({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                QStringLiteral("lo"), QStringLiteral("up")},
               error);
}

bool CaseNetwork::linkNamespaces(const QString& a, const QString& aSide, const QString& b,
                                 const QString& bSide, QString& error) {
    // Made inside the namespaces, so that the names never meet those of the machine.
    return run({QStringLiteral("-n"), a, QStringLiteral("link"), QStringLiteral("add"), aSide,
                QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                QStringLiteral("name"), bSide, QStringLiteral("netns"), b},
               error);
}

namespace {

QStringList address(const QString& ns, const QString& cidr, const QString& device) {
    QStringList arguments{
        QStringLiteral("-n"),  ns,    QStringLiteral("address"), QStringLiteral("add"), cidr,
        QStringLiteral("dev"), device};
    if (cidr.contains(u':')) {
        // Usable at once: duplicate address detection would keep it tentative for a while.
        arguments.append(QStringLiteral("nodad"));
    }
    return arguments;
}

QStringList route(const QString& ns, const QStringList& what) {
    return QStringList{QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add")} +
           what;
}

QStringList linkUp(const QString& ns, const QString& device) {
    return {QStringLiteral("-n"),  ns,     QStringLiteral("link"),
            QStringLiteral("set"), device, QStringLiteral("up")};
}

}  // namespace

bool CaseNetwork::configureClient(const Topology& topology, QString& error) {
    const QString link = QStringLiteral("gw0");
    QList<QStringList> steps;
    if (!topology.clientIPv6) {
        // Not even a link-local address or route.
        steps.append(sysctl(client_, QStringLiteral("net.ipv6.conf.gw0.disable_ipv6=1")));
    }
    if (topology.clientIPv4) {
        steps.append(address(client_, kClientV4 + QStringLiteral("/24"), link));
    }
    if (topology.clientIPv6) {
        steps.append(address(client_, kClientV6 + QStringLiteral("/64"), link));
    }
    steps.append(linkUp(client_, link));
    if (topology.clientDefaultRoute && topology.clientIPv4) {
        steps.append(route(
            client_, {QStringLiteral("default"), QStringLiteral("via"), kGatewayClientSideV4}));
    }
    if (topology.clientDefaultRoute && topology.clientIPv6) {
        steps.append(route(
            client_, {QStringLiteral("default"), QStringLiteral("via"), kGatewayClientSideV6}));
    }
    for (const QStringList& step : steps) {
        if (!run(step, error)) {
            return false;
        }
    }
    return true;
}

bool CaseNetwork::configureGateway(const Topology& topology, QString& error) {
    const QString forwarding = topology.gatewayForwards ? QStringLiteral("1") : QStringLiteral("0");
    QList<QStringList> steps{
        sysctl(gateway_, QStringLiteral("net.ipv4.ip_forward=") + forwarding),
        sysctl(gateway_, QStringLiteral("net.ipv6.conf.all.forwarding=") + forwarding),
        address(gateway_, kGatewayClientSideV4 + QStringLiteral("/24"), QStringLiteral("cl0")),
        address(gateway_, kGatewayClientSideV6 + QStringLiteral("/64"), QStringLiteral("cl0")),
        address(gateway_, kGatewayServerSideV4 + QStringLiteral("/24"), QStringLiteral("sv0")),
        address(gateway_, kGatewayServerSideV6 + QStringLiteral("/64"), QStringLiteral("sv0")),
        linkUp(gateway_, QStringLiteral("cl0")),
        linkUp(gateway_, QStringLiteral("sv0")),
    };
    if (topology.gatewayForwards) {
        // The two networks reach each other; anything else vanishes without an answer.
        steps.append(route(gateway_, {QStringLiteral("blackhole"), QStringLiteral("default")}));
        steps.append(QStringList{QStringLiteral("-6")} +
                     route(gateway_, {QStringLiteral("blackhole"), QStringLiteral("default")}));
    }
    if (topology.gatewayHoldsPublicProbe) {
        steps.append(
            address(gateway_, kPublicProbeAddress + QStringLiteral("/32"), QStringLiteral("lo")));
    }
    for (const QStringList& step : steps) {
        if (!run(step, error)) {
            return false;
        }
    }
    return true;
}

bool CaseNetwork::configureServer(QString& error) {
    const QString link = QStringLiteral("gw0");
    const QList<QStringList> steps{
        address(server_, kServerV4 + QStringLiteral("/24"), link),
        address(server_, kServerV6 + QStringLiteral("/64"), link),
        linkUp(server_, link),
        route(server_, {QStringLiteral("default"), QStringLiteral("via"), kGatewayServerSideV4}),
        route(server_, {QStringLiteral("default"), QStringLiteral("via"), kGatewayServerSideV6}),
    };
    for (const QStringList& step : steps) {
        if (!run(step, error)) {
            return false;
        }
    }
    return true;
}

bool CaseNetwork::create(const Topology& topology, QString& error) {
    const QString named = u' ' + kInstallationName + u'\n';
    const QString clientHosts = topology.clientResolvesInstallationTo.isEmpty()
                                    ? QString()
                                    : topology.clientResolvesInstallationTo + named;
    // The proxies in the gateway reach the installation over IPv4.
    return makeNamespace(client_, clientHosts, error) &&
           makeNamespace(gateway_, kServerV4 + named, error) &&
           makeNamespace(server_, kServerV4 + named, error) &&
           linkNamespaces(client_, QStringLiteral("gw0"), gateway_, QStringLiteral("cl0"), error) &&
           linkNamespaces(gateway_, QStringLiteral("sv0"), server_, QStringLiteral("gw0"), error) &&
           configureClient(topology, error) && configureGateway(topology, error) &&
           configureServer(error);
}

NamespaceProcess::~NamespaceProcess() {
    stop();
}

bool NamespaceProcess::start(const QString& ns, const QString& program,
                             const QStringList& arguments, const QProcessEnvironment& environment,
                             const QString& outputFile) {
    process_.setProcessEnvironment(environment);
    if (!outputFile.isEmpty()) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(outputFile);
    }
    // `ip netns exec` becomes the program itself, so the signal reaches it (unless it changes
    // its user, as squid does: a killed run's squid is ended by the next run's sweep).
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start(
        ipProgram(),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + arguments);
    return process_.waitForStarted(kStopGraceMs);
}

void NamespaceProcess::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(kStopGraceMs)) {
        process_.kill();
        process_.waitForFinished(kStopGraceMs);
    }
}

bool NamespaceProcess::waitForLine(QByteArray& line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        process_.waitForReadyRead(kPollMs);
    }
    if (!process_.canReadLine()) {
        return false;
    }
    line = process_.readLine();
    return true;
}

bool NamespaceProcess::waitForEnd(int timeoutMs) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
}

QByteArray NamespaceProcess::readAll() {
    return process_.readAllStandardOutput();
}

QByteArray NamespaceProcess::readErrors() {
    return process_.readAllStandardError();
}

std::unique_ptr<NamespaceInstallation> NamespaceInstallation::start(const QString& ns,
                                                                    const QString& host,
                                                                    const QString& dir,
                                                                    const QStringList& extraOptions,
                                                                    QString& error) {
    // Generous: key generation and start-up on a machine busy with a build.
    constexpr int kReadyTimeoutMs = 60'000;
    std::unique_ptr<NamespaceInstallation> installation(new NamespaceInstallation);
    const QStringList options = QStringList{QStringLiteral("--host"),      host,
                                            QStringLiteral("--port"),      QStringLiteral("443"),
                                            QStringLiteral("--dir"),       dir,
                                            QStringLiteral("--cert-name"), kInstallationName} +
                                extraOptions;
    QByteArray ready;
    if (!installation->process_.start(ns, QStringLiteral(QUILLMAR_TEST_INSTALLATION_BIN), options,
                                      QProcessEnvironment::systemEnvironment()) ||
        !installation->process_.waitForLine(ready, kReadyTimeoutMs)) {
        error = QStringLiteral("test-installation did not start in ") + ns + QStringLiteral(": ") +
                QString::fromLocal8Bit(installation->process_.readErrors());
        return nullptr;
    }
    const QJsonObject object = QJsonDocument::fromJson(ready).object();
    installation->caFile_ = object.value(QStringLiteral("caFile")).toString();
    installation->dir_ = object.value(QStringLiteral("dir")).toString();
    return installation;
}

QList<QJsonObject> NamespaceInstallation::log() const {
    QList<QJsonObject> lines;
    const QByteArray text = readText(dir_ + QStringLiteral("/log.jsonl")).toUtf8();
    const QList<QByteArray> parts = text.split('\n');
    // A line still being written has no newline yet.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        lines.append(QJsonDocument::fromJson(parts[i]).object());
    }
    return lines;
}

bool waitForListener(const QString& ns, int port, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QString filter = QStringLiteral("sport = :") + QString::number(port);
    while (!deadline.hasExpired()) {
        const CommandResult listening =
            ip({QStringLiteral("netns"), QStringLiteral("exec"), ns, tool(QStringLiteral("ss")),
                QStringLiteral("-Hltn"), filter});
        if (listening.exitCode == 0 && !listening.output.trimmed().isEmpty()) {
            return true;
        }
        QThread::msleep(kPollMs);
    }
    return false;
}

QStringList insideNamespace(const QString& ns) {
    return {ipProgram(), QStringLiteral("netns"), QStringLiteral("exec"), ns};
}

QString findProgram(const QString& name) {
    const QString path = tool(name);
    return QFileInfo(path).isAbsolute() ? path : QString();
}

bool startListener(NamespaceProcess& process, const QString& ns, const QString& program,
                   const QStringList& arguments, int port, const QString& outputFile,
                   QString& error) {
    // Generous: a proxy's start on a machine busy with a build.
    constexpr int kListenTimeoutMs = 60'000;
    if (!process.start(ns, program, arguments, QProcessEnvironment::systemEnvironment(),
                       outputFile)) {
        error = program + QStringLiteral(" did not start");
        return false;
    }
    if (!waitForListener(ns, port, kListenTimeoutMs)) {
        error = program + QStringLiteral(" does not listen: ") + readText(outputFile);
        return false;
    }
    return true;
}

bool startTinyproxy(NamespaceProcess& process, const QString& ns, const QString& listenAddress,
                    const QString& folder, const QString& basicUser, const QString& basicPassword,
                    QString& logFile, QString& error) {
    const QString tinyproxy = findProgram(QStringLiteral("tinyproxy"));
    if (tinyproxy.isEmpty()) {
        error = QStringLiteral("tinyproxy is not installed (scripts/setup installs it)");
        return false;
    }
    const QDir dir(folder);
    logFile = dir.filePath(QStringLiteral("tinyproxy.log"));
    QByteArray config = "Port " + QByteArray::number(kTinyproxyPort) + "\nListen " +
                        listenAddress.toUtf8() + "\nTimeout 60\nLogFile \"" + logFile.toUtf8() +
                        "\"\nLogLevel Info\nPidFile \"" +
                        dir.filePath(QStringLiteral("tinyproxy.pid")).toUtf8() +
                        "\"\nMaxClients 20\nConnectPort 443\n";
    if (!basicUser.isEmpty()) {
        config += "BasicAuth " + basicUser.toUtf8() + ' ' + basicPassword.toUtf8() + '\n';
    }
    const QString configFile = dir.filePath(QStringLiteral("tinyproxy.conf"));
    if (!writeFile(configFile, config)) {
        error = QStringLiteral("cannot write ") + configFile;
        return false;
    }
    return startListener(process, ns, tinyproxy,
                         {QStringLiteral("-d"), QStringLiteral("-c"), configFile}, kTinyproxyPort,
                         dir.filePath(QStringLiteral("tinyproxy.out")), error);
}

QStringList requestPaths(const QList<QJsonObject>& log) {
    QStringList paths;
    for (const QJsonObject& line : log) {
        paths.append(line.value(QStringLiteral("path")).toString());
    }
    return paths;
}

QStringList connectionProblems(const QList<QJsonObject>& log, const QString& peer) {
    QStringList problems;
    QSet<QString> connections;
    for (const QJsonObject& line : log) {
        const QString path = line.value(QStringLiteral("path")).toString();
        const QString address = line.value(QStringLiteral("remoteAddr")).toString();
        if (address != peer) {
            problems.append(path + QStringLiteral(" came from ") + address +
                            QStringLiteral(", not from ") + peer);
        }
        const QString connection =
            address + u'|' + QString::number(line.value(QStringLiteral("remotePort")).toInt());
        if (connections.contains(connection)) {
            problems.append(path + QStringLiteral(" reused the connection ") + connection);
        }
        connections.insert(connection);
    }
    return problems;
}

void reportRequests(const char* installation, const QList<QJsonObject>& log) {
    std::cout << "[evidence] " << installation << " requests: " << log.size() << std::endl;
    for (const QJsonObject& line : log) {
        std::cout << "[" << installation << "] "
                  << line.value(QStringLiteral("method")).toString().toStdString() << ' '
                  << line.value(QStringLiteral("path")).toString().toStdString() << " from "
                  << line.value(QStringLiteral("remoteAddr")).toString().toStdString() << " port "
                  << line.value(QStringLiteral("remotePort")).toInt() << std::endl;
    }
}

void report(const char* what, int count) {
    std::cout << "[evidence] " << what << ": " << count << std::endl;
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int countLinesContaining(const QString& path, const QString& needle) {
    int count = 0;
    for (const QString& line : readText(path).split(u'\n')) {
        count += line.contains(needle) ? 1 : 0;
    }
    return count;
}

}  // namespace quillmar::netns
