// Scaling, JPEG settings and the decoders.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/image_decoder.h"
#include "imaging/image_scaler.h"
#include "imaging/img_optimize.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_unfilter.h"
#include "imaging/png_writer.h"
#include "test_images.h"

namespace quillmar {
namespace {

// The expected heights equal height * 1366 / width with halves rounded away from zero: 2732x1537
// gives exactly 768.5 and so 769, 1367x768 gives about 767.4 and so 767, and 1920x1200 gives
// 853.75 and so 854.
TEST(ScaledHeight, roundsTheDefinedQuotientHalfAwayFromZero) {
    struct Case {
        int width, height, expected;
    };
    const Case cases[] = {{2732, 1537, 769}, {1367, 768, 767},  {1920, 1080, 768},
                          {2560, 1440, 768}, {3840, 2160, 768}, {1920, 1200, 854}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, scaledHeight(c.width, c.height)) << c.width << "x" << c.height;
    }
}

TEST(ScaleBgra, averagesTheCoveredSourceArea) {
    // Two columns of 2x2 blocks: each output pixel is the mean of one block.
    const std::vector<std::uint8_t> src = {
        0,   0,   0,   255, 100, 100, 100, 255, 10, 20, 30, 40, 10, 20, 30, 40,
        200, 200, 200, 255, 100, 100, 100, 255, 10, 20, 30, 40, 10, 20, 30, 40,
    };
    std::vector<std::uint8_t> out;
    // In the left block the channels 0, 100, 200 and 100 average to 100. The right block is
    // uniform, so its values, alpha 40 included, pass through unchanged.
    ASSERT_TRUE(scaleBgra(packedView(src, 4, 2), 2, 1, out).ok());
    EXPECT_EQ((std::vector<std::uint8_t>{100, 100, 100, 255, 10, 20, 30, 40}), out);
}

// 1920 to 1366 is about 1.406 source pixels per output pixel, so the weights of neighbouring
// pixels are unequal. A flat colour must still come out byte for byte, which a weight or rounding
// error of one level would break.
TEST(ScaleBgra, keepsFlatAreasFlatAtFractionalRatios) {
    const std::vector<std::uint8_t> src = testing::filledBgra(1920, 1080, 12, 130, 250, 255);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(scaleBgra(packedView(src, 1920, 1080), 1366, 768, out).ok());
    EXPECT_TRUE(out == testing::filledBgra(1366, 768, 12, 130, 250, 255));
}

// A single column or a single row is narrower than the filter's reach; 1x3 down to 1x1 is the mean
// of 10, 30 and 50, that is 30, in the blue channel.
TEST(ScaleBgra, handlesSourcesNarrowerThanItsTapCount) {
    const std::vector<std::uint8_t> column = {10, 20, 30, 255, 30, 40, 50, 255, 50, 60, 70, 255};
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(scaleBgra(packedView(column, 1, 3), 1, 1, out).ok());
    EXPECT_EQ((std::vector<std::uint8_t>{30, 40, 50, 255}), out);
    // Output pixel 1 covers [1.5, 3), so it is (p1 + 2 * p2) / 3: blue is (30 + 100) / 3 = 43.3,
    // giving 43. Pixel 0's blue is 50 / 3 = 16.7, giving 17.
    ASSERT_TRUE(scaleBgra(packedView(column, 3, 1), 2, 1, out).ok());
    // Output pixel 0 covers source [0, 1.5): (2 * p0 + p1) / 3.
    EXPECT_EQ((std::vector<std::uint8_t>{17, 27, 37, 255, 43, 53, 63, 255}), out);
}

// The scalar output is the reference. The sizes include odd widths, a target one pixel narrower
// (1367 to 1366), a strong reduction (2000x31 to 3x5) and a tiny 5x3 source.
TEST(ScaleBgra, everySimdLevelGivesTheSameBytes) {
    struct Size {
        int w, h, toW, toH;
    };
    // SSE4.1 always runs; AVX2 is added only when bestSimdLevel reports it.
    std::vector<SimdLevel> levels = {SimdLevel::Sse41};
    if (bestSimdLevel() == SimdLevel::Avx2) {
        levels.push_back(SimdLevel::Avx2);
    }
    // A fixed seed keeps the random sources the same on every run.
    std::mt19937 rng(7);
    for (const Size s : {Size{3840, 2160, 1366, 768}, Size{1367, 9, 1366, 9}, Size{2000, 31, 3, 5},
                         Size{5, 3, 3, 2}, Size{2561, 1441, 1365, 767}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::vector<std::uint8_t> src = testing::randomBgra(s.w, s.h, rng());
        std::vector<std::uint8_t> reference;
        ASSERT_TRUE(
            scaleBgra(packedView(src, s.w, s.h), s.toW, s.toH, reference, SimdLevel::Scalar).ok());
        for (const SimdLevel level : levels) {
            std::vector<std::uint8_t> out;
            ASSERT_TRUE(scaleBgra(packedView(src, s.w, s.h), s.toW, s.toH, out, level).ok());
            EXPECT_TRUE(out == reference) << static_cast<int>(level);
        }
    }
}

// The scaler's bytes reach the installation inside every JPEG: a change in its arithmetic (order,
// rounding, weights) shows here even when every SIMD level changes alike.
TEST(ScaleBgra, keepsItsBytesForAScreenLikeCapture) {
    const std::vector<std::uint8_t> capture = testing::screenLikeBgra(1920, 1080, 0);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(scaleBgra(packedView(capture, 1920, 1080), 1366, 768, out).ok());
    // 64-bit FNV-1a: the hash starts from the offset basis, and each byte is xored in and then
    // multiplied by the prime, so one number stands for all 1366x768x4 output bytes.
    std::uint64_t fnv = 1469598103934665603ULL;
    for (const std::uint8_t b : out) {
        fnv = (fnv ^ b) * 1099511628211ULL;
    }
    EXPECT_EQ(fnv, 0xb9dcbcf4f5477f33ULL);
}

// Scaling row by row into the encoder gives the bytes of the two steps one after the other.
TEST(ImageResizeAndCompress, givesTheBytesOfScalingThenEncoding) {
    // The 1367x17 source is only 17 rows high, and for 2732x1537 the height rounds up from 768.5.
    for (const auto [width, sourceHeight] : {std::pair{1920, 1080}, std::pair{3840, 2160},
                                             std::pair{1367, 17}, std::pair{2732, 1537}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(sourceHeight));
        const std::vector<std::uint8_t> capture = testing::screenLikeBgra(width, sourceHeight, 3);
        const BgraView view = packedView(capture, width, sourceHeight);
        const int height = scaledHeight(width, sourceHeight);
        std::vector<std::uint8_t> scaled;
        std::vector<std::uint8_t> separate;
        ASSERT_TRUE(scaleBgra(view, kScaledWidth, height, scaled).ok());
        ASSERT_TRUE(encodeJpeg(packedView(scaled, kScaledWidth, height), separate).ok());
        std::vector<std::uint8_t> fused;
        // The fused call takes only the height; the width is kScaledWidth, the same as in the
        // separate scaleBgra call above.
        ASSERT_TRUE(imageResizeAndCompress(view, height, fused).ok());
        EXPECT_TRUE(fused == separate);
    }
}

// Parsed JPEG markers of interest.
struct JpegInfo {
    bool jfif = false;
    bool baseline = false;
    bool progressive = false;
    int width = 0, height = 0;
    // Each sampling byte holds the horizontal factor in its high nibble and the vertical factor in
    // its low nibble, so 0x11 means 1x1.
    std::vector<int> sampling;                // per component
    // There are four slots because the table id is masked with & 3; a slot whose id never appears
    // stays empty.
    std::vector<std::vector<int>> tables{4};  // DQT in zigzag order, by id
};

// Walks the segments after SOI: each one is 0xFF, a marker byte, a big-endian length that counts
// its own two bytes, then the payload at d. The walk ends at SOS, where entropy-coded data begins,
// at a byte that is not 0xFF, or when fewer than four bytes remain.
JpegInfo parseJpeg(const std::vector<std::uint8_t>& j) {
    JpegInfo info;
    EXPECT_TRUE(j.size() > 4 && j[0] == 0xFF && j[1] == 0xD8);
    std::size_t pos = 2;
    while (pos + 4 <= j.size() && j[pos] == 0xFF) {
        const int marker = j[pos + 1];
        const std::size_t len = (j[pos + 2] << 8) | j[pos + 3];
        const std::uint8_t* d = &j[pos + 4];
        if (marker == 0xE0 && len >= 7) {
            // The APP0 payload must start with "JFIF" and a NUL, so five bytes are compared.
            info.jfif = std::memcmp(d, "JFIF\0", 5) == 0;
        } else if (marker == 0xDB) {
            // One DQT segment may hold several tables. Each 8-bit table is 65 bytes: a byte with
            // the precision in its high nibble and the id in its low nibble, then 64 values. With
            // two tables, len is 132, and k takes 0 and 65.
            for (std::size_t k = 0; k + 65 <= len - 2; k += 65) {
                EXPECT_EQ(0, d[k] >> 4) << "8-bit tables expected";
                info.tables[d[k] & 3].assign(d + k + 1, d + k + 65);
            }
        } else if (marker == 0xC0 || marker == 0xC2) {
            (marker == 0xC0 ? info.baseline : info.progressive) = true;
            // The SOF payload has precision at d[0], height at d[1..2], width at d[3..4], the
            // component count at d[5], then three bytes per component (id, sampling, table), so
            // the sampling byte sits at 6 + 3c + 1.
            info.height = (d[1] << 8) | d[2];
            info.width = (d[3] << 8) | d[4];
            for (int c = 0; c < d[5]; ++c) {
                info.sampling.push_back(d[6 + 3 * c + 1]);
            }
        } else if (marker == 0xDA) {
            break;
        }
        // The length counts its own two bytes, so the next marker is 2 + len past pos.
        pos += 2 + len;
    }
    return info;
}

// Builds the table expected at quality 80: each base value is scaled to 40 percent with rounding,
// clamped to 1..255, and reordered into the zigzag order that DQT uses. 40 is 200 - 2 * 80, the
// libjpeg scale for qualities of 50 and above; the first luma value, 16, gives (640 + 50) / 100 =
// 6.
std::vector<int> scaledStandardTable(bool chroma) {
    static const int kLuma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                  58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                  22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                  77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    static const int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // kZigzag[k] is the row-major position of the k-th coefficient in zigzag order.
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::vector<int> zigzag(64);
    for (int k = 0; k < 64; ++k) {
        const int base = (chroma ? kChroma : kLuma)[kZigzag[k]];
        zigzag[k] = std::clamp((base * 40 + 50) / 100, 1, 255);
    }
    return zigzag;
}

// A height of 768 from 1920x1080 means a width of 1366. A sampling byte of 0x11 on all three
// components means no chroma subsampling (4:4:4). Table 0 is luma and table 1 is chroma.
TEST(ImageResizeAndCompress, writesBaselineJfif444WithQuality80Tables) {
    const std::vector<std::uint8_t> capture = testing::screenLikeBgra(1920, 1080, 0);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(imageResizeAndCompress(packedView(capture, 1920, 1080), 768, jpeg).ok());
    const JpegInfo info = parseJpeg(jpeg);
    EXPECT_TRUE(info.jfif);
    EXPECT_TRUE(info.baseline);
    EXPECT_FALSE(info.progressive);
    EXPECT_EQ(1366, info.width);
    EXPECT_EQ(768, info.height);
    EXPECT_EQ((std::vector<int>{0x11, 0x11, 0x11}), info.sampling);
    EXPECT_EQ(scaledStandardTable(false), info.tables[0]);
    EXPECT_EQ(scaledStandardTable(true), info.tables[1]);
}

TEST(ImageResizeAndCompress, keepsTheColoursOfTheCapture) {
    // The filled colour is B, G, R = 40, 90, 200 with alpha 7. 2000 wide scales to 1366, and 1000
    // * 1366 / 2000 is exactly 683.
    const std::vector<std::uint8_t> capture = testing::filledBgra(2000, 1000, 40, 90, 200, 7);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(imageResizeAndCompress(packedView(capture, 2000, 1000), 683, jpeg).ok());
    std::vector<std::uint8_t> px;
    Result<ImageSize> size = decodeJpeg(jpeg, px);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ((ImageSize{1366, 683}), *size);
    // JPEG keeps no alpha, so the capture's 7 becomes 255. The tolerance of 2 covers
    // colour-conversion rounding.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        ASSERT_NEAR(40, px[i], 2);
        ASSERT_NEAR(90, px[i + 1], 2);
        ASSERT_NEAR(200, px[i + 2], 2);
        ASSERT_EQ(255, px[i + 3]) << "decoded JPEG alpha is opaque";
    }
}

// Only prefixes are checked: three JPEG bytes are enough, but PNG needs all eight signature bytes,
// so seven give Unknown, as do GIF and empty input.
TEST(DetectImageFormat, looksOnlyAtTheSignature) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(ImageFormat::Jpeg, detectImageFormat(jpeg));
    EXPECT_EQ(ImageFormat::Png, detectImageFormat(png));
    EXPECT_EQ(ImageFormat::Unknown, detectImageFormat(gif));
    EXPECT_EQ(ImageFormat::Unknown, detectImageFormat({}));
    EXPECT_EQ(ImageFormat::Unknown, detectImageFormat(std::span(png).first(7)));
}

// Uses libpng's simplified write API: the first call computes the buffer size and the second one
// writes into it. A stride of 0 means packed rows at width times the format's channel count, so
// BGR input has three bytes per pixel.
std::vector<std::uint8_t> libpngEncode(const std::vector<std::uint8_t>& bgra, int w, int h,
                                       png_uint_32 format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_NE(0, png_image_write_get_memory_size(image, size, 0, bgra.data(), 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_NE(0, png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr));
    // The output is cut down to the bytes actually written.
    out.resize(size);
    return out;
}

// Both the file from pngFromBuffer and a libpng-compressed file of the odd 131x67 size must decode
// to exactly the source bytes.
TEST(DecodePng, readsOurFilesAndCompressedOnesFromOtherWriters) {
    const std::vector<std::uint8_t> px = testing::randomBgra(131, 67, 9);
    std::vector<std::uint8_t> ours;
    ASSERT_TRUE(pngFromBuffer(px, 131, 67, ours).ok());
    const std::vector<std::uint8_t> compressed = libpngEncode(px, 131, 67, PNG_FORMAT_BGRA);
    for (const std::vector<std::uint8_t>* file : {&std::as_const(ours), &compressed}) {
        std::vector<std::uint8_t> decoded;
        Result<ImageSize> size = decodePng(*file, decoded);
        ASSERT_TRUE(size.ok()) << size.message();
        EXPECT_EQ((ImageSize{131, 67}), *size);
        EXPECT_TRUE(decoded == px);
    }
    // Without alpha the reader makes it opaque.
    std::vector<std::uint8_t> opaque = px;
    std::vector<std::uint8_t> bgr;
    // The loop builds a three-byte BGR copy for the writer and the expected opaque BGRA at the
    // same time.
    for (std::size_t i = 0; i < opaque.size(); i += 4) {
        opaque[i + 3] = 255;
        bgr.insert(bgr.end(), {px[i], px[i + 1], px[i + 2]});
    }
    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE(decodePng(libpngEncode(bgr, 131, 67, PNG_FORMAT_BGR), decoded).ok());
    EXPECT_TRUE(decoded == opaque);
}

// Three kinds of damage: a flipped bit inside IDAT, a stream cut at 500 bytes, and 33 bytes, which
// is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) and
// nothing after it.
TEST(DecodePng, rejectsDamagedFiles) {
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(pngFromBuffer(testing::randomBgra(40, 30, 4), 40, 30, good).ok());
    std::vector<std::uint8_t> flipped = good;
    flipped[200] ^= 0x10;  // inside IDAT: its CRC no longer matches
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 500);
    std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 33);
    for (const std::vector<std::uint8_t>* bad : {&flipped, &truncated, &headerOnly}) {
        std::vector<std::uint8_t> px;
        EXPECT_FALSE(decodePng(*bad, px).ok());
        EXPECT_FALSE(decodeImage(*bad, px).ok()) << "damage is an error, not 'no image'";
    }
}

// Random rows under every filter type, each type in every row position: the SSE4.1 Paeth
// reconstruction gives the bytes of the scalar one.
TEST(UnfilterPng, everySimdLevelGivesTheSameBytes) {
    // On a scalar-only machine there is nothing to compare.
    if (bestSimdLevel() == SimdLevel::Scalar) {
        GTEST_SKIP() << "no SSE4.1 here";
    }
    std::mt19937 rng(11);
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 5}, {37, 9}, {1366, 5}}) {
        // Each row is one filter-type byte followed by w * 4 RGBA bytes.
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(w) * 4;
        std::vector<std::uint8_t> filtered(rowBytes * h);
        for (std::uint8_t& byte : filtered) {
            byte = static_cast<std::uint8_t>(rng());
        }
        for (int first = 0; first < 5; ++first) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " first filter " +
                         std::to_string(first));
            for (int y = 0; y < h; ++y) {
                // Row y uses filter (first + y) % 5, so over the five values of first every type
                // lands on row 0, whose previous row counts as zero, and on every later row. For
                // example, first 3 with h 5 gives types 3, 4, 0, 1, 2.
                filtered[y * rowBytes] = static_cast<std::uint8_t>((first + y) % 5);
            }
            std::vector<std::uint8_t> scalar(bgraByteCount(w, h));
            std::vector<std::uint8_t> simd(scalar.size());
            ASSERT_TRUE(
                detail::unfilterRgbaToBgra(filtered.data(), w, h, scalar.data(), SimdLevel::Scalar)
                    .ok());
            ASSERT_TRUE(
                detail::unfilterRgbaToBgra(filtered.data(), w, h, simd.data(), SimdLevel::Sse41)
                    .ok());
            EXPECT_EQ(scalar, simd);
        }
    }
}

// The whole stream must decode first, so any failure below comes from the cut. 3 bytes leave SOI
// and one more byte, 40 stop inside the header segments, and half stops inside the scan.
TEST(DecodeJpeg, rejectsTruncatedStreams) {
    const std::vector<std::uint8_t> capture = testing::screenLikeBgra(64, 48, 0);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(encodeJpeg(packedView(capture, 64, 48), jpeg).ok());
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(decodeJpeg(jpeg, px).ok());
    for (const std::size_t keep : {std::size_t{3}, std::size_t{40}, jpeg.size() / 2}) {
        const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + keep);
        EXPECT_FALSE(decodeImage(cut, px).ok()) << "kept " << keep << " bytes";
    }
}

// The markers of a JPEG stream up to the start of the scan.
std::vector<int> markersBeforeScan(const std::vector<std::uint8_t>& jpeg) {
    // The same walk as parseJpeg, but it collects only the marker bytes. SOS is included and ends
    // the walk; SOI is left out because the walk starts at offset 2.
    std::vector<int> markers;
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        markers.push_back(marker);
        if (marker == 0xDA) {
            break;
        }
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    return markers;
}

TEST(EncodeJpeg, theEnvironmentCannotChangeTheStream) {
    const std::vector<std::uint8_t> capture = testing::screenLikeBgra(200, 120, 3);
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(encodeJpeg(packedView(capture, 200, 120), plain).ok());
    // SOI, APP0 (JFIF), two quantisation tables, SOF0 (baseline), four Huffman tables, SOS.
    EXPECT_EQ(markersBeforeScan(plain),
              (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    // The variables are set only around the second encode and removed before any ASSERT, so a
    // failing check cannot leave them set for later tests.
    for (const char* name : {"TJ_PROGRESSIVE", "TJ_ARITHMETIC", "TJ_OPTIMIZE", "TJ_RESTART"}) {
        ::setenv(name, "1", 1);
    }
    std::vector<std::uint8_t> withEnvironment;
    const Status encoded = encodeJpeg(packedView(capture, 200, 120), withEnvironment);
    for (const char* name : {"TJ_PROGRESSIVE", "TJ_ARITHMETIC", "TJ_OPTIMIZE", "TJ_RESTART"}) {
        ::unsetenv(name);
    }
    ASSERT_TRUE(encoded.ok());
    // Equal bytes show that none of the variables changed the stream.
    EXPECT_TRUE(withEnvironment == plain);
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(decodeJpeg(plain, px).ok());
}

// ru_maxrss is the peak resident size, counted in kilobytes on Linux. It is a high-water mark, so
// memory the decoder allocates and frees still shows.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the value most significant byte first, the byte order PNG uses for its integers.
void putBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Small files whose headers claim about 2^27 pixels (half a gigabyte of B,G,R,A) are refused
// before anything that size is allocated: the peak resident size barely moves.
TEST(DecodeImage, aHeaderClaimingMoreThanTheDataCanHoldAllocatesNothing) {
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(pngFromBuffer(testing::randomBgra(8, 8, 1), 8, 8, png).ok());
    std::vector<std::uint8_t> bigPng = png;
    // After the 8-byte signature, the IHDR length is at 8, its type at 12, the width at 16 and the
    // height at 20. 16384 * 8192 is 2^27 pixels, or 512 MiB of BGRA.
    putBigEndian32(bigPng, 16, 16384);  // IHDR width
    putBigEndian32(bigPng, 20, 8192);   // IHDR height
    // The chunk CRC covers the type and the data, 4 + 13 = 17 bytes from offset 12, and is stored
    // right after them at 29. The header stays valid, and only its size claim is too large.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), bigPng.data() + 12, 17));
    putBigEndian32(bigPng, 29, crc);

    const std::vector<std::uint8_t> capture = testing::screenLikeBgra(16, 16, 0);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(encodeJpeg(packedView(capture, 16, 16), jpeg).ok());
    std::vector<std::uint8_t> bigJpeg = jpeg;
    // Finds the first SOF0 marker. After FF C0 come two length bytes and a precision byte, so the
    // height at i+5..6 becomes 0x2000 = 8192 and the width at i+7..8 becomes 0x4000 = 16384, again
    // 2^27 pixels.
    for (std::size_t i = 2; i + 9 < bigJpeg.size(); ++i) {
        if (bigJpeg[i] == 0xFF && bigJpeg[i + 1] == 0xC0) {  // SOF0: height, then width
            bigJpeg[i + 5] = 0x20;
            bigJpeg[i + 6] = 0x00;
            bigJpeg[i + 7] = 0x40;
            bigJpeg[i + 8] = 0x00;
            break;
        }
    }
    // The baseline is taken after the inputs are built, so only growth during decoding counts.
    const long before = peakResidentKiB();
    for (const std::vector<std::uint8_t>* claim : {&bigPng, &bigJpeg}) {
        std::vector<std::uint8_t> px;
        const auto decoded = decodeImage(*claim, px);
        EXPECT_FALSE(decoded.ok());
        // A capacity under 1 MiB shows that px was never grown toward the claimed size.
        EXPECT_LT(px.capacity(), std::size_t{1} << 20);
    }
    // 64 * 1024 KiB is 64 MiB, far below the 512 MiB the headers claim.
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "KiB of peak growth";
}

}  // namespace
}  // namespace quillmar
