#pragma once
// A probe executable run as a child process whose standard output is read line by line. The
// process is killed when the object goes, so a failed test leaves nothing running.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

namespace quillmar::testing {

inline constexpr int kProbeWaitMs = 20000;

class ProbeProcess {
public:
    ProbeProcess(
        const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process.setProgram(program);
        process.setProcessEnvironment(environment);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~ProbeProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // The lines printed so far, waiting until there are `count` of them, the process ended or
    // `timeoutMs` passed.
    const QStringList& waitForLines(qsizetype count, int timeoutMs = kProbeWaitMs) {
        const QDeadlineTimer deadline(timeoutMs);
        takeLines();
        while (lines.size() < count && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                takeLines();
                break;
            }
            takeLines();
        }
        return lines;
    }

    // The first line: the probe's answer.
    QString firstLine(int timeoutMs = kProbeWaitMs) {
        waitForLines(1, timeoutMs);
        return lines.isEmpty() ? QString() : lines.first();
    }

    QProcess process;
    QStringList lines;

private:
    void takeLines() {
        while (process.canReadLine()) {
            lines.append(QString::fromUtf8(process.readLine()).chopped(1));
        }
    }
};

}  // namespace quillmar::testing
