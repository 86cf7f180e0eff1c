#include "ui/widgets/tinted_svg.h"

#include <QCache>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace quillmar::ui {

namespace {

constexpr int kCacheEntries = 64;

QString cacheKey(const QString& path, QSize size, QColor color, qreal devicePixelRatio) {
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(path)
        .arg(size.width())
        .arg(size.height())
        .arg(color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(devicePixelRatio);
}

QRectF fitCentred(QSizeF content, QSizeF box) {
    const QSizeF fitted = content.scaled(box, Qt::KeepAspectRatio);
    return {QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2),
            fitted};
}

QPixmap render(const QString& path, QSize size, QColor color, qreal devicePixelRatio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSizeF content = renderer.viewBoxF().size();
    if (content.isEmpty()) {
        content = renderer.defaultSize();
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, fitCentred(content, pixels));
    // Every drawn pixel takes the colour, scaled by the coverage it has.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Pixmaps live on the UI thread only, as does this cache. It empties when the application object
// goes, as pixmaps must not outlive it.
QCache<QString, QPixmap>& pixmapCache() {
    static QCache<QString, QPixmap> cache = [] {
        qAddPostRoutine([] { pixmapCache().clear(); });
        return QCache<QString, QPixmap>(kCacheEntries);
    }();
    return cache;
}

}  // namespace

QPixmap tintedSvg(const QString& path, QSize size, QColor color, qreal devicePixelRatio) {
    QCache<QString, QPixmap>& cache = pixmapCache();
    const QString key = cacheKey(path, size, color, devicePixelRatio);
    if (const QPixmap* cached = cache.object(key)) {
        return *cached;
    }
    QPixmap pixmap = render(path, size, color, devicePixelRatio);
    if (!pixmap.isNull()) {
        cache.insert(key, new QPixmap(pixmap));
    }
    return pixmap;
}

}  // namespace quillmar::ui
