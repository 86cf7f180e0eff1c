#pragma once
// Reading the version offered on the vendor download page.

#include <QFuture>
#include <QString>
#include <optional>

#include "common/result.h"

namespace quillmar {

// The download page is a small HTML page; a longer one is not read to its end.
inline constexpr qint64 kMaxDownloadPageBytes = 2 * 1024 * 1024;

// "https://" + the download host + "/download/quillmar/".
QString downloadPageUrl();

// The version named by the first `_v…"` on one line of page: the "v" and the five characters
// after it. Fails when there is no match or the match is shorter than seven characters.
Result<QString> readRemoteVersion(const QString& page);

// Nothing when the page answers with a status other than 200; a failure when the request fails
// or the page names no version.
QFuture<Result<std::optional<QString>>> getRemoteAppVersion();

}  // namespace quillmar
