#pragma once
// Company networks on one machine, as root: per case a client, a gateway and a server network
// namespace joined by veth pairs, each with its own hosts file, and the processes a case runs
// inside them. Everything a case makes is named after this process's id and removed when the
// case ends, also when it fails; what a killed run left behind is swept at the next start.
//
//   client  10.78.1.2  fd00:78:1::2 --- 10.78.1.1  fd00:78:1::1  gateway (proxies, portal)
//                                       10.78.2.1  fd00:78:2::1 --- 10.78.2.2  fd00:78:2::2  server
//
// The gateway does not forward unless a case says so: whatever the client sends beyond it is
// dropped without an answer, as a company firewall drops it.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

namespace quillmar::netns {

inline const QString kClientV4 = QStringLiteral("10.78.1.2");
inline const QString kGatewayClientSideV4 = QStringLiteral("10.78.1.1");
inline const QString kGatewayServerSideV4 = QStringLiteral("10.78.2.1");
inline const QString kServerV4 = QStringLiteral("10.78.2.2");
inline const QString kClientV6 = QStringLiteral("fd00:78:1::2");
inline const QString kGatewayClientSideV6 = QStringLiteral("fd00:78:1::1");
inline const QString kGatewayServerSideV6 = QStringLiteral("fd00:78:2::1");
inline const QString kServerV6 = QStringLiteral("fd00:78:2::2");
// The public resolver the client probes by default.
inline const QString kPublicProbeAddress = QStringLiteral("8.8.8.8");
// The installation's name; it resolves through the hosts files alone.
inline const QString kInstallationName = QStringLiteral("ombrelan.test");
constexpr int kTinyproxyPort = 8888;
// What a tunnel request looks like in both proxies' logs.
inline const QString kConnectLine = QStringLiteral("CONNECT ombrelan.test:443");
// What an opened tunnel looks like in tinyproxy's log.
inline const QString kTinyproxyTunnel =
    QStringLiteral("Established connection to host \"ombrelan.test\"");

struct CommandResult {
    int exitCode = -1;  // -1: did not start, crashed or timed out
    QString output;     // standard output and error together
};

// Runs program to its end (bounded by timeoutMs).
CommandResult runCommand(const QString& program, const QStringList& arguments,
                         int timeoutMs = 30'000);

// Empty when this machine can make namespaces and veth pairs; else why not.
QString namespacesUnavailableReason();

// Removes the namespaces (ending the processes still in them) and hosts folders of earlier runs
// whose process no longer exists.
void sweepStaleNamespaces();

struct Topology {
    bool clientIPv4 = true;
    bool clientIPv6 = false;
    // Without any route the client is offline in the operating system's eyes (and in GIO's).
    bool clientDefaultRoute = true;
    // The gateway routes between client and server (the installation is on the intranet) and
    // silently drops everything else (blackhole routes).
    bool gatewayForwards = false;
    // The gateway holds the public probe address, so that port 53 there can answer.
    bool gatewayHoldsPublicProbe = false;
    // What the client's hosts file maps the installation's name to; empty: not at all.
    QString clientResolvesInstallationTo;
};

// A case's three namespaces. create() builds them; the destructor ends every process still in
// them and removes the namespaces and their hosts files.
class CaseNetwork {
public:
    explicit CaseNetwork(const QString& caseName);
    ~CaseNetwork();
    CaseNetwork(const CaseNetwork&) = delete;
    CaseNetwork& operator=(const CaseNetwork&) = delete;

    // False with the failing command's output in error.
    bool create(const Topology& topology, QString& error);

    QString client() const { return client_; }
    QString gateway() const { return gateway_; }
    QString server() const { return server_; }

    // The hosts file a namespace's processes see as /etc/hosts (what squid's hosts_file names).
    QString hostsFile(const QString& ns) const;

private:
    bool run(const QStringList& ipArguments, QString& error);
    bool makeNamespace(const QString& ns, const QString& hosts, QString& error);
    bool linkNamespaces(const QString& a, const QString& aSide, const QString& b,
                        const QString& bSide, QString& error);
    bool configureClient(const Topology& topology, QString& error);
    bool configureGateway(const Topology& topology, QString& error);
    bool configureServer(QString& error);
    void tearDown();

    QString client_;
    QString gateway_;
    QString server_;
    QStringList made_;
};

// A process run inside a namespace with `ip netns exec`. The destructor ends it (SIGTERM, then
// SIGKILL) if it still runs; it also receives SIGTERM when this test process dies.
class NamespaceProcess {
public:
    NamespaceProcess() = default;
    ~NamespaceProcess();
    NamespaceProcess(const NamespaceProcess&) = delete;
    NamespaceProcess& operator=(const NamespaceProcess&) = delete;

    // outputFile: where standard output and error go; empty keeps them for readAll().
    bool start(const QString& ns, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment, const QString& outputFile = {});
    // Ends the process: SIGTERM, and SIGKILL when it has not ended within the grace time.
    void stop();
    bool waitForLine(QByteArray& line, int timeoutMs);
    bool waitForEnd(int timeoutMs);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QByteArray readAll();     // standard output so far
    QByteArray readErrors();  // standard error so far

private:
    QProcess process_;
};

// A test installation serving in a namespace on port 443 with a certificate for
// kInstallationName, signed by its own CA.
class NamespaceInstallation {
public:
    // Null with the reason in error when it does not become ready.
    static std::unique_ptr<NamespaceInstallation> start(const QString& ns, const QString& host,
                                                        const QString& dir,
                                                        const QStringList& extraOptions,
                                                        QString& error);
    QString caFile() const { return caFile_; }
    QString dir() const { return dir_; }
    // The complete lines of log.jsonl so far.
    QList<QJsonObject> log() const;

private:
    NamespaceProcess process_;
    QString caFile_;
    QString dir_;
};

// Waits until something in ns listens on TCP port (evidence from the kernel, not from time).
bool waitForListener(const QString& ns, int port, int timeoutMs);

// What runs a program inside ns: `ip netns exec NS`, to be followed by the program and its
// arguments.
QStringList insideNamespace(const QString& ns);

// The full path of a system program (the sbin folders included, which the tests' PATH need not
// hold); empty when it is not installed.
QString findProgram(const QString& name);

// Starts program in ns with its output in outputFile and waits until it listens on port; false
// with the reason in error.
bool startListener(NamespaceProcess& process, const QString& ns, const QString& program,
                   const QStringList& arguments, int port, const QString& outputFile,
                   QString& error);

// tinyproxy in ns on listenAddress:kTinyproxyPort, as a company's proxy: CONNECT to port 443
// only, Basic authentication when basicUser is given, its configuration, log and output in
// folder. The log's path goes to logFile. False with the reason in error.
bool startTinyproxy(NamespaceProcess& process, const QString& ns, const QString& listenAddress,
                    const QString& folder, const QString& basicUser, const QString& basicPassword,
                    QString& logFile, QString& error);

// --- evidence from the installation's log --------------------------------------------------------

QStringList requestPaths(const QList<QJsonObject>& log);
// What breaks the rule that every request came from `peer` over a connection of its own (one
// line per request that breaks it); empty when every request keeps it.
QStringList connectionProblems(const QList<QJsonObject>& log, const QString& peer);
// Each request the installation saw, with its peer: what a reader of the test's output checks.
void reportRequests(const char* installation, const QList<QJsonObject>& log);
void report(const char* what, int count);

// The lines of a text file that contain needle.
int countLinesContaining(const QString& path, const QString& needle);
QString readText(const QString& path);

}  // namespace quillmar::netns
