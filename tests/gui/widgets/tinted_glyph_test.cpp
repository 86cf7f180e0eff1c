// Tinted glyphs: each glyph drawn in code is its SVG in assets/ (held against Qt's SVG renderer,
// which only this test links), drawn at the device pixels of every ratio the client meets, fitted
// and centred with its proportions, and every drawn pixel carries the tint with the coverage the
// drawing gives it.

#include "ui/widgets/tinted_glyph.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSvgRenderer>

namespace quillmar::ui {
namespace {

struct GlyphFile {
    Glyph glyph;
    const char* file;
};

constexpr GlyphFile kGlyphs[] = {
    {Glyph::SignOut, QUILLMAR_SOURCE_DIR "/assets/log-out.svg"},
    {Glyph::Download, QUILLMAR_SOURCE_DIR "/assets/download.svg"},
};

// The untinted SVG's alpha, drawn into the square the fitted glyph takes in `pixels`.
QImage svgCoverage(const char* file, QSize pixels) {
    QSvgRenderer svg(QString::fromUtf8(file));
    EXPECT_TRUE(svg.isValid()) << file;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(pixels.width(), pixels.height());
    svg.render(&painter,
               QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
    return image;
}

struct DrawCase {
    QSize logical;
    qreal ratio;
    QRgb tint;
};

TEST(TintedGlyph, isItsSvgTintedAtEveryRatio) {
    // The sign-out tile's 20 px and the change log's 24 px at each ratio a screen may have, a
    // box wider than high, and tints opaque and translucent.
    const DrawCase cases[] = {
        {{20, 20}, 1, 0xFFF44336},    {{20, 20}, 1.25, 0xFFF44336}, {{20, 20}, 1.5, 0xFFF44336},
        {{20, 20}, 1.75, 0xFFF44336}, {{20, 20}, 2, 0xFFF44336},    {{20, 20}, 3, 0xFFF44336},
        {{24, 24}, 1, 0xFFFFFFFF},    {{24, 24}, 1.25, 0xFFFFFFFF}, {{24, 24}, 2, 0xFFFFFFFF},
        {{30, 20}, 1.5, 0xFF1976D2},  {{24, 24}, 2, 0x80E53935},
    };
    for (const GlyphFile& glyph : kGlyphs) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << glyph.file << " at " << c.logical.width() << "x" << c.logical.height()
                         << " ratio " << c.ratio << " tint " << std::hex << c.tint);
            const QColor tint = QColor::fromRgba(c.tint);
            const QPixmap pixmap = tintedGlyph(glyph.glyph, c.logical, tint, c.ratio);
            const QSize pixels = (QSizeF(c.logical) * c.ratio).toSize();
            ASSERT_EQ(pixmap.size(), pixels) << "drawn at the device pixels, not scaled up";
            EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
            EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(c.logical));

            const QImage image =
                pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage expected = svgCoverage(glyph.file, pixels);
            int drawn = 0;
            int partial = 0;
            int columnsUsed = 0;
            for (int x = 0; x < pixels.width(); ++x) {
                bool used = false;
                for (int y = 0; y < pixels.height(); ++y) {
                    const int cover = qAlpha(expected.pixel(x, y));
                    const QRgb want = qPremultiply(qRgba(tint.red(), tint.green(), tint.blue(),
                                                         (cover * tint.alpha() + 127) / 255));
                    const QRgb got = image.pixel(x, y);
                    ASSERT_LE(std::abs(qAlpha(got) - qAlpha(want)), 1) << x << "," << y;
                    ASSERT_LE(std::abs(qRed(got) - qRed(want)), 1) << x << "," << y;
                    ASSERT_LE(std::abs(qGreen(got) - qGreen(want)), 1) << x << "," << y;
                    ASSERT_LE(std::abs(qBlue(got) - qBlue(want)), 1) << x << "," << y;
                    drawn += cover > 0;
                    partial += cover > 0 && cover < 255;
                    used = used || qAlpha(got) > 0;
                }
                columnsUsed += used;
            }
            EXPECT_GT(drawn, pixels.width() * pixels.height() / 10);
            EXPECT_GT(partial, 0) << "soft edges keep their partial coverage";
            // The glyph keeps its square: a wider box leaves its side bands empty.
            EXPECT_LE(columnsUsed, pixels.height());
        }
    }
}

TEST(TintedGlyph, sameRequestComesFromTheCache) {
    const QPixmap first = tintedGlyph(Glyph::SignOut, {16, 16}, Qt::black, 2);
    const QPixmap again = tintedGlyph(Glyph::SignOut, {16, 16}, Qt::black, 2);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_NE(tintedGlyph(Glyph::Download, {16, 16}, Qt::black, 2).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedGlyph(Glyph::SignOut, {16, 16}, Qt::red, 2).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedGlyph(Glyph::SignOut, {16, 16}, Qt::black, 1).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedGlyph(Glyph::SignOut, {20, 16}, Qt::black, 2).cacheKey(), first.cacheKey());
}

}  // namespace
}  // namespace quillmar::ui
