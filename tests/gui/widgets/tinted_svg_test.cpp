// Tinted SVG icons: the pixmap has the logical size times the ratio and says so, the drawing is
// fitted and centred with its proportions, every drawn pixel carries the tint with the coverage
// the drawing gives it, and a file that is no SVG gives a null pixmap.

#include "ui/widgets/tinted_svg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace quillmar::ui {
namespace {

// Twice as wide as high, in three colours, with soft (translucent and antialiased) parts.
constexpr char kIcon[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"
     width="20" height="10">
  <rect x="1" y="1" width="8" height="8" fill="#ff0000"/>
  <circle cx="15" cy="5" r="3.7" fill="#0000ff" fill-opacity="0.5"/>
  <path d="M9 9 L12 1 L13 9 Z" fill="#00ff00"/>
</svg>)";

// Before each test, kIcon is written into a fresh temporary folder, and `icon` holds its path, so
// every tinted call reads the same bytes as the reference drawing.
class TintedSvgTest : public ::testing::Test {
protected:
    // An ASSERT here stops the test before any file is written if the temporary folder could not
    // be made.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        icon = write(QStringLiteral("icon.svg"), QByteArray(kIcon));
    }

    // The QFile closes when it goes out of scope, so the bytes are on disk by the time the path is
    // returned and read.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The untinted drawing's alpha, drawn into the band the fitted 2:1 picture takes.
    QImage coverage(QSize pixels) const {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The viewBox is 20x10, so the picture fills the width and half the height: at 48x48
        // pixels the band is 24 high and starts at row 12.
        const qreal bandHeight = pixels.width() / 2.0;
        QSvgRenderer(icon).render(
            &painter, QRectF(0, (pixels.height() - bandHeight) / 2, pixels.width(), bandHeight));
        return image;
    }

    // QTemporaryDir removes the folder and the files in it when the fixture is destroyed.
    QTemporaryDir folder;
    QString icon;
};

struct TintCase {
    qreal ratio;
    QRgb tint;
};

TEST_F(TintedSvgTest, everyDrawnPixelHasTheTintWithItsCoverage) {
    const QSize logical(24, 24);
    // Ratios 1, 2 and 1.5, with a half-transparent tint: at full coverage its expected alpha is
    // (255 * 128 + 127) / 255 = 128.
    for (const TintCase tintCase : {TintCase{1, 0xFF1976D2}, TintCase{2, 0xFF1976D2},
                                    TintCase{1.5, 0xFFFFFFFF}, TintCase{2, 0x80E53935}}) {
        SCOPED_TRACE(::testing::Message()
                     << "ratio " << tintCase.ratio << " tint " << std::hex << tintCase.tint);
        const QColor tint = QColor::fromRgba(tintCase.tint);
        const QPixmap pixmap = tintedSvg(icon, logical, tint, tintCase.ratio);
        ASSERT_FALSE(pixmap.isNull());
        // For example, 24 logical at ratio 1.5 gives 36x36 pixels.
        const QSize pixels = (QSizeF(logical) * tintCase.ratio).toSize();
        EXPECT_EQ(pixmap.size(), pixels);
        EXPECT_EQ(pixmap.devicePixelRatio(), tintCase.ratio);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(logical));

        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage expected = coverage(pixels);
        int drawn = 0;
        int partial = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const int cover = qAlpha(expected.pixel(x, y));
                // The expected pixel is the tint colour with alpha equal to coverage times the
                // tint's alpha, rounded to nearest by the +127, then premultiplied.
                const QRgb want = qPremultiply(qRgba(tint.red(), tint.green(), tint.blue(),
                                                     (cover * tint.alpha() + 127) / 255));
                const QRgb got = image.pixel(x, y);
                // Two levels per channel absorb the rounding differences between the tinting path
                // and this reference render.
                ASSERT_LE(std::abs(qAlpha(got) - qAlpha(want)), 2) << x << "," << y;
                ASSERT_LE(std::abs(qRed(got) - qRed(want)), 2) << x << "," << y;
                ASSERT_LE(std::abs(qGreen(got) - qGreen(want)), 2) << x << "," << y;
                ASSERT_LE(std::abs(qBlue(got) - qBlue(want)), 2) << x << "," << y;
                drawn += cover > 0;
                partial += cover > 0 && cover < 255;
            }
        }
        // The band covers half the image, so more than a fifth drawn shows the picture was not
        // shrunk further.
        EXPECT_GT(drawn, pixels.width() * pixels.height() / 5);
        EXPECT_GT(partial, 0) << "soft edges keep their partial coverage";
        // Fitted 2:1 into a square: the top and bottom quarters stay empty.
        for (int x = 0; x < pixels.width(); ++x) {
            // Row 0 and the last row lie in the empty quarters: at 24x24 and ratio 1 the band
            // covers rows 6 to 17.
            ASSERT_EQ(qAlpha(image.pixel(x, 0)), 0);
            ASSERT_EQ(qAlpha(image.pixel(x, pixels.height() - 1)), 0);
        }
    }
}

// The same cache key means the same pixmap data comes back; a change of tint, ratio or size each
// gives a new key.
TEST_F(TintedSvgTest, sameRequestComesFromTheCache) {
    const QPixmap first = tintedSvg(icon, {16, 16}, Qt::black, 2);
    const QPixmap again = tintedSvg(icon, {16, 16}, Qt::black, 2);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_NE(tintedSvg(icon, {16, 16}, Qt::red, 2).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedSvg(icon, {16, 16}, Qt::black, 1).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedSvg(icon, {20, 16}, Qt::black, 2).cacheKey(), first.cacheKey());
}

// Three kinds of bad input: a real PNG file, a text file named .svg, and a path with no file
// behind it.
TEST_F(TintedSvgTest, fileThatIsNoSvgGivesANullPixmap) {
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::red);
    const QString pngPath = folder.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(png.save(pngPath));
    EXPECT_TRUE(tintedSvg(pngPath, {16, 16}, Qt::black, 1).isNull());
    EXPECT_TRUE(
        tintedSvg(write(QStringLiteral("text.svg"), "not a drawing"), {16, 16}, Qt::black, 1)
            .isNull());
    EXPECT_TRUE(
        tintedSvg(folder.filePath(QStringLiteral("missing.svg")), {16, 16}, Qt::black, 1).isNull());
}

}  // namespace
}  // namespace quillmar::ui
