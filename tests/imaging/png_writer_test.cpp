#include "imaging/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_images.h"

namespace quillmar {
namespace {

using testing::randomBgra;
using testing::readBe32;

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcValid = false;
};

std::vector<Chunk> parseChunks(const std::vector<std::uint8_t>& png) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(0, std::memcmp(png.data(), kSignature, 8));
    std::vector<Chunk> chunks;
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = readBe32(&png[pos]);
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        c.data.assign(png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
        const uLong crc = crc32(0, &png[pos + 4], length + 4);
        c.crcValid = crc == readBe32(&png[pos + 8 + length]);
        chunks.push_back(std::move(c));
        pos += 12 + length;
    }
    EXPECT_EQ(pos, png.size());
    return chunks;
}

// Walks the zlib stream's stored blocks and returns their joined payload.
std::vector<std::uint8_t> storedPayload(const std::vector<std::uint8_t>& zlibStream) {
    EXPECT_EQ(0x78, zlibStream[0]);
    EXPECT_EQ(0x01, zlibStream[1]);
    std::vector<std::uint8_t> payload;
    std::size_t pos = 2;
    for (bool last = false; !last;) {
        const std::uint8_t head = zlibStream.at(pos);
        last = (head & 1) != 0;
        EXPECT_EQ(0, head & 0xFE) << "stored block expected at " << pos;
        const unsigned len = zlibStream.at(pos + 1) | (zlibStream.at(pos + 2) << 8);
        const unsigned nlen = zlibStream.at(pos + 3) | (zlibStream.at(pos + 4) << 8);
        EXPECT_EQ(len, ~nlen & 0xFFFFu);
        if (!last) {
            EXPECT_EQ(65535u, len) << "only the last block may be short";
        }
        payload.insert(payload.end(), zlibStream.begin() + static_cast<std::ptrdiff_t>(pos + 5),
                       zlibStream.begin() + static_cast<std::ptrdiff_t>(pos + 5 + len));
        pos += 5 + len;
    }
    EXPECT_EQ(pos + 4, zlibStream.size()) << "the Adler-32 trailer ends the stream";
    const uLong adler = adler32(1, payload.data(), static_cast<uInt>(payload.size()));
    EXPECT_EQ(adler, readBe32(&zlibStream[pos]));
    return payload;
}

struct PngSize {
    int width;
    int height;
};

// 37 leaves vector tails on every path; 1366 puts pixels across block boundaries; 16400 makes
// rows longer than a stored block.
const PngSize kSizes[] = {{1, 1}, {3, 2}, {37, 5}, {1366, 768}, {16400, 3}};

TEST(PngWriter, decodesToTheExactInputPixelsWithAnIndependentDecoder) {
    for (const PngSize s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::vector<std::uint8_t> px = randomBgra(s.width, s.height, 7);
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(pngFromBuffer(px, s.width, s.height, png).ok());
        EXPECT_EQ(png.size(), pngEncodedSize(s.width, s.height));
        std::vector<std::uint8_t> decoded;
        int w = 0;
        int h = 0;
        ASSERT_TRUE(testing::libpngDecode(png, decoded, w, h));
        EXPECT_EQ(s.width, w);
        EXPECT_EQ(s.height, h);
        EXPECT_TRUE(decoded == px) << "pixels differ after decoding";
    }
}

TEST(PngWriter, writesOnlyHeaderOneStoredIdatAndEndWithPaethOnEveryRow) {
    for (const PngSize s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(pngFromBuffer(randomBgra(s.width, s.height, 3), s.width, s.height, png).ok());
        const std::vector<Chunk> chunks = parseChunks(png);
        ASSERT_EQ(3u, chunks.size());
        EXPECT_EQ("IHDR", chunks[0].type);
        EXPECT_EQ("IDAT", chunks[1].type);
        EXPECT_EQ("IEND", chunks[2].type);
        for (const Chunk& c : chunks) {
            EXPECT_TRUE(c.crcValid) << c.type;
        }
        const std::vector<std::uint8_t>& ihdr = chunks[0].data;
        ASSERT_EQ(13u, ihdr.size());
        EXPECT_EQ(static_cast<std::uint32_t>(s.width), readBe32(&ihdr[0]));
        EXPECT_EQ(static_cast<std::uint32_t>(s.height), readBe32(&ihdr[4]));
        EXPECT_EQ((std::vector<std::uint8_t>{8, 6, 0, 0, 0}),
                  std::vector<std::uint8_t>(ihdr.begin() + 8, ihdr.end()));
        EXPECT_TRUE(chunks[2].data.empty());
        const std::vector<std::uint8_t> payload = storedPayload(chunks[1].data);
        const std::size_t row = 1 + static_cast<std::size_t>(s.width) * 4;
        ASSERT_EQ(row * static_cast<std::size_t>(s.height), payload.size());
        for (int y = 0; y < s.height; ++y) {
            ASSERT_EQ(4, payload[static_cast<std::size_t>(y) * row]) << "row " << y;
        }
    }
}

TEST(PngWriter, everySimdLevelWritesTheSameBytes) {
    std::vector<SimdLevel> levels = {SimdLevel::Scalar, SimdLevel::Sse41};
    if (bestSimdLevel() == SimdLevel::Avx2) {
        levels.push_back(SimdLevel::Avx2);
    } else {
        GTEST_LOG_(INFO) << "no AVX2 here: comparing scalar and SSE4.1 only";
    }
    const PngSize sizes[] = {{1, 1}, {2, 3}, {9, 4}, {17, 3}, {37, 5}, {1366, 768}, {16400, 3}};
    for (const PngSize s : sizes) {
        for (const bool screenLike : {false, true}) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
            const std::vector<std::uint8_t> px = screenLike
                                                     ? testing::screenLikeBgra(s.width, s.height, 1)
                                                     : randomBgra(s.width, s.height, 11);
            std::vector<std::uint8_t> reference;
            ASSERT_TRUE(pngFromBuffer(px, s.width, s.height, reference, SimdLevel::Scalar).ok());
            for (const SimdLevel level : levels) {
                std::vector<std::uint8_t> png;
                ASSERT_TRUE(pngFromBuffer(px, s.width, s.height, png, level).ok());
                EXPECT_TRUE(png == reference) << "level " << static_cast<int>(level);
            }
        }
    }
}

// Pieces handed to a sink make up the very bytes of the whole buffer, whatever the row length
// (rows longer than a piece, rows crossing stored blocks) and however the pieces fall.
TEST(PngWriter, aSinkReceivesTheSameBytesInPiecesAndItsErrorStopsTheEncoding) {
    const PngSize sizes[] = {{1, 1}, {37, 5}, {1920, 1080}, {70000, 2}, {16400, 40}};
    for (const PngSize s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::vector<std::uint8_t> px = testing::screenLikeBgra(s.width, s.height, 2);
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(pngFromBuffer(px, s.width, s.height, whole).ok());
        std::vector<std::uint8_t> pieces;
        std::size_t largest = 0;
        const Status streamed = encodePngTo(
            packedView(px, s.width, s.height), [&](std::span<const std::uint8_t> piece) {
                pieces.insert(pieces.end(), piece.begin(), piece.end());
                largest = std::max(largest, piece.size());
                return Status(Ok{});
            });
        ASSERT_TRUE(streamed.ok()) << streamed.message();
        EXPECT_TRUE(pieces == whole);
        EXPECT_LE(largest, std::max<std::size_t>(512 * 1024, 3 * (1 + 4 * std::size_t(s.width))));
    }
    const std::vector<std::uint8_t> px = testing::screenLikeBgra(1920, 1080, 2);
    int calls = 0;
    const Status failed =
        encodePngTo(packedView(px, 1920, 1080), [&](std::span<const std::uint8_t>) -> Status {
            ++calls;
            return makeError("the disk is full");
        });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "the disk is full");
    EXPECT_EQ(calls, 1) << "nothing more is encoded after the sink failed";
}

TEST(PngWriter, honoursTheStrideOfAView) {
    const int width = 5;
    const int height = 3;
    const std::size_t stride = width * 4 + 12;
    std::vector<std::uint8_t> padded = randomBgra(static_cast<int>(stride / 4), height, 5);
    std::vector<std::uint8_t> packed;
    for (int y = 0; y < height; ++y) {
        packed.insert(packed.end(), padded.begin() + static_cast<std::ptrdiff_t>(y * stride),
                      padded.begin() + static_cast<std::ptrdiff_t>(y * stride + width * 4));
    }
    std::vector<std::uint8_t> fromView;
    std::vector<std::uint8_t> fromPacked;
    ASSERT_TRUE(encodePng(BgraView{padded.data(), width, height, stride}, fromView).ok());
    ASSERT_TRUE(pngFromBuffer(packed, width, height, fromPacked).ok());
    EXPECT_TRUE(fromView == fromPacked);
}

TEST(PngWriter, refusesShortBuffersAndEmptySizes) {
    const std::vector<std::uint8_t> px(4 * 10 * 10 - 1, 0);
    std::vector<std::uint8_t> png;
    Status shortBuffer = pngFromBuffer(px, 10, 10, png);
    ASSERT_FALSE(shortBuffer.ok());
    EXPECT_NE(std::string::npos, shortBuffer.message().find("399"));
    EXPECT_FALSE(pngFromBuffer(px, 0, 10, png).ok());
    EXPECT_FALSE(pngFromBuffer(px, 10, -1, png).ok());
}

TEST(PngWriter, reusedOutputBufferHoldsOnlyTheNewImage) {
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(pngFromBuffer(randomBgra(300, 200, 1), 300, 200, png).ok());
    const std::vector<std::uint8_t> small = randomBgra(3, 2, 2);
    ASSERT_TRUE(pngFromBuffer(small, 3, 2, png).ok());
    std::vector<std::uint8_t> decoded;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(testing::libpngDecode(png, decoded, w, h));
    EXPECT_TRUE(decoded == small);
}

}  // namespace
}  // namespace quillmar
