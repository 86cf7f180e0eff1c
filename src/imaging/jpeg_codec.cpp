#include "imaging/jpeg_codec.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "imaging/image_decoder.h"

namespace quillmar {
namespace {

constexpr int kJpegFlags = TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC;

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* p) const { tjFree(p); }
};

// One handle per thread: handles are not thread-safe, and making one per call costs more than a
// small image's encoding.
tjhandle compressor() {
    thread_local TjHandle handle(tjInitCompress());
    return handle.get();
}

tjhandle decompressor() {
    thread_local TjHandle handle(tjInitDecompress());
    return handle.get();
}

std::string tjMessage(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

constexpr long long kMaxDecodedPixels = 1LL << 27;

}  // namespace

Status encodeJpeg(const BgraView& pixels, std::vector<std::uint8_t>& out) {
    tjhandle tj = compressor();
    if (tj == nullptr) {
        return makeError("JPEG: cannot start the encoder");
    }
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.data == nullptr) {
        return makeError("JPEG: the image has no pixels");
    }
    const unsigned long bound = tjBufSize(pixels.width, pixels.height, TJSAMP_444);
    if (bound == static_cast<unsigned long>(-1) || bound > 0x7FFFFFFF) {
        return makeError("JPEG: the image is too large");
    }
    // The worst-case buffer is several times the usual JPEG; it lives per thread so it is neither
    // zeroed nor faulted in again on every call, and only the result is copied out.
    thread_local std::unique_ptr<unsigned char, TjBufferDeleter> buffer;
    thread_local unsigned long capacity = 0;
    if (capacity < bound) {
        buffer.reset(tjAlloc(static_cast<int>(bound)));
        capacity = buffer ? bound : 0;
    }
    if (!buffer) {
        return makeError("JPEG: out of memory");
    }
    unsigned char* dst = buffer.get();
    unsigned long size = capacity;
    if (tjCompress2(tj, pixels.data, pixels.width, static_cast<int>(pixels.stride), pixels.height,
                    TJPF_BGRX, &dst, &size, TJSAMP_444, kJpegQuality, kJpegFlags) != 0) {
        return makeError("JPEG: " + tjMessage(tj));
    }
    out.assign(dst, dst + size);
    return Ok{};
}

Result<ImageSize> decodeJpeg(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& bgra) {
    tjhandle tj = decompressor();
    if (tj == nullptr) {
        return makeError("JPEG: cannot start the decoder");
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return makeError("JPEG: " + tjMessage(tj));
    }
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxDecodedPixels) {
        return makeError("JPEG: unsupported size " + std::to_string(width) + "x" +
                         std::to_string(height));
    }
    bgra.resize(bgraByteCount(width, height));
    // Warnings (a truncated stream, for one) count as damage: the pixels would be made up.
    if (tjDecompress2(tj, data.data(), data.size(), bgra.data(), width, width * 4, height,
                      TJPF_BGRA, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0) {
        return makeError("JPEG: " + tjMessage(tj));
    }
    return ImageSize{width, height};
}

}  // namespace quillmar
