/*
 * Reads what the test installation recorded: log lines picked by request path and counted, a count
 * awaited until it stops changing, form fields taken from a line's "form" array of key/value
 * pairs, time between two lines, and an upload's stored image found through its JSON sidecar. Each
 * helper calls installation.log() anew, so results cover requests up to that call.
 */
#include "installation_log.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace quillmar::e2e {

using namespace Qt::Literals::StringLiterals;

QJsonObject withoutUpdate(QJsonObject config) {
    // Overwrites any version already in `config`; other keys are kept.
    config.insert(u"version"_s, u"v1.0.3"_s);
    return config;
}

QList<QJsonObject> requestsTo(const TestInstallation& installation, const QString& path) {
    QList<QJsonObject> found;
    for (const QJsonObject& line : installation.log()) {
        if (line.value(u"path"_s).toString() == path) {
            found << line;
        }
    }
    return found;
}

qsizetype countRequests(const TestInstallation& installation, const QString& path) {
    return requestsTo(installation, path).size();
}

qsizetype settledCount(const TestInstallation& installation, const QString& path, int quietMs,
                       int timeoutMs) {
    // The quiet window restarts on each change: quietMs 2000, count 3, a fourth request at 1.5 s,
    // nothing after, gives 4 at about 3.5 s.
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype count = countRequests(installation, path);
    QDeadlineTimer quiet(quietMs);
    while (!quiet.hasExpired()) {
        // Checked before each poll, so the deadline wins even when the quiet window has nearly run
        // out.
        if (deadline.hasExpired()) {
            return -1;
        }
        QTest::qWait(100);
        if (const qsizetype now = countRequests(installation, path); now != count) {
            count = now;
            quiet.setRemainingTime(quietMs);
        }
    }
    return count;
}

QList<QStringList> formOf(const QJsonObject& line) {
    QList<QStringList> fields;
    // Each pair is a two-element array; a missing element reads as an empty string.
    for (const QJsonValue& pair : line.value(u"form"_s).toArray()) {
        const QJsonArray keyValue = pair.toArray();
        fields << QStringList{keyValue.at(0).toString(), keyValue.at(1).toString()};
    }
    return fields;
}

QStringList formKeys(const QJsonObject& line) {
    QStringList keys;
    for (const QStringList& field : formOf(line)) {
        keys << field.at(0);
    }
    return keys;
}

// The first field with the key wins; an absent key and an empty value both give an empty string.
QString formValue(const QJsonObject& line, const QString& key) {
    for (const QStringList& field : formOf(line)) {
        if (field.at(0) == key) {
            return field.at(1);
        }
    }
    return {};
}

double secondsBetween(const QJsonObject& earlier, const QJsonObject& later) {
    const auto time = [](const QJsonObject& line) {
        return QDateTime::fromString(line.value(u"time"_s).toString(), Qt::ISODateWithMs);
    };
    return static_cast<double>(time(earlier).msecsTo(time(later))) / 1000.0;
}

std::optional<ReceivedImage> receivedImage(const TestInstallation& installation, int sequence) {
    const QDir received(installation.dir() + u"/received"_s);
    // Sequence 7 matches "000007_*.json".
    const QStringList sidecars =
        received.entryList({u"%1_*.json"_s.arg(sequence, 6, 10, QChar(u'0'))}, QDir::Files);
    // No sidecar or several matches for the number both give no result.
    if (sidecars.size() != 1) {
        return std::nullopt;
    }
    QFile sidecarFile(received.filePath(sidecars.first()));
    if (!sidecarFile.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonObject sidecar = QJsonDocument::fromJson(sidecarFile.readAll()).object();
    const QString file = sidecar.value(u"file"_s).toString();
    if (file.isEmpty()) {
        return std::nullopt;
    }
    QImageReader reader(received.filePath(file));
    // QImageReader only reads the header here; an unreadable file still gives a result, with an
    // empty format and an invalid size.
    return ReceivedImage{reader.format(), reader.size(), reader.fileName()};
}

}  // namespace quillmar::e2e
