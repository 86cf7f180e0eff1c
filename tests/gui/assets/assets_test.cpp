// The client's assets as the program meets them: registered resources, the app icon's bitmaps
// true to its SVG, an ICO that Qt's reader takes apart, the bundled font as "mono" and the change
// log as UTF-8 text. The SVGs stay in the source tree (the client renders none): they are read
// from there.

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <algorithm>
#include <cstdlib>

#include "quillmar/build_config.h"
#include "ui/app_assets.h"

namespace quillmar::ui {

using namespace Qt::StringLiterals;
namespace {

const QString kLogOutSvg = QStringLiteral(QUILLMAR_SOURCE_DIR "/assets/log-out.svg");
const QString kDownloadSvg = QStringLiteral(QUILLMAR_SOURCE_DIR "/assets/download.svg");
const QString kAppIconSvg = QStringLiteral(QUILLMAR_SOURCE_DIR "/assets/quillmar.svg");

QStringList allAssets() {
    QStringList paths = {kChangeLogAsset, kRecordingIcon, kMonoFontAsset};
    for (const int side : kAppIconSides) {
        paths.append(appIconPng(side));
    }
    return paths;
}

QImage renderSvg(const QString& path, int size) {
    QSvgRenderer svg(path);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

double coveredFraction(const QImage& image) {
    qsizetype covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return double(covered) / double(image.width() * image.height());
}

bool hasColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

// Runs first in declaration order, and CTest runs each case in a process of its own: the
// resources must be there before the program calls initAssets(), as Qt's object-library
// resources promise.
TEST(AppAssets, resourcesAreRegisteredWithoutAnInitCallAndAfterRepeatedOnes) {
    const QStringList paths = allAssets();
    for (const QString& path : paths) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    initAssets();
    initAssets();
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_GT(file.size(), 100) << path.toStdString();
    }
}

// The glyphs are tinted by the screens, so each must be one colour throughout (every pixel
// drawn keeps only its coverage), fill its 24 x 24 box without being a solid block.
TEST(AppAssets, glyphsAreSingleColour24PixelSvgs) {
    for (const QString& path : {kLogOutSvg, kDownloadSvg}) {
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer svg(path);
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 24, 24));
        const QImage image = renderSvg(path, 96);
        const double covered = coveredFraction(image);
        EXPECT_GT(covered, 0.08);
        EXPECT_LT(covered, 0.5);
        QRgb first = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0) {
                    continue;
                }
                if (first == 0) {
                    first = pixel | 0xFF000000u;
                }
                ASSERT_EQ(pixel | 0xFF000000u, first) << "at " << x << "," << y;
            }
        }
    }
}

TEST(AppAssets, appIconIsSlateSquareWithGreenAndWhiteMark) {
    QSvgRenderer svg(kAppIconSvg);
    ASSERT_TRUE(svg.isValid());
    const QImage image = renderSvg(kAppIconSvg, 48);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners are rounded off";
    EXPECT_EQ(qAlpha(image.pixel(47, 47)), 0);
    EXPECT_EQ(image.pixel(3, 24), 0xFF2B3A55u);
    EXPECT_TRUE(hasColour(image, 0xFF4CAF50u));
    EXPECT_TRUE(hasColour(image, 0xFFFFFFFFu));
}

// The PNGs are rendered from the SVG by assets/tools/regenerate; an SVG edited without
// regenerating, or a size left out, shows here.
TEST(AppAssets, appIconPngsMatchTheirSvgAtEverySize) {
    for (const int side : kAppIconSides) {
        SCOPED_TRACE(side);
        const QImage png = QImage(appIconPng(side)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(png.size(), QSize(side, side));
        const QImage svg = renderSvg(kAppIconSvg, side);
        qsizetype differing = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb a = png.pixel(x, y);
                const QRgb b = svg.pixel(x, y);
                const int worst =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differing += worst > 8 ? 1 : 0;
            }
        }
        EXPECT_LE(differing, side * side / 100);
    }
}

// Each size is the PNG drawn at that size, not another one scaled.
TEST(AppAssets, applicationIconOffersEveryWindowSize) {
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : kAppIconSides) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        const QImage drawn =
            icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(drawn, QImage(appIconPng(side)).convertToFormat(QImage::Format_ARGB32));
    }
    const QImage small =
        icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(small.pixel(8, 1)), 255) << "the square reaches the edge";
}

TEST(AppAssets, recordingIcoHoldsRedDotsAt16And32Pixels) {
    QImageReader reader(kRecordingIcon, "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    ASSERT_EQ(reader.imageCount(), 2);
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(image.width(), image.height());
        const int side = image.width();
        sides.append(side);
        SCOPED_TRACE(side);
        const QRgb centre = image.pixel(side / 2, side / 2);
        EXPECT_EQ(qAlpha(centre), 255);
        EXPECT_GT(qRed(centre), 200);
        EXPECT_LT(qGreen(centre), 90);
        EXPECT_LT(qBlue(centre), 90);
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        }
    }
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(sides, QList<int>({16, 32}));
    const QList<QSize> iconSizes = QIcon(kRecordingIcon).availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
    EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
}

// With no system fonts (see CMakeLists.txt) only the bundled font can pass.
TEST(AppAssets, monoResolvesToTheBundledFixedPitchFont) {
    ASSERT_TRUE(registerMonoFont());
    ASSERT_TRUE(registerMonoFont()) << "a second call keeps working";
    const QFont mono(kMonoFamily);
    const QFontInfo info(mono);
    EXPECT_TRUE(info.fixedPitch());
    EXPECT_EQ(info.family(), u"DejaVu Sans Mono");
    EXPECT_TRUE(QFont::substitutes(kMonoFamily).contains(u"DejaVu Sans Mono", Qt::CaseInsensitive));
    const QFontMetrics metrics(mono);
    EXPECT_GT(metrics.horizontalAdvance(u'i'), 0);
    EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
    EXPECT_EQ(metrics.horizontalAdvance(u'ş'), metrics.horizontalAdvance(u'W'))
        << "Turkish letters come from the same font";
}

// Version headings are lines of their own, "v" and three numbers, newest first; the newest is
// the version this build calls itself.
TEST(AppAssets, changeLogIsNarrowUtf8TextNewestVersionFirst) {
    const QString text = readChangeLog();
    ASSERT_FALSE(text.isEmpty());
    const QStringList lines = text.split(u'\n');
    static const QRegularExpression heading(QStringLiteral("^v(\\d+\\.\\d+\\.\\d+)$"));
    QList<QVersionNumber> versions;
    for (const QString& line : lines) {
        // Shown unwrapped in the 14 px monospaced font (8.4 px a character) in a 410 px window,
        // less 20 px of margins and a scroll bar: 44 characters still fit.
        EXPECT_LE(line.size(), 44) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\t')) << line.toStdString();
        const QRegularExpressionMatch match = heading.match(line);
        if (match.hasMatch()) {
            versions.append(QVersionNumber::fromString(match.captured(1)));
        }
    }
    ASSERT_GE(versions.size(), 2);
    EXPECT_EQ(u'v' + versions.first().toString(), QString::fromUtf8(build::kVersionText));
    EXPECT_EQ(versions.first(), QVersionNumber(1, 0, 3));
    for (qsizetype i = 1; i < versions.size(); ++i) {
        EXPECT_LT(versions[i], versions[i - 1]) << versions[i].toString().toStdString();
    }
}

TEST(AppAssets, utf8FileReadsValidTextOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray bytes;  // empty: no file at all
        QString expected;
    };
    const Case cases[] = {
        {"turkish text",
         QByteArray("Ay\xC5\x9F"
                    "e \xC4\xB0stanbul\n"),
         u"Ayşe İstanbul\n"_s},
        {"byte order mark dropped", QByteArray("\xEF\xBB\xBFv1\n"), u"v1\n"_s},
        {"lone continuation byte", QByteArray("ok \x80 no"), QString()},
        {"cut-off sequence at the end", QByteArray("ok \xC5"), QString()},
        {"overlong encoding", QByteArray("\xC0\xAF"), QString()},
        {"missing file", QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (!c.bytes.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        EXPECT_EQ(readUtf8File(path), c.expected);
    }
}

}  // namespace
}  // namespace quillmar::ui
