#include "imaging/png_unfilter.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/paeth_filter.h"
#include "imaging/pixel_buffer.h"

namespace quillmar::detail {
namespace {

// Swapping bytes 0 and 2 turns R,G,B,A into B,G,R,A and back; filters work per channel, so the
// rows can be reconstructed after the swap.
inline void swapToBgra(const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int p = 0; p < width; ++p, src += 4, dst += 4) {
        const std::uint8_t r = src[0];
        dst[1] = src[1];
        dst[0] = src[2];
        dst[2] = r;
        dst[3] = src[3];
    }
}

// `out` already holds the swapped filtered bytes; `up` is the reconstructed row above (or zeros).
void reconstructScalar(std::uint8_t filter, std::uint8_t* out, const std::uint8_t* up, int n) {
    for (int i = 0; i < n; ++i) {
        const int a = i >= 4 ? out[i - 4] : 0;
        const int b = up[i];
        const int c = i >= 4 ? up[i - 4] : 0;
        int pred = 0;
        switch (filter) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4:
                pred = paethPredictor(a, b, c);
                break;
            default:
                break;
        }
        out[i] = static_cast<std::uint8_t>(out[i] + pred);
    }
}

// Paeth needs the pixel to the left, so it goes one pixel at a time, four channels at once in
// 16-bit lanes.
__attribute__((target("sse4.1"))) void reconstructPaethSse41(std::uint8_t* out,
                                                             const std::uint8_t* up, int width) {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const std::uint8_t* q) {
        std::int32_t v;
        std::memcpy(&v, q, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    __m128i a = zero;
    __m128i c = zero;
    for (int p = 0; p < width; ++p) {
        const __m128i b = load(up + 4 * p);
        const __m128i x = load(out + 4 * p);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_abs_epi16(bc);
        const __m128i pb = _mm_abs_epi16(ac);
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
        const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i pred = _mm_blendv_epi8(_mm_blendv_epi8(c, b, _mm_cmpeq_epi16(pb, least)), a,
                                             _mm_cmpeq_epi16(pa, least));
        const __m128i packed = _mm_packus_epi16(_mm_add_epi8(x, pred), zero);
        const std::int32_t v = _mm_cvtsi128_si32(packed);
        std::memcpy(out + 4 * p, &v, 4);
        a = _mm_unpacklo_epi8(packed, zero);
        c = b;
    }
}

void reconstructRow(std::uint8_t filter, std::uint8_t* out, const std::uint8_t* up, int width,
                    SimdLevel level) {
    const int n = width * 4;
    if (filter == 0) {
        return;
    }
    if (filter == 2) {
        for (int i = 0; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(out[i] + up[i]);
        }
        return;
    }
    if (filter == 4 && level != SimdLevel::Scalar) {
        reconstructPaethSse41(out, up, width);
        return;
    }
    reconstructScalar(filter, out, up, n);
}

}  // namespace

Status unfilterRgbaToBgra(const std::uint8_t* filtered, int width, int height, std::uint8_t* bgra,
                          SimdLevel level) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* up = zeros.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
        std::uint8_t* out = bgra + static_cast<std::size_t>(y) * rowBytes;
        if (src[0] > 4) {
            return makeError("PNG: row " + std::to_string(y) + " has the unknown filter type " +
                             std::to_string(src[0]));
        }
        swapToBgra(src + 1, out, width);
        reconstructRow(src[0], out, up, width, level);
        up = out;
    }
    return Ok{};
}

}  // namespace quillmar::detail
