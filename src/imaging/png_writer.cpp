#include "imaging/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "imaging/paeth_filter.h"

namespace quillmar {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kMaxStoredBlock = 65535;
constexpr std::size_t kBlockHeader = 5;
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kIhdrData = 13;
constexpr std::size_t kZlibOverhead = 2 + 4;  // header, Adler-32 trailer
constexpr std::uint8_t kPaethFilter = 4;

std::size_t filteredSize(int width, int height) {
    return static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * 4);
}

std::size_t idatDataSize(std::size_t filtered) {
    const std::size_t blocks = (filtered + kMaxStoredBlock - 1) / kMaxStoredBlock;
    return kZlibOverhead + filtered + blocks * kBlockHeader;
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Writes a chunk's length and type; returns where its data starts.
std::uint8_t* beginChunk(std::uint8_t* p, const char* type, std::size_t length) {
    putBe32(p, static_cast<std::uint32_t>(length));
    std::memcpy(p + 4, type, 4);
    return p + 8;
}

// Appends the CRC of the chunk whose type starts at `type`; returns the end of the chunk.
std::uint8_t* endChunk(std::uint8_t* type, std::uint8_t* end, std::uint32_t crc = 0) {
    crc = static_cast<std::uint32_t>(
        libdeflate_crc32(crc, type, static_cast<std::size_t>(end - type)));
    putBe32(end, crc);
    return end + 4;
}

std::uint8_t* writeHeader(std::uint8_t* p, int width, int height) {
    std::memcpy(p, kSignature, sizeof kSignature);
    std::uint8_t* data = beginChunk(p + 8, "IHDR", kIhdrData);
    putBe32(data, static_cast<std::uint32_t>(width));
    putBe32(data + 4, static_cast<std::uint32_t>(height));
    const std::uint8_t rest[5] = {8, 6, 0, 0, 0};  // depth, RGBA, deflate, adaptive, no interlace
    std::memcpy(data + 8, rest, sizeof rest);
    return endChunk(data - 4, data + kIhdrData);
}

// Fills the zlib stream's stored blocks in place. Invariant: `blockLeft` bytes of the current
// block's payload are still to be written, and a new block header is written only when it is 0.
class StoredBlockWriter {
public:
    StoredBlockWriter(std::uint8_t* out, std::size_t total) : pos_(out), totalLeft_(total) {}

    // Room in the current block, opening a new block when the current one is full.
    std::size_t room() {
        if (blockLeft_ == 0) {
            openBlock();
        }
        return blockLeft_;
    }
    std::uint8_t* cursor() const { return pos_; }
    // Continues at `p`: what was written before has been handed on.
    void moveTo(std::uint8_t* p) { pos_ = p; }

    // Records that n bytes (n <= room()) were written at cursor().
    void advance(std::size_t n) {
        adler_ = static_cast<std::uint32_t>(libdeflate_adler32(adler_, pos_, n));
        pos_ += n;
        blockLeft_ -= n;
        totalLeft_ -= n;
    }
    std::uint32_t adler() const { return adler_; }

private:
    void openBlock() {
        const std::size_t len = std::min(kMaxStoredBlock, totalLeft_);
        pos_[0] = len == totalLeft_ ? 1 : 0;  // BFINAL, BTYPE 00
        pos_[1] = static_cast<std::uint8_t>(len);
        pos_[2] = static_cast<std::uint8_t>(len >> 8);
        pos_[3] = static_cast<std::uint8_t>(~len);
        pos_[4] = static_cast<std::uint8_t>(~len >> 8);
        pos_ += kBlockHeader;
        blockLeft_ = len;
    }

    std::uint8_t* pos_;
    std::size_t totalLeft_;
    std::size_t blockLeft_ = 0;
    std::uint32_t adler_ = 1;
};

void writeRow(StoredBlockWriter& w, const std::uint8_t* cur, const std::uint8_t* prev, int width,
              detail::PaethRowFn paeth) {
    w.room();
    *w.cursor() = kPaethFilter;
    w.advance(1);
    int p = 0;
    while (p < width) {
        const int whole = static_cast<int>(std::min<std::size_t>(w.room() / 4, width - p));
        if (whole > 0) {
            paeth(cur, prev, p, p + whole, w.cursor());
            w.advance(static_cast<std::size_t>(whole) * 4);
            p += whole;
            continue;
        }
        // This pixel straddles two blocks: filter it aside and copy it byte by byte.
        std::uint8_t pixel[4];
        detail::paethKernel(SimdLevel::Scalar)(cur, prev, p, p + 1, pixel);
        for (std::uint8_t byte : pixel) {
            w.room();
            *w.cursor() = byte;
            w.advance(1);
        }
        ++p;
    }
}

// The most one row adds to the IDAT: its filter byte and pixels, and the headers of every stored
// block it can open.
std::size_t maxRowBytes(int width) {
    const std::size_t row = 1 + static_cast<std::size_t>(width) * 4;
    return row + (row / kMaxStoredBlock + 2) * kBlockHeader;
}

// Where the encoder writes: one buffer holding the whole file, or a window that is handed to a
// sink whenever the next row might not fit.
struct Output {
    std::uint8_t* begin;
    std::uint8_t* end;
    const PngSink* sink;  // none: the buffer holds the whole file

    // Makes room for `bytes` at `at`, handing what lies before it on; where writing continues.
    Result<std::uint8_t*> reserve(std::uint8_t* at, std::size_t bytes) const {
        if (sink == nullptr || static_cast<std::size_t>(end - at) >= bytes) {
            return at;
        }
        if (Status handed = (*sink)(std::span<const std::uint8_t>(begin, at)); !handed) {
            return handed.error();
        }
        return begin;
    }
};

Result<std::uint8_t*> writeImageData(std::uint8_t* p, const BgraView& px, SimdLevel level,
                                     const Output& output) {
    const std::size_t filtered = filteredSize(px.width, px.height);
    std::uint8_t* type = beginChunk(p, "IDAT", idatDataSize(filtered)) - 4;
    type[4] = 0x78;
    type[5] = 0x01;
    StoredBlockWriter w(type + 6, filtered);
    const detail::PaethRowFn paeth = detail::paethKernel(level);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(px.width) * 4 + 32, 0);
    const std::size_t rowBytes = maxRowBytes(px.width);
    std::uint32_t crc = 0;
    const std::uint8_t* crcFrom = type;
    // The CRC follows the rows while they are still in cache, and before they are handed on.
    const auto addToCrc = [&] {
        crc = static_cast<std::uint32_t>(
            libdeflate_crc32(crc, crcFrom, static_cast<std::size_t>(w.cursor() - crcFrom)));
    };
    for (int y = 0; y < px.height; ++y) {
        addToCrc();
        Result<std::uint8_t*> at = output.reserve(w.cursor(), rowBytes);
        if (!at) {
            return at.error();
        }
        w.moveTo(*at);
        crcFrom = *at;
        writeRow(w, px.row(y), y > 0 ? px.row(y - 1) : zeros.data(), px.width, paeth);
    }
    addToCrc();
    // The Adler-32, the CRC and the IEND chunk.
    Result<std::uint8_t*> end = output.reserve(w.cursor(), 8 + kChunkOverhead);
    if (!end) {
        return end.error();
    }
    putBe32(*end, w.adler());
    return endChunk(*end, *end + 4, crc);
}

Status checkSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        return makeError("PNG: the image has no pixels (" + std::to_string(width) + "x" +
                         std::to_string(height) + ")");
    }
    constexpr std::size_t kMaxChunk = 0x7FFFFFFF;
    if (static_cast<std::size_t>(width) > kMaxChunk / 4 / static_cast<std::size_t>(height) ||
        idatDataSize(filteredSize(width, height)) > kMaxChunk) {
        return makeError("PNG: the image is too large for one IDAT chunk");
    }
    return Ok{};
}

Status checkPixels(const BgraView& pixels) {
    if (Status size = checkSize(pixels.width, pixels.height); !size) {
        return size;
    }
    if (pixels.data == nullptr || pixels.stride < static_cast<std::size_t>(pixels.width) * 4) {
        return makeError("PNG: the pixel rows are shorter than the width");
    }
    return Ok{};
}

// A sink gets the file in pieces of about this size: written while in cache, never all held.
constexpr std::size_t kSinkWindowBytes = 256 * 1024;

Status encodeInto(const BgraView& pixels, SimdLevel level, const Output& output) {
    std::uint8_t* p = writeHeader(output.begin, pixels.width, pixels.height);
    Result<std::uint8_t*> end = writeImageData(p, pixels, level, output);
    if (!end) {
        return end.error();
    }
    std::uint8_t* iend = beginChunk(*end, "IEND", 0);
    std::uint8_t* done = endChunk(iend - 4, iend);
    if (output.sink != nullptr) {
        return (*output.sink)(std::span<const std::uint8_t>(output.begin, done));
    }
    return Ok{};
}

}  // namespace

std::size_t pngEncodedSize(int width, int height) {
    return sizeof kSignature + (kChunkOverhead + kIhdrData) +
           (kChunkOverhead + idatDataSize(filteredSize(width, height))) + kChunkOverhead;
}

Status encodePng(const BgraView& pixels, std::vector<std::uint8_t>& out, SimdLevel level) {
    if (Status valid = checkPixels(pixels); !valid) {
        return valid;
    }
    out.resize(pngEncodedSize(pixels.width, pixels.height));
    return encodeInto(pixels, level, Output{out.data(), out.data() + out.size(), nullptr});
}

Status encodePngTo(const BgraView& pixels, const PngSink& sink, SimdLevel level) {
    if (Status valid = checkPixels(pixels); !valid) {
        return valid;
    }
    std::vector<std::uint8_t> window(
        std::max(kSinkWindowBytes, 2 * maxRowBytes(pixels.width) + 256));
    return encodeInto(pixels, level, Output{window.data(), window.data() + window.size(), &sink});
}

Status pngFromBuffer(std::span<const std::uint8_t> bgra, int width, int height,
                     std::vector<std::uint8_t>& out, SimdLevel level) {
    if (Status size = checkSize(width, height); !size) {
        return size;
    }
    const std::size_t needed = bgraByteCount(width, height);
    if (bgra.size() < needed) {
        return makeError("PNG: the capture holds " + std::to_string(bgra.size()) +
                         " bytes, fewer than " + std::to_string(width) + "x" +
                         std::to_string(height) + "x4 = " + std::to_string(needed));
    }
    return encodePng(packedView(bgra, width, height), out, level);
}

}  // namespace quillmar
