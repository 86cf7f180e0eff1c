// scripts/run, run for real by bash in a copy of the tree whose setup, cmake and client are
// stand-ins that record what they were given; the test installation is the real one. The demo is
// followed up to the client's start: what it prints must be enough to sign in, and the printed
// URL commands must reach a client in the same environment.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <functional>

namespace quillmar {

using namespace Qt::StringLiterals;
namespace {

constexpr int kStartTimeoutMs = 60'000;

// Records its arguments and environment in $FAKE_CLIENT_DIR/<name> (written whole, by rename).
// A copy started with a quillmar:// URL ends at once, as a forwarding copy does; the first copy
// waits until $FAKE_CLIENT_DIR/release appears and then ends with status 3.
constexpr char kFakeClient[] = R"(#!/bin/bash
name=main
if [[ ${1:-} == quillmar://* ]]; then name="url-${1#quillmar://}"; fi
{ for a in "$@"; do printf 'ARG=%s\n' "$a"; done; env; } >"$FAKE_CLIENT_DIR/$name.tmp"
mv "$FAKE_CLIENT_DIR/$name.tmp" "$FAKE_CLIENT_DIR/$name"
[[ $name == main ]] || exit 0
for _ in {1..1200}; do
  [[ -e $FAKE_CLIENT_DIR/release ]] && exit 3
  sleep 0.05
done
exit 4
)";

constexpr char kRecordingTool[] = R"(#!/bin/bash
echo "%1 $*" >>"%2"
)";

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

bool writeExecutable(const QString& path, const QByteArray& text) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(text) == text.size() &&
           file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "ARG=..." lines in order under "args", every other "NAME=value" line by name.
struct ClientRecord {
    QStringList args;
    QHash<QString, QString> env;
};

ClientRecord parseRecord(const QString& text) {
    ClientRecord record;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            continue;
        }
        const QString name = line.left(equals);
        if (name == u"ARG") {
            record.args.append(line.mid(equals + 1));
        } else {
            record.env.insert(name, line.mid(equals + 1));
        }
    }
    return record;
}

QString captured(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    return expression.match(text).captured(1);
}

bool canConnect(int port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return socket.waitForConnected(3000);
}

class RunScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        const QString repo = root.filePath(QStringLiteral("repo"));
        ASSERT_TRUE(QDir().mkpath(repo + u"/scripts"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMAR_SOURCE_DIR "/scripts/run"),
                                repo + u"/scripts/run"));
        const QString calls = root.filePath(QStringLiteral("calls"));
        ASSERT_TRUE(writeExecutable(repo + u"/scripts/setup", recordingTool("setup", calls)));
        ASSERT_TRUE(writeExecutable(root.filePath(QStringLiteral("bin/cmake")),
                                    recordingTool("cmake", calls)));
        ASSERT_TRUE(writeExecutable(repo + u"/build/default/src/quillmar", kFakeClient));
        const QString installation =
            repo + u"/build/default/tools/test-installation/test-installation";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installation).path()));
        ASSERT_TRUE(QFile::link(QStringLiteral(QUILLMAR_TEST_INSTALLATION_BIN), installation));
        for (const char* dir : {"records", "tmp", "home", "runtime"}) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromUtf8(dir)));
        }
        QFile cookie(path("home/.Xauthority"));
        ASSERT_TRUE(cookie.open(QIODevice::WriteOnly));
    }

    static QByteArray recordingTool(const char* name, const QString& callsFile) {
        return QByteArray(kRecordingTool).replace("%1", name).replace("%2", callsFile.toUtf8());
    }

    QString path(const char* relative) const { return root.filePath(QString::fromUtf8(relative)); }

    // An environment with an X display and no Wayland, a home with an X cookie and no XAUTHORITY.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path("bin") + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
        env.insert(QStringLiteral("FAKE_CLIENT_DIR"), path("records"));
        for (const char* name :
             {"WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
              "QUILLMAR_CA_FILE", "QUILLMAR_PROBE_ADDRESS", "QUILLMAR_DOWNLOAD_HOST"}) {
            env.remove(QString::fromUtf8(name));
        }
        return env;
    }

    void start(const QStringList& args, const QProcessEnvironment& env) {
        script.setProcessEnvironment(env);
        script.setWorkingDirectory(path("tmp"));  // the script must find its tree by itself
        script.start(QStringLiteral("bash"), QStringList{path("repo/scripts/run")} + args);
        ASSERT_TRUE(script.waitForStarted());
    }

    bool waitForRecord(const QString& name) {
        const QString file = root.filePath(u"records/"_s + name);
        return waitFor([&] { return QFile::exists(file); }, kStartTimeoutMs);
    }

    ClientRecord record(const QString& name) const {
        return parseRecord(readText(root.filePath(u"records/"_s + name)));
    }

    void releaseClient() {
        QFile release(path("records/release"));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }

    bool finish() {
        return waitFor([&] { return script.state() == QProcess::NotRunning; }, kStartTimeoutMs);
    }

    QStringList leftInTmp() const {
        return QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir root;
    QProcess script;
};

QByteArray httpsRequest(const QString& caFile, const QUrl& url, const QByteArray* form) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        reply = network.post(request, *form);
    } else {
        reply = network.get(request);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20'000) || reply->error() != QNetworkReply::NoError) {
        ADD_FAILURE() << url.toString().toStdString() << ": " << reply->errorString().toStdString();
        return {};
    }
    return reply->readAll();
}

TEST_F(RunScript, demoPrintsWhatSignsInAndCleansUpWhenTheClientEnds) {
    start({QStringLiteral("--demo"), QStringLiteral("--extra")}, environment());
    ASSERT_TRUE(waitForRecord(u"main"_s)) << script.readAllStandardError().toStdString();
    const QString printed = QString::fromUtf8(script.readAllStandardOutput());
    const ClientRecord client = record(u"main"_s);

    EXPECT_EQ(readText(path("calls")),
              u"setup \ncmake --preset default\ncmake --build --preset default\n");
    EXPECT_EQ(client.args, QStringList{QStringLiteral("--extra")});
    const QString home = client.env.value(QStringLiteral("HOME"));
    EXPECT_TRUE(home.startsWith(path("tmp") + u"/quillmar-demo.")) << home.toStdString();
    EXPECT_EQ(client.env.value(QStringLiteral("XDG_CONFIG_HOME")), home + u"/.config");
    EXPECT_EQ(client.env.value(QStringLiteral("XDG_DATA_HOME")), home + u"/.local/share");
    EXPECT_TRUE(QFileInfo(home + u"/Documents").isDir());
    EXPECT_EQ(client.env.value(QStringLiteral("XDG_RUNTIME_DIR")), path("runtime"));
    EXPECT_EQ(client.env.value(QStringLiteral("DISPLAY")), u":77");
    EXPECT_EQ(client.env.value(QStringLiteral("XAUTHORITY")), path("home/.Xauthority"));

    // What a person would type, taken from the printed text.
    const QString address = captured(printed, QStringLiteral("^ +Address: +(\\S+)$"));
    const QString user = captured(printed, QStringLiteral("^ +User name: +(.+)$"));
    const QString password = captured(printed, QStringLiteral("^ +Password: +(.+)$"));
    ASSERT_FALSE(address.isEmpty()) << printed.toStdString();
    ASSERT_TRUE(address.startsWith(u"127.0.0.1:"));
    EXPECT_EQ(client.env.value(QStringLiteral("QUILLMAR_DOWNLOAD_HOST")), address);
    const QString caFile = client.env.value(QStringLiteral("QUILLMAR_CA_FILE"));
    ASSERT_TRUE(QFile::exists(caFile)) << caFile.toStdString();

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), user);
    form.addQueryItem(QStringLiteral("password"), password);
    const QByteArray formBody = form.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray signIn =
        httpsRequest(caFile, QUrl(u"https://" + address + u"/api/quillmar/checkUser"), &formBody);
    EXPECT_TRUE(signIn.contains("\"SUCCESS\":\"1\"")) << signIn.toStdString();
    const QByteArray page =
        httpsRequest(caFile, QUrl(u"https://" + address + u"/download/quillmar/"), nullptr);
    EXPECT_TRUE(page.contains("v1.0.4")) << "the update prompt needs a newer version";

    const QString probe = client.env.value(QStringLiteral("QUILLMAR_PROBE_ADDRESS"));
    ASSERT_TRUE(probe.startsWith(u"127.0.0.1:")) << probe.toStdString();
    EXPECT_TRUE(canConnect(probe.section(u':', 1).toInt()));

    for (const QString& command : {u"start"_s, u"stop"_s}) {
        SCOPED_TRACE(command.toStdString());
        const QString line = captured(printed, u"^ +(env .*quillmar://"_s + command + u"\\s*)$");
        ASSERT_FALSE(line.isEmpty()) << printed.toStdString();
        // Another terminal: the client must still meet the running copy's socket folder.
        QProcessEnvironment otherTerminal = environment();
        otherTerminal.insert(QStringLiteral("TMPDIR"), path("records"));
        otherTerminal.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess second;
        second.setProcessEnvironment(otherTerminal);
        second.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
        ASSERT_TRUE(second.waitForFinished(20'000));
        EXPECT_EQ(second.exitCode(), 0);
        const ClientRecord url = record(u"url-"_s + command);
        EXPECT_EQ(url.args, QStringList{u"quillmar://"_s + command});
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XAUTHORITY", "TMPDIR", "XDG_RUNTIME_DIR",
              "QUILLMAR_CA_FILE", "QUILLMAR_PROBE_ADDRESS", "QUILLMAR_DOWNLOAD_HOST"}) {
            EXPECT_EQ(url.env.value(QString::fromUtf8(name)),
                      client.env.value(QString::fromUtf8(name)))
                << name;
        }
    }

    releaseClient();
    ASSERT_TRUE(finish());
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 3) << "the client's status";
    EXPECT_EQ(leftInTmp(), QStringList());
    EXPECT_FALSE(canConnect(address.section(u':', 1).toInt())) << "the installation is stopped";
}

TEST_F(RunScript, demoStoppedByASignalStillCleansUp) {
    start({QStringLiteral("--demo")}, environment());
    ASSERT_TRUE(waitForRecord(u"main"_s)) << script.readAllStandardError().toStdString();
    const QString address = record(u"main"_s).env.value(QStringLiteral("QUILLMAR_DOWNLOAD_HOST"));
    ASSERT_TRUE(canConnect(address.section(u':', 1).toInt()));
    script.terminate();
    releaseClient();  // bash acts on the signal once its child has ended
    ASSERT_TRUE(finish());
    EXPECT_EQ(script.exitCode(), 143);
    EXPECT_EQ(leftInTmp(), QStringList());
    EXPECT_FALSE(canConnect(address.section(u':', 1).toInt()));
}

TEST_F(RunScript, demoReportsAnInstallationThatDoesNotStart) {
    const QString installation =
        path("repo/build/default/tools/test-installation/test-installation");
    ASSERT_TRUE(QFile::remove(installation));
    ASSERT_TRUE(writeExecutable(installation, "#!/bin/bash\necho 'cannot bind' >&2\nexit 2\n"));
    start({QStringLiteral("--demo")}, environment());
    ASSERT_TRUE(finish());
    EXPECT_EQ(script.exitCode(), 1);
    EXPECT_TRUE(script.readAllStandardError().contains("cannot bind"));
    EXPECT_FALSE(QFile::exists(path("records/main"))) << "no client without an installation";
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(RunScript, plainRunStartsTheClientWithItsArgumentsAndOwnHome) {
    releaseClient();  // the client ends as soon as it has recorded
    start({QStringLiteral("a"), QStringLiteral("b c")}, environment());
    ASSERT_TRUE(finish());
    EXPECT_EQ(script.exitCode(), 3);
    EXPECT_EQ(readText(path("calls")),
              u"setup \ncmake --preset default\ncmake --build --preset default\n");
    const ClientRecord client = record(u"main"_s);
    EXPECT_EQ(client.args, (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
    EXPECT_EQ(client.env.value(QStringLiteral("HOME")), path("home"));
    EXPECT_FALSE(client.env.contains(QStringLiteral("QUILLMAR_CA_FILE")));
}

TEST_F(RunScript, withoutAnyDisplayNothingIsBuiltOrStarted) {
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    for (const QStringList& args : {QStringList{QStringLiteral("--demo")}, QStringList{}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        start(args, env);
        ASSERT_TRUE(finish());
        EXPECT_EQ(script.exitCode(), 1);
        EXPECT_TRUE(script.readAllStandardError().contains("DISPLAY"));
        EXPECT_FALSE(QFile::exists(path("calls")));
        EXPECT_FALSE(QFile::exists(path("records/main")));
    }
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    releaseClient();
    start({}, env);
    ASSERT_TRUE(finish());
    EXPECT_EQ(script.exitCode(), 3) << "Wayland alone is a display";
}

}  // namespace
}  // namespace quillmar
