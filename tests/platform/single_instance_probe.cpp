// One copy of the client as far as the single-instance rule goes. Usage:
// quillmar_single_instance_probe KEY URL [LIFETIME_MS [START_AT_MS [WINDOW_MS]]]
//
// Waits until START_AT_MS (milliseconds since the epoch, so that copies started together claim at
// the same moment; 0 for at once), then claims with KEY and URL, giving a slow running copy
// WINDOW_MS (default: the client's window), and prints the role ("primary", "forwarded",
// "undelivered", "failed"). A forwarded copy ends with status 0, an undelivered or failed one
// with 1. The primary holds the lock file KEY.held, as the client holds its box's lock, and the
// others take a held lock for a running copy. It prints "url <url>" for each received URL and
// "activate" for each activation request, and ends after LIFETIME_MS (default 30 s) or when
// signalled.
//
// Without the rule, as another user's program would act (run under another uid by the tests):
// quillmar_single_instance_probe --listen SOCKET_PATH
//   listens at SOCKET_PATH, open to everyone, prints "listening", then "url <line>" for each line
//   it acknowledges as a running copy would; ends after 30 s.
// quillmar_single_instance_probe --send SOCKET_PATH URL
//   connects to SOCKET_PATH, sends URL as a line and prints "acknowledged", "dropped" (the
//   connection closed unanswered), "silent" (no answer in 20 s) or "unreachable".

#include <QCoreApplication>
#include <QDateTime>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/single_instance.h"
#include "storage/file_lock.h"

namespace {

using namespace Qt::Literals::StringLiterals;

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

constexpr int kWaitMs = 20000;

int listenAt(const QString& path) {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(path)) {
        print(QStringLiteral("cannot listen: ") + server.errorString());
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    print(QStringLiteral("url ") + QString::fromUtf8(socket->readLine()).trimmed());
                    socket->write("\x06", 1);
                }
            });
        }
    });
    print(QStringLiteral("listening"));
    QTimer::singleShot(30000, &server, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

int sendTo(const QString& path, const QString& url) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs)) {
        print(QStringLiteral("unreachable"));
        return 0;
    }
    socket.write(url.toUtf8() + '\n');
    socket.waitForBytesWritten(kWaitMs);
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kWaitMs)) {
        print(QStringLiteral("acknowledged"));
    } else if (socket.state() == QLocalSocket::UnconnectedState) {
        print(QStringLiteral("dropped"));
    } else {
        print(QStringLiteral("silent"));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--listen")) {
        return listenAt(arguments[2]);
    }
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--send")) {
        return sendTo(arguments[2], arguments[3]);
    }
    if (arguments.size() < 3) {
        print(
            QStringLiteral("usage: quillmar_single_instance_probe KEY URL [LIFETIME_MS "
                           "[START_AT_MS]]"));
        return 2;
    }
    if (arguments.size() > 4) {
        const qint64 wait = arguments[4].toLongLong() - QDateTime::currentMSecsSinceEpoch();
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, wait)));
    }
    const std::filesystem::path held = QString(arguments[1] + u".held"_s).toStdString();
    const auto window = arguments.size() > 5 ? std::chrono::milliseconds(arguments[5].toInt())
                                             : quillmar::SingleInstance::kDeliveryWindow;
    quillmar::SingleInstance instance(arguments[1]);
    switch (instance.claim(
        arguments[2], [&held] { return quillmar::FileLock::isHeld(held); }, window)) {
        case quillmar::SingleInstance::Role::Forwarded:
            print(QStringLiteral("forwarded"));
            return 0;
        case quillmar::SingleInstance::Role::Undelivered:
            print(QStringLiteral("undelivered"));
            return 1;
        case quillmar::SingleInstance::Role::Failed:
            print(QStringLiteral("failed"));
            return 1;
        case quillmar::SingleInstance::Role::Primary:
            break;
    }
    const auto lock = quillmar::FileLock::acquire(held);
    if (!lock) {
        print(QStringLiteral("cannot lock: ") + QString::fromStdString(lock.message()));
        return 1;
    }
    print(QStringLiteral("primary"));
    QObject::connect(&instance, &quillmar::SingleInstance::urlReceived,
                     [](const QString& url) { print(QStringLiteral("url ") + url); });
    QObject::connect(&instance, &quillmar::SingleInstance::activationRequested,
                     [] { print(QStringLiteral("activate")); });
    const int lifetimeMs = arguments.size() > 3 ? arguments[3].toInt() : 30000;
    QTimer::singleShot(lifetimeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
