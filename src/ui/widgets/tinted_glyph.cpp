#include "ui/widgets/tinted_glyph.h"

#include <QCache>
#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>

namespace quillmar::ui {

namespace {

constexpr int kCacheEntries = 64;
// The glyphs' box and pen, in box units, as in their files: stroke-width 2, round caps and joins.
constexpr qreal kGlyphBox = 24;
constexpr qreal kGlyphPenWidth = 2;

// A quarter of a circle of radius 1 around `centre`, from the current point, which lies on it at
// `startDegrees`, turning anticlockwise on screen (the files' arcs all have sweep-flag 0).
void quarterArc(QPainterPath& path, QPointF centre, qreal startDegrees) {
    path.arcTo(QRectF(centre - QPointF(1, 1), QSizeF(2, 2)), startDegrees, 90);
}

QPainterPath polyline(QPointF from, std::initializer_list<QPointF> to) {
    QPainterPath path(from);
    for (const QPointF point : to) {
        path.lineTo(point);
    }
    return path;
}

// One path per <path> element of the file, each stroked on its own as the file draws it.
QList<QPainterPath> glyphStrokes(Glyph glyph) {
    switch (glyph) {
        case Glyph::SignOut: {
            // M14 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1v-3
            QPainterPath door({14, 8});
            door.lineTo(14, 5);
            quarterArc(door, {13, 5}, 0);
            door.lineTo(5, 4);
            quarterArc(door, {5, 5}, 90);
            door.lineTo(4, 19);
            quarterArc(door, {5, 19}, 180);
            door.lineTo(13, 20);
            quarterArc(door, {13, 19}, 270);
            door.lineTo(14, 16);
            return {door, polyline({9, 12}, {{21, 12}}),       // M9 12h12
                    polyline({17, 8}, {{21, 12}, {17, 16}})};  // M17 8l4 4-4 4
        }
        case Glyph::Download: {
            // M4 15v4a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-4
            QPainterPath tray({4, 15});
            tray.lineTo(4, 19);
            quarterArc(tray, {5, 19}, 180);
            tray.lineTo(19, 20);
            quarterArc(tray, {19, 19}, 270);
            tray.lineTo(20, 15);
            return {polyline({12, 3}, {{12, 15}}),            // M12 3v12
                    polyline({7, 10}, {{12, 15}, {17, 10}}),  // M7 10l5 5 5-5
                    tray};
        }
    }
    return {};
}

QString cacheKey(Glyph glyph, QSize size, QColor color, qreal devicePixelRatio) {
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(static_cast<int>(glyph))
        .arg(size.width())
        .arg(size.height())
        .arg(color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(devicePixelRatio);
}

QPixmap render(Glyph glyph, QSize size, QColor color, qreal devicePixelRatio) {
    // Drawn at the device pixels, not scaled up from the logical size, so it stays crisp.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const qreal scale = std::min(pixels.width(), pixels.height()) / kGlyphBox;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((pixels.width() - kGlyphBox * scale) / 2,
                      (pixels.height() - kGlyphBox * scale) / 2);
    painter.scale(scale, scale);
    painter.setPen(QPen(Qt::black, kGlyphPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const QPainterPath& stroke : glyphStrokes(glyph)) {
        painter.drawPath(stroke);
    }
    // Every drawn pixel takes the colour, scaled by the coverage it has.
    painter.resetTransform();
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

QPixmap tintedGlyph(Glyph glyph, QSize size, QColor color, qreal devicePixelRatio) {
    QCache<QString, QPixmap>& cache = pixmapCache();
    const QString key = cacheKey(glyph, size, color, devicePixelRatio);
    if (const QPixmap* cached = cache.object(key)) {
        return *cached;
    }
    QPixmap pixmap = render(glyph, size, color, devicePixelRatio);
    if (!pixmap.isNull()) {
        cache.insert(key, new QPixmap(pixmap));
    }
    return pixmap;
}

}  // namespace quillmar::ui
