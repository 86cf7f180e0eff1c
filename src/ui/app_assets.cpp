#include "ui/app_assets.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringDecoder>

#include "asset_resources.h"

namespace quillmar::ui {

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

QString appIconPng(int side) {
    return QStringLiteral(":/assets/quillmar-%1.png").arg(side);
}

QIcon applicationIcon() {
    // Pixmaps rather than the SVG: QIcon would need Qt's SVG icon engine for that, and the client
    // does without Qt's SVG module altogether.
    QIcon icon;
    for (const int side : kAppIconSides) {
        icon.addFile(appIconPng(side), QSize(side, side));
    }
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
