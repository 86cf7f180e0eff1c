#include "platform/qt_url_opener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace quillmar {

bool QtUrlOpener::canOpen(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    if (url.isLocalFile()) {
        return QFileInfo::exists(url.toLocalFile());
    }
    const QString scheme = url.scheme();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool QtUrlOpener::open(const QUrl& url) {
    return canOpen(url) && QDesktopServices::openUrl(url);
}

std::unique_ptr<UrlOpener> createUrlOpener() {
    return std::make_unique<QtUrlOpener>();
}

}  // namespace quillmar
