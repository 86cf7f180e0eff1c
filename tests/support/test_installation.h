#pragma once
// Runs tools/test-installation, a real HTTPS installation on 127.0.0.1, for the length of a test.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quillmar {

class TestInstallation {
public:
    // Starts the server with config (see tools/test-installation for its members; empty takes
    // the defaults) and waits until it is ready. Null when it does not start.
    static std::unique_ptr<TestInstallation> start(const QJsonObject& config = {});
    // The same with further command-line options, such as --cert-name NAME or --cert-expired.
    static std::unique_ptr<TestInstallation> start(const QJsonObject& config,
                                                   const QStringList& options);
    // start(config), with this process's client configuration pointed at the server
    // (applyClientEnvironment): what a suite sharing one installation begins with.
    static std::unique_ptr<TestInstallation> startForClient(const QJsonObject& config = {});
    ~TestInstallation();  // kills the process
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    QString host() const;  // "127.0.0.1:PORT": what a user types as the site
    int port() const { return port_; }
    int probePort() const { return probePort_; }
    QString caFile() const { return caFile_; }
    QString dir() const { return dir_; }  // holds log.jsonl and received/

    // Replaces the whole configuration (PUT /_control/config); fails the current test on error.
    void setConfig(const QJsonObject& config);
    // Closes (connections refused) or reopens the probe port.
    void setProbeOpen(bool open);

    QList<QJsonObject> log() const;  // the complete log.jsonl lines so far
    // Waits, running the event loop, until the log holds at least n lines.
    bool waitForLogCount(int n, int timeoutMs);

    // Points this process's client configuration (probe address, CA file, download host) here,
    // with nobody signed in and the operating system's network present.
    void applyClientEnvironment();
    // The same as environment variables, for starting the client as a process.
    QProcessEnvironment clientEnvironment() const;

private:
    TestInstallation() = default;
    bool launch(const QJsonObject& config, const QStringList& options);
    bool control(const char* path, const QJsonObject& body);

    QTemporaryDir temporary_;
    QProcess process_;
    int port_ = 0;
    int probePort_ = 0;
    QString caFile_;
    QString dir_;
};

}  // namespace quillmar
