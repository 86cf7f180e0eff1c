#pragma once
// What the end-to-end tests read from the HTTPS test installation: the account they sign in with,
// the client's request paths, the requests in the installation's log with their form fields, and
// the pictures it received.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include "test_installation.h"

namespace quillmar::e2e {

// The installation's default user.
inline const QString kUser = QStringLiteral("ayse");
inline const QString kPassword = QStringLiteral("gizli parola");

inline const QString kCheckUserPath = QStringLiteral("/api/quillmar/checkUser");
inline const QString kUploadPath = QStringLiteral("/api/quillmar/addScreenShot");
inline const QString kDownloadPath = QStringLiteral("/download/quillmar/");

// `config` with the download page offering the client's own version: no update prompt.
QJsonObject withoutUpdate(QJsonObject config = {});

QList<QJsonObject> requestsTo(const TestInstallation& installation, const QString& path);
qsizetype countRequests(const TestInstallation& installation, const QString& path);

// The number of requests to `path` once none has come for `quietMs`, waiting at most `timeoutMs`
// (-1 when they never settled): what a client whose tracking stopped has sent in the end, the
// cycles that were still in flight at the stop included.
qsizetype settledCount(const TestInstallation& installation, const QString& path, int quietMs,
                       int timeoutMs);

// Form fields in their order; long values are logged as "[N bytes, sha256 ...]".
QList<QStringList> formOf(const QJsonObject& line);
QStringList formKeys(const QJsonObject& line);
QString formValue(const QJsonObject& line, const QString& key);

// Seconds from one logged request to a later one.
double secondsBetween(const QJsonObject& earlier, const QJsonObject& later);

struct ReceivedImage {
    QByteArray format;
    QSize size;
    QString path;
};

// The image of upload number `sequence` (1-based) as the installation stored it.
std::optional<ReceivedImage> receivedImage(const TestInstallation& installation, int sequence);

}  // namespace quillmar::e2e
