#include "imaging/image_decoder.h"

#include <libdeflate.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/png_unfilter.h"

namespace quillmar {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Deflate turns one byte into at most 1032 (its longest match over its shortest code), and a
// PNG's pixels expand from the inflated bytes at most 32-fold (1-bit palette indices to B,G,R,A).
// A header whose size the data cannot hold is refused before anything is allocated for it.
constexpr std::size_t kMaxInflateRatio = 1032;
constexpr std::size_t kMaxPngPixelExpansion = 32;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct PngChunk {
    std::string_view type;
    std::span<const std::uint8_t> data;
};

struct PngLayout {
    int width = 0;
    int height = 0;
    bool plainRgba8 = false;             // 8-bit RGBA, not interlaced: the layout our writer makes
    std::span<const std::uint8_t> idat;  // set when the image data is one chunk
    std::vector<std::uint8_t> joinedIdat;  // otherwise the chunks joined
};

// Reads the chunk at `pos`, checking its bounds and, for critical chunks, its CRC.
Result<PngChunk> readChunk(std::span<const std::uint8_t> png, std::size_t pos) {
    if (png.size() - pos < 12) {
        return makeError("PNG: the file ends inside a chunk header");
    }
    const std::uint32_t length = be32(&png[pos]);
    if (length > png.size() - pos - 12) {
        return makeError("PNG: the file ends inside a chunk");
    }
    const std::uint8_t* type = &png[pos + 4];
    const bool critical = (type[0] & 0x20) == 0;
    const std::uint32_t stored = be32(type + 4 + length);
    if (critical && libdeflate_crc32(0, type, length + 4) != stored) {
        return makeError("PNG: bad CRC in chunk " +
                         std::string(reinterpret_cast<const char*>(type), 4));
    }
    return PngChunk{std::string_view(reinterpret_cast<const char*>(type), 4),
                    png.subspan(pos + 8, length)};
}

Status readHeader(const PngChunk& chunk, PngLayout& layout) {
    if (chunk.type != "IHDR" || chunk.data.size() != 13) {
        return makeError("PNG: the first chunk is not a valid IHDR");
    }
    const std::uint32_t w = be32(chunk.data.data());
    const std::uint32_t h = be32(chunk.data.data() + 4);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF ||
        static_cast<long long>(w) * h > kMaxDecodedPixels) {
        return makeError("PNG: unsupported size " + std::to_string(w) + "x" + std::to_string(h));
    }
    layout.width = static_cast<int>(w);
    layout.height = static_cast<int>(h);
    const std::uint8_t* rest = chunk.data.data() + 8;
    layout.plainRgba8 =
        rest[0] == 8 && rest[1] == 6 && rest[2] == 0 && rest[3] == 0 && rest[4] == 0;
    return Ok{};
}

Result<PngLayout> readLayout(std::span<const std::uint8_t> png) {
    PngLayout layout;
    std::size_t pos = sizeof kPngSignature;
    std::vector<std::span<const std::uint8_t>> parts;
    for (bool first = true;; first = false) {
        Result<PngChunk> chunk = readChunk(png, pos);
        if (!chunk) {
            return chunk.error();
        }
        pos += 12 + chunk->data.size();
        if (first) {
            if (Status header = readHeader(*chunk, layout); !header) {
                return header.error();
            }
        } else if (chunk->type == "IDAT") {
            parts.push_back(chunk->data);
        } else if (chunk->type == "IEND") {
            break;
        }
    }
    if (parts.empty()) {
        return makeError("PNG: no image data");
    }
    layout.idat = parts.front();
    if (parts.size() > 1) {
        for (std::span<const std::uint8_t> part : parts) {
            layout.joinedIdat.insert(layout.joinedIdat.end(), part.begin(), part.end());
        }
        layout.idat = layout.joinedIdat;
    }
    return layout;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

Result<ImageSize> inflateRgba8(const PngLayout& layout, std::vector<std::uint8_t>& bgra) {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    thread_local std::vector<std::uint8_t> filtered;
    if (!inflater) {
        return makeError("PNG: cannot start the decompressor");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * 4;
    const std::size_t filteredBytes = static_cast<std::size_t>(layout.height) * (rowBytes + 1);
    if (filteredBytes / kMaxInflateRatio > layout.idat.size()) {
        return makeError("PNG: too little image data for its size");
    }
    filtered.resize(filteredBytes);
    const libdeflate_result r =
        libdeflate_zlib_decompress(inflater.get(), layout.idat.data(), layout.idat.size(),
                                   filtered.data(), filtered.size(), nullptr);
    if (r != LIBDEFLATE_SUCCESS) {
        return makeError(r == LIBDEFLATE_SHORT_OUTPUT         ? "PNG: too little image data"
                         : r == LIBDEFLATE_INSUFFICIENT_SPACE ? "PNG: too much image data"
                                                              : "PNG: damaged image data");
    }
    bgra.resize(rowBytes * static_cast<std::size_t>(layout.height));
    if (Status s =
            detail::unfilterRgbaToBgra(filtered.data(), layout.width, layout.height, bgra.data());
        !s) {
        return s.error();
    }
    return ImageSize{layout.width, layout.height};
}

// Every other PNG kind (palette, grey, 16-bit, interlaced) goes through libpng.
Result<ImageSize> decodeWithLibpng(std::span<const std::uint8_t> png,
                                   std::vector<std::uint8_t>& bgra) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return makeError(std::string("PNG: ") + image.message);
    }
    image.format = PNG_FORMAT_BGRA;
    const std::size_t bytes = PNG_IMAGE_SIZE(image);
    if (bytes / (kMaxInflateRatio * kMaxPngPixelExpansion) > png.size()) {
        png_image_free(&image);
        return makeError("PNG: too little image data for its size");
    }
    bgra.resize(bytes);
    if (png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        return makeError("PNG: " + message);
    }
    return ImageSize{static_cast<int>(image.width), static_cast<int>(image.height)};
}

}  // namespace

ImageFormat detectImageFormat(std::span<const std::uint8_t> data) {
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    if (data.size() >= sizeof kPngSignature &&
        std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return ImageFormat::Png;
    }
    return ImageFormat::Unknown;
}

Result<ImageSize> decodePng(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& bgra) {
    if (detectImageFormat(data) != ImageFormat::Png) {
        return makeError("PNG: no PNG signature");
    }
    Result<PngLayout> layout = readLayout(data);
    if (!layout) {
        return layout.error();
    }
    if (!layout->plainRgba8) {
        return decodeWithLibpng(data, bgra);
    }
    return inflateRgba8(*layout, bgra);
}

Result<std::optional<ImageSize>> decodeImage(std::span<const std::uint8_t> data,
                                             std::vector<std::uint8_t>& bgra) {
    Result<ImageSize> size = makeError("");
    switch (detectImageFormat(data)) {
        case ImageFormat::Jpeg:
            size = decodeJpeg(data, bgra);
            break;
        case ImageFormat::Png:
            size = decodePng(data, bgra);
            break;
        case ImageFormat::Unknown:
            return std::optional<ImageSize>();
    }
    if (!size) {
        return size.error();
    }
    return std::optional<ImageSize>(*size);
}

}  // namespace quillmar
