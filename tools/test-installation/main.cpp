// test-installation: a real HTTPS installation for tests and trials, on 127.0.0.1 unless --host
// names another address.
//
//   test-installation [--host ADDR] [--port N] [--probe-port N] [--dir DIR] [--config FILE]
//                     [--cert FILE --key FILE | [--cert-name NAME] [--cert-expired]]
//
// When ready it prints one JSON line {"host","port","probePort","dir","caFile"} to stdout. It
// serves until SIGINT or SIGTERM, or until the process that started it ends.

#include <arpa/inet.h>
#include <sys/prctl.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "certificates.h"
#include "installation_config.h"
#include "installation_server.h"
#include "probe_listener.h"

namespace {

using quillmar::testinstallation::CertificateFiles;
using quillmar::testinstallation::InstallationConfig;

const char* const kUsage =
    "usage: test-installation [--host ADDR] [--port N] [--probe-port N] [--dir DIR]\n"
    "                         [--config FILE]\n"
    "                         [--cert FILE --key FILE | [--cert-name NAME] [--cert-expired]]\n"
    "  --host ADDR  the IPv4 or IPv6 address both listeners bind (default 127.0.0.1;\n"
    "               0.0.0.0 or :: for every address)\n";

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    int probePort = 0;
    std::string dir;
    std::string configFile;
    std::string certFile;
    std::string keyFile;
    quillmar::testinstallation::CertificateOptions made;
};

// Names are refused: the listeners bind exactly the address a test gave.
bool isAddressLiteral(const std::string& host) {
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The made certificate names 127.0.0.1 anyway, and no client connects to a wildcard address.
bool isWildcardOrDefault(const std::string& host) {
    return host == "127.0.0.1" || host == "0.0.0.0" || host == "::";
}

std::optional<Options> parseOptions(int argc, char** argv) try {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--cert-expired") {
            options.made.expired = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (name == "--host") {
            options.host = value;
        } else if (name == "--port") {
            options.port = std::stoi(value);
        } else if (name == "--probe-port") {
            options.probePort = std::stoi(value);
        } else if (name == "--dir") {
            options.dir = value;
        } else if (name == "--config") {
            options.configFile = value;
        } else if (name == "--cert") {
            options.certFile = value;
        } else if (name == "--key") {
            options.keyFile = value;
        } else if (name == "--cert-name") {
            options.made.otherName = value;
        } else {
            return std::nullopt;
        }
    }
    const bool madeDifferently = !options.made.otherName.empty() || options.made.expired;
    if (options.certFile.empty() != options.keyFile.empty() ||
        (!options.certFile.empty() && madeDifferently) || !isAddressLiteral(options.host)) {
        return std::nullopt;
    }
    if (!isWildcardOrDefault(options.host)) {
        options.made.address = options.host;
    }
    return options;
} catch (const std::exception&) {
    return std::nullopt;  // a port that is not a number
}

std::optional<InstallationConfig> loadConfig(const std::string& path) {
    QByteArray text;
    if (!path.empty()) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            std::cerr << "cannot read " << path << '\n';
            return std::nullopt;
        }
        text = file.readAll();
    }
    std::string error;
    auto config = quillmar::testinstallation::parseInstallationConfig(text, error);
    if (!config) {
        std::cerr << error << '\n';
    }
    return config;
}

std::optional<std::string> prepareDir(const std::string& requested) {
    if (requested.empty()) {
        QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/test-installation-XXXXXX"));
        if (!temporary.isValid()) {
            return std::nullopt;
        }
        temporary.setAutoRemove(false);
        return temporary.path().toStdString();
    }
    if (!QDir().mkpath(QString::fromStdString(requested))) {
        return std::nullopt;
    }
    return QDir(QString::fromStdString(requested)).absolutePath().toStdString();
}

std::optional<CertificateFiles> certificates(const Options& options, const std::string& dir) {
    if (!options.certFile.empty()) {
        // A given certificate is what the client must trust.
        return CertificateFiles{options.certFile, options.certFile, options.keyFile};
    }
    CertificateFiles files;
    std::string error;
    if (!quillmar::testinstallation::makeCertificates(dir, options.made, files, error)) {
        std::cerr << error << '\n';
        return std::nullopt;
    }
    return files;
}

void printReady(const std::string& host, int port, int probePort, const std::string& dir,
                const std::string& caFile) {
    const QJsonObject ready{{QStringLiteral("host"), QString::fromStdString(host)},
                            {QStringLiteral("port"), port},
                            {QStringLiteral("probePort"), probePort},
                            {QStringLiteral("dir"), QString::fromStdString(dir)},
                            {QStringLiteral("caFile"), QString::fromStdString(caFile)}};
    std::cout << QJsonDocument(ready).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    // A test that dies must not leave its server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    std::optional<InstallationConfig> config = loadConfig(options->configFile);
    const std::optional<std::string> dir = prepareDir(options->dir);
    const std::optional<CertificateFiles> files = dir ? certificates(*options, *dir) : std::nullopt;
    if (!config || !dir || !files) {
        return 1;
    }
    quillmar::testinstallation::ProbeListener probe;
    if (!probe.start(options->host, options->probePort)) {
        std::cerr << "cannot bind the probe port on " << options->host << '\n';
        return 1;
    }
    quillmar::testinstallation::InstallationServer server(*dir, std::move(*config), probe);
    std::string error;
    if (!server.bind(files->serverCert.string(), files->serverKey.string(), options->host,
                     options->port, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    std::thread serving([&] { server.serve(); });
    printReady(options->host, server.port(), probe.port(), *dir, files->caCert.string());
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    serving.join();
    return 0;
}
