#include "net/version_check.h"

#include <QRegularExpression>

#include "net/mget.h"
#include "net/net_config.h"

namespace quillmar {
namespace {

// The whole match is `_` + `v` + at least five characters + `"`.
constexpr qsizetype kMinimumMatchLength = 7;

Result<std::optional<QString>> remoteVersionOf(const Result<HttpResponse>& response) {
    if (!response) {
        return response.error();
    }
    if (response->status != 200) {
        return std::optional<QString>();
    }
    const Result<QString> version = readRemoteVersion(response->text);
    if (!version) {
        return version.error();
    }
    return std::optional<QString>(version.value());
}

}  // namespace

QString downloadPageUrl() {
    return QStringLiteral("https://") + netConfig().downloadHost +
           QStringLiteral("/download/quillmar/");
}

Result<QString> readRemoteVersion(const QString& page) {
    // Lazy, case-sensitive, and no line break (as JavaScript-style "." excludes) inside.
    static const QRegularExpression kPattern(QStringLiteral("_v([^\\n\\r\\x{2028}\\x{2029}]*?)\""));
    const QRegularExpressionMatch match = kPattern.match(page);
    if (!match.hasMatch()) {
        return makeError("İndirme sayfasında sürüm bulunamadı.");
    }
    const QString whole = match.captured(0);
    if (whole.size() < kMinimumMatchLength) {
        return makeError("İndirme sayfasındaki sürüm metni çok kısa: " + whole.toStdString());
    }
    return whole.mid(1, 6);
}

QFuture<Result<std::optional<QString>>> getRemoteAppVersion() {
    return mget(downloadPageUrl(), kMaxDownloadPageBytes).then(&remoteVersionOf);
}

}  // namespace quillmar
