// One copy of the client as far as the single-instance rule goes. Usage:
// quillmar_single_instance_probe KEY URL [LIFETIME_MS [START_AT_MS]]
//
// Waits until START_AT_MS (milliseconds since the epoch, so that copies started together claim at
// the same moment), then claims with KEY and URL and prints the role ("primary", "forwarded",
// "failed"). A forwarded copy ends with status 0, a failed one with 1. The primary prints "url
// <url>" for each received URL and "activate" for each activation request, and ends after
// LIFETIME_MS (default 30 s) or when signalled.

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "platform/single_instance.h"

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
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
    quillmar::SingleInstance instance(arguments[1]);
    switch (instance.claim(arguments[2])) {
        case quillmar::SingleInstance::Role::Forwarded:
            print(QStringLiteral("forwarded"));
            return 0;
        case quillmar::SingleInstance::Role::Failed:
            print(QStringLiteral("failed"));
            return 1;
        case quillmar::SingleInstance::Role::Primary:
            print(QStringLiteral("primary"));
            break;
    }
    QObject::connect(&instance, &quillmar::SingleInstance::urlReceived,
                     [](const QString& url) { print(QStringLiteral("url ") + url); });
    QObject::connect(&instance, &quillmar::SingleInstance::activationRequested,
                     [] { print(QStringLiteral("activate")); });
    const int lifetimeMs = arguments.size() > 3 ? arguments[3].toInt() : 30000;
    QTimer::singleShot(lifetimeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
