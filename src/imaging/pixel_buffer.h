#pragma once
// Pixel buffers shared by the codecs: 4 bytes per pixel in the order B,G,R,A (the screen capture's
// layout), rows top to bottom, each row `stride` bytes apart (stride >= width * 4).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmar {

struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;

    const std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
};

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Bytes a tightly packed B,G,R,A image of this size needs.
inline std::size_t bgraByteCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Largest image the decoders accept (128 Mpixel, 512 MB of B,G,R,A): far above any display, and a
// bound on what a damaged or hostile header can make them allocate.
inline constexpr long long kMaxDecodedPixels = 1LL << 27;

// A view of tightly packed B,G,R,A bytes; the caller has checked that `bytes` is long enough.
inline BgraView packedView(std::span<const std::uint8_t> bytes, int width, int height) {
    return BgraView{bytes.data(), width, height, static_cast<std::size_t>(width) * 4};
}

// SIMD level of the per-pixel kernels. Every level gives byte-identical output; tests force each.
enum class SimdLevel { Scalar, Sse41, Avx2 };

// The best level this processor runs.
SimdLevel bestSimdLevel();

}  // namespace quillmar
