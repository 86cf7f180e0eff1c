#include "imaging/image_scaler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmar {
namespace {

// Weights of one axis are integers summing to exactly 1 << kWeightBits per output pixel.
constexpr int kWeightBits = 12;
constexpr int kHorizontalShift = 4;  // keeps horizontal sums below 1 << 16
constexpr int kOutputShift = 2 * kWeightBits - kHorizontalShift;

struct Taps {
    std::vector<int> first;   // per output pixel: first source index
    std::vector<int> offset;  // per output pixel: start of its weights; one extra at the end
    std::vector<std::int32_t> weight;
};

// Coverage of output pixel i: source interval [i * scale, (i + 1) * scale).
Taps makeTaps(int sourceSize, int size) {
    Taps taps;
    const double scale = static_cast<double>(sourceSize) / size;
    taps.offset.push_back(0);
    for (int i = 0; i < size; ++i) {
        const double from = i * scale;
        const double to = std::min<double>((i + 1) * scale, sourceSize);
        const int lo = std::min(static_cast<int>(from), sourceSize - 1);
        const int hi = std::max(lo + 1, std::min(sourceSize, static_cast<int>(std::ceil(to))));
        const double span = to - from;
        const std::size_t start = taps.weight.size();
        int total = 0;
        for (int s = lo; s < hi; ++s) {
            const double cover = std::min<double>(s + 1, to) - std::max<double>(s, from);
            const auto w =
                static_cast<std::int32_t>(std::lround(cover / span * (1 << kWeightBits)));
            taps.weight.push_back(w);
            total += w;
        }
        // Rounding leftovers go to the largest weight so every output pixel keeps full weight.
        auto largest = std::max_element(taps.weight.begin() + static_cast<std::ptrdiff_t>(start),
                                        taps.weight.end());
        *largest += (1 << kWeightBits) - total;
        taps.first.push_back(lo);
        taps.offset.push_back(static_cast<int>(taps.weight.size()));
    }
    return taps;
}

inline __m128i loadPixel(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

__attribute__((target("sse4.1"))) void horizontalSse41(const std::uint8_t* row, const Taps& taps,
                                                       std::int32_t* out) {
    const int n = static_cast<int>(taps.first.size());
    const __m128i round = _mm_set1_epi32(1 << (kHorizontalShift - 1));
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* src = row + 4 * taps.first[i];
        __m128i acc = round;
        for (int k = taps.offset[i]; k < taps.offset[i + 1]; ++k, src += 4) {
            const __m128i px = _mm_cvtepu8_epi32(loadPixel(src));
            acc = _mm_add_epi32(acc, _mm_mullo_epi32(px, _mm_set1_epi32(taps.weight[k])));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_srli_epi32(acc, kHorizontalShift));
    }
}

void horizontalScalar(const std::uint8_t* row, const Taps& taps, std::int32_t* out) {
    const int n = static_cast<int>(taps.first.size());
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* src = row + 4 * taps.first[i];
        std::int32_t acc[4] = {};
        for (int k = taps.offset[i]; k < taps.offset[i + 1]; ++k, src += 4) {
            for (int ch = 0; ch < 4; ++ch) {
                acc[ch] += src[ch] * taps.weight[k];
            }
        }
        for (int ch = 0; ch < 4; ++ch) {
            out[4 * i + ch] = (acc[ch] + (1 << (kHorizontalShift - 1))) >> kHorizontalShift;
        }
    }
}

__attribute__((target("sse4.1"))) void accumulateSse41(std::int32_t* acc, const std::int32_t* row,
                                                       std::int32_t weight, int count) {
    const __m128i w = _mm_set1_epi32(weight);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* a = reinterpret_cast<__m128i*>(acc + i);
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_mullo_epi32(r, w)));
    }
    for (; i < count; ++i) {
        acc[i] += row[i] * weight;
    }
}

void accumulateScalar(std::int32_t* acc, const std::int32_t* row, std::int32_t weight, int count) {
    for (int i = 0; i < count; ++i) {
        acc[i] += row[i] * weight;
    }
}

void storeRow(const std::int32_t* acc, int count, std::uint8_t* out) {
    constexpr std::int32_t kRound = 1 << (kOutputShift - 1);
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(std::min(255, (acc[i] + kRound) >> kOutputShift));
    }
}

}  // namespace

Status scaleBgra(const BgraView& source, int width, int height, std::vector<std::uint8_t>& out) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 ||
        source.data == nullptr) {
        return makeError("scale: an image has no pixels");
    }
    const bool simd = bestSimdLevel() != SimdLevel::Scalar;
    const Taps across = makeTaps(source.width, width);
    const Taps down = makeTaps(source.height, height);
    const int count = width * 4;
    std::vector<std::int32_t> horizontal(static_cast<std::size_t>(count));
    std::vector<std::int32_t> acc(static_cast<std::size_t>(count));
    out.resize(bgraByteCount(width, height));
    int cachedRow = -1;  // consecutive output rows share their boundary source row
    for (int y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        int sy = down.first[static_cast<std::size_t>(y)];
        for (int k = down.offset[y]; k < down.offset[y + 1]; ++k, ++sy) {
            if (sy != cachedRow) {
                (simd ? horizontalSse41 : horizontalScalar)(source.row(sy), across,
                                                            horizontal.data());
                cachedRow = sy;
            }
            (simd ? accumulateSse41 : accumulateScalar)(acc.data(), horizontal.data(),
                                                        down.weight[k], count);
        }
        storeRow(acc.data(), count, out.data() + static_cast<std::size_t>(y) * count);
    }
    return Ok{};
}

}  // namespace quillmar
