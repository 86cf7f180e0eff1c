#include "test_installation.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "net/net_config.h"
#include "net/reachability.h"

namespace quillmar {
namespace {

// Generous: key generation and start-up on a loaded machine.
constexpr int kStartTimeoutMs = 30'000;
constexpr int kControlTimeoutSeconds = 30;

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

std::unique_ptr<TestInstallation> TestInstallation::start(const QJsonObject& config) {
    return start(config, {});
}

std::unique_ptr<TestInstallation> TestInstallation::start(const QJsonObject& config,
                                                          const QStringList& options) {
    std::unique_ptr<TestInstallation> installation(new TestInstallation);
    if (!installation->launch(config, options)) {
        ADD_FAILURE() << "test-installation did not start: "
                      << installation->process_.readAllStandardError().toStdString();
        return nullptr;
    }
    return installation;
}

std::unique_ptr<TestInstallation> TestInstallation::startForClient(const QJsonObject& config) {
    std::unique_ptr<TestInstallation> installation = start(config);
    if (installation) {
        installation->applyClientEnvironment();
    }
    return installation;
}

bool TestInstallation::launch(const QJsonObject& config, const QStringList& options) {
    if (!temporary_.isValid()) {
        return false;
    }
    const QString configPath = temporary_.filePath(QStringLiteral("config.json"));
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(compactJson(config)) < 0) {
        return false;
    }
    configFile.close();
    process_.start(
        QStringLiteral(QUILLMAR_TEST_INSTALLATION_BIN),
        QStringList{QStringLiteral("--dir"), temporary_.filePath(QStringLiteral("server")),
                    QStringLiteral("--config"), configPath} +
            options);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        process_.waitForReadyRead(100);
    }
    const QJsonObject ready = QJsonDocument::fromJson(process_.readLine()).object();
    port_ = ready.value(QStringLiteral("port")).toInt();
    probePort_ = ready.value(QStringLiteral("probePort")).toInt();
    caFile_ = ready.value(QStringLiteral("caFile")).toString();
    dir_ = ready.value(QStringLiteral("dir")).toString();
    return port_ > 0 && probePort_ > 0;
}

TestInstallation::~TestInstallation() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5'000);
    }
}

QString TestInstallation::host() const {
    return QStringLiteral("127.0.0.1:") + QString::number(port_);
}

bool TestInstallation::control(const char* path, const QJsonObject& body) {
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path(caFile_.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(kControlTimeoutSeconds, 0);
    const QByteArray text = compactJson(body);
    const httplib::Result result = client.Put(path, text.toStdString(), "application/json");
    return result && result->status == 200;
}

void TestInstallation::setConfig(const QJsonObject& config) {
    EXPECT_TRUE(control("/_control/config", config)) << "PUT /_control/config failed";
}

void TestInstallation::setProbeOpen(bool open) {
    EXPECT_TRUE(control("/_control/probe", QJsonObject{{QStringLiteral("open"), open}}))
        << "PUT /_control/probe failed";
}

QList<QJsonObject> TestInstallation::log() const {
    QFile file(dir_ + QStringLiteral("/log.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QJsonObject> lines;
    const QByteArray text = file.readAll();
    // A line still being written has no newline yet and is left for the next read.
    const QList<QByteArray> parts = text.split('\n');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        lines.append(QJsonDocument::fromJson(parts[i]).object());
    }
    return lines;
}

bool TestInstallation::waitForLogCount(int n, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (log().size() < n) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

void TestInstallation::applyClientEnvironment() {
    // Starts from the defaults, so deadlines shortened by an earlier test do not carry over.
    NetConfig config = netConfigFromEnvironment(QProcessEnvironment::systemEnvironment());
    config.probeHost = QStringLiteral("127.0.0.1");
    config.probePort = static_cast<quint16>(probePort_);
    config.caFile = caFile_;
    config.downloadHost = host();
    setNetConfig(config);
    // Nobody is signed in to this installation yet, and the network is there.
    setSignedInSite(QString());
    setNetworkPresent(true);
}

QProcessEnvironment TestInstallation::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMAR_PROBE_ADDRESS"),
                       QStringLiteral("127.0.0.1:") + QString::number(probePort_));
    environment.insert(QStringLiteral("QUILLMAR_CA_FILE"), caFile_);
    environment.insert(QStringLiteral("QUILLMAR_DOWNLOAD_HOST"), host());
    return environment;
}

}  // namespace quillmar
