#include "imaging/img_compare.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "imaging/image_decoder.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_writer.h"
#include "test_images.h"

namespace quillmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png(const Bytes& px, int w, int h) {
    Bytes out;
    EXPECT_TRUE(pngFromBuffer(px, w, h, out).ok());
    return out;
}

double compared(const Bytes& a, const Bytes& b) {
    Result<double> r = imageCompare(a, b);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? *r : -1;
}

void expectSameBits(double expected, double actual) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
        << expected << " vs " << actual;
}

TEST(ImageCompare, definedValuesForTypicalPairs) {
    const Bytes black = png(testing::filledBgra(50, 40, 0, 0, 0, 255), 50, 40);
    const Bytes white = png(testing::filledBgra(50, 40, 255, 255, 255, 255), 50, 40);
    const Bytes clear = png(testing::filledBgra(50, 40, 0, 0, 0, 0), 50, 40);
    const Bytes red = png(testing::filledBgra(50, 40, 0, 0, 255, 255), 50, 40);
    EXPECT_EQ(0.0, compared(black, black));
    EXPECT_EQ(100.0, compared(black, white));
    EXPECT_EQ(100.0, compared(white, black));
    EXPECT_EQ(0.0, compared(black, clear)) << "alpha is ignored";
    EXPECT_NEAR(100.0 / 3, compared(black, red), 1e-12);
}

TEST(ImageCompare, incomparableInputsGive99) {
    const Bytes base = png(testing::filledBgra(50, 40, 1, 2, 3, 255), 50, 40);
    const Bytes wider = png(testing::filledBgra(51, 40, 1, 2, 3, 255), 51, 40);
    const Bytes taller = png(testing::filledBgra(50, 41, 1, 2, 3, 255), 50, 41);
    const Bytes empty;
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(99.0, compared(base, wider));
    EXPECT_EQ(99.0, compared(base, taller));
    EXPECT_EQ(99.0, compared(empty, base));
    EXPECT_EQ(99.0, compared(text, base));
    EXPECT_EQ(99.0, compared(base, empty));
}

TEST(ImageCompare, damagedDataIsAnError) {
    Bytes good = png(testing::filledBgra(50, 40, 1, 2, 3, 255), 50, 40);
    Bytes cut(good.begin(), good.begin() + 100);
    const Bytes fakeJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    EXPECT_FALSE(imageCompare(cut, good).ok());
    EXPECT_FALSE(imageCompare(good, cut).ok());
    EXPECT_FALSE(imageCompare(fakeJpeg, good).ok());
}

TEST(ImageCompare, onePixelInA1366x768CaptureIsOneOverThePixelCount) {
    Bytes a = testing::filledBgra(1366, 768, 0, 0, 0, 255);
    Bytes b = a;
    const std::size_t at = (static_cast<std::size_t>(500) * 1366 + 700) * 4;
    b[at] = b[at + 1] = b[at + 2] = 255;
    const double d = compared(png(a, 1366, 768), png(b, 1366, 768));
    expectSameBits(100.0 / (1366 * 768), d);
    expectSameBits(compareBgraPlain(packedView(a, 1366, 768), packedView(b, 1366, 768)), d);
}

TEST(ImageCompare, oneChannelChangedEverywhereIsAThird) {
    const Bytes a = testing::randomBgra(321, 123, 1);
    Bytes b = a;
    for (std::size_t i = 1; i < b.size(); i += 4) {
        b[i] = a[i] < 128 ? 255 : 0;
    }
    // Not every change is 255 with random data; use extremes to make each term exactly 1/3.
    Bytes lo = a;
    Bytes hi = a;
    for (std::size_t i = 1; i < lo.size(); i += 4) {
        lo[i] = 0;
        hi[i] = 255;
    }
    EXPECT_NEAR(100.0 / 3, compared(png(lo, 321, 123), png(hi, 321, 123)), 1e-9);
}

TEST(ImageCompare, pngAgainstJpegOfTheSameSizeComparesDecodedPixels) {
    const Bytes px = testing::screenLikeBgra(200, 100, 0);
    Bytes jpeg;
    ASSERT_TRUE(encodeJpeg(packedView(px, 200, 100), jpeg).ok());
    Bytes decoded;
    ASSERT_TRUE(decodeJpeg(jpeg, decoded).ok());
    const double d = compared(png(px, 200, 100), jpeg);
    EXPECT_GT(d, 0.0);
    EXPECT_LT(d, 5.0);
    expectSameBits(compareBgraPlain(packedView(px, 200, 100), packedView(decoded, 200, 100)), d);
}

// Pairs whose per-pixel terms are all nonzero (random) or mostly zero (sparse edits); the random
// pairs of the larger sizes take the column pass, and the tallest one the strips.
TEST(CompareBgra, hasTheSameBitsAsThePlainLoopOnEveryPath) {
    struct Size {
        int w, h;
    };
    std::mt19937 rng(42);
    for (const Size s : {Size{1, 1}, Size{7, 3}, Size{37, 23}, Size{100, 1}, Size{1366, 768},
                         Size{1366, 854}, Size{1366, 1601}}) {
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " variant " +
                         std::to_string(variant));
            const Bytes a = testing::randomBgra(s.w, s.h, rng());
            Bytes b = variant == 0 ? testing::randomBgra(s.w, s.h, rng()) : a;
            for (std::size_t i = 0; variant > 0 && i < b.size(); i += 4 * (1 + rng() % 97)) {
                b[i + rng() % 4] = static_cast<std::uint8_t>(rng());
            }
            const BgraView va = packedView(a, s.w, s.h);
            const BgraView vb = packedView(b, s.w, s.h);
            const double plain = compareBgraPlain(va, vb);
            expectSameBits(plain, compareBgra(va, vb, SimdLevel::Scalar));
            if (bestSimdLevel() == SimdLevel::Avx2) {
                expectSameBits(plain, compareBgra(va, vb, SimdLevel::Avx2));
            }
            expectSameBits(plain, compared(png(a, s.w, s.h), png(b, s.w, s.h)));
        }
    }
}

}  // namespace
}  // namespace quillmar
