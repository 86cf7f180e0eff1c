// Watches the Linux connectivity implementation while it changes the network around itself; run
// in a network namespace of its own. Usage: quillmar_connectivity_probe TIMEOUT_MS COMMAND...
//
// Prints "initial <kind>" with the first answer, then runs the first shell command; each time GIO
// reports a change (whether or not the kind changed) it runs the next command, and it prints
// "changed <kind>" for every connectivityChanged. It ends with status 0 at the first
// connectivityChanged after the last command ran, with status 3 when TIMEOUT_MS pass first.

#include <gio/gio.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>

#include "platform/connectivity.h"

namespace {

using quillmar::ConnectionKind;

QByteArray nameOf(ConnectionKind kind) {
    return kind == ConnectionKind::None ? "none" : kind == ConnectionKind::Other ? "other" : "?";
}

void print(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Steps {
    QStringList commands;
    qsizetype next = 0;

    bool done() const { return next >= commands.size(); }
    void runNext() {
        if (!done()) {
            QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), commands[next++]});
        }
    }
};

void onGioChange(GNetworkMonitor* /*monitor*/, gboolean /*available*/, gpointer steps) {
    static_cast<Steps*>(steps)->runNext();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        print("usage: quillmar_connectivity_probe TIMEOUT_MS COMMAND...");
        return 2;
    }
    const int timeoutMs = arguments[1].toInt();
    Steps steps{arguments.mid(2)};

    auto connectivity = quillmar::createConnectivity();
    QObject::connect(connectivity.get(), &quillmar::Connectivity::connectivityChanged,
                     [&](ConnectionKind kind) {
                         print("changed " + nameOf(kind));
                         if (steps.done()) {
                             QCoreApplication::exit(0);
                         }
                     });
    // Connected after the connectivity's own handler, so a step starts once both have seen the
    // change before it.
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(onGioChange),
                     &steps);
    connectivity->checkConnectivity([](quillmar::Result<ConnectionKind> kind) {
        print("initial " + (kind.ok() ? nameOf(*kind) : QByteArray("error")));
    });
    steps.runNext();
    QTimer::singleShot(timeoutMs, [] {
        print("timeout");
        QCoreApplication::exit(3);
    });
    return app.exec();
}
