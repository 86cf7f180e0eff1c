#include "ui/app_assets.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringDecoder>
#include <QSvgRenderer>

#include "asset_resources.h"

namespace quillmar::ui {
namespace {

QPixmap renderSquare(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace

void initAssets() {
    initQuillmarAssetResources();
}

bool registerMonoFont() {
    // Empty until the font is in, so a call made too early (no QGuiApplication) can be repeated.
    static QString loadedFamily;
    if (loadedFamily.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(kMonoFontAsset);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            return false;
        }
        loadedFamily = families.first();
        QFont::insertSubstitution(kMonoFamily, loadedFamily);
    }
    return QFontInfo(QFont(kMonoFamily)).fixedPitch();
}

QIcon applicationIcon() {
    // Rendered here rather than handed to QIcon as an SVG file: that path needs Qt's SVG icon
    // engine plugin, which a deployed client may lack.
    QIcon icon;
    QSvgRenderer svg(kAppIconSvg);
    if (svg.isValid()) {
        for (const int size : {16, 24, 32, 48, 64, 128}) {
            icon.addPixmap(renderSquare(svg, size));
        }
    }
    icon.addFile(kAppIconPng);
    return icon;
}

QString readChangeLog() {
    return readUtf8File(kChangeLogAsset);
}

QString readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Stateless: a sequence cut off at the end counts as an error instead of waiting for more.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(file.readAll());
    if (decode.hasError()) {
        return {};
    }
    return text;
}

}  // namespace quillmar::ui
