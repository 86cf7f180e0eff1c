#include "imaging/image_scaler.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quillmar {
// Named rather than anonymous: BgraRowScaler::State, a member of a class with linkage, holds its
// types.
namespace scaling {

// Weights of one axis are integers summing to exactly 1 << kWeightBits per output pixel.
constexpr int kWeightBits = 12;
constexpr int kHorizontalShift = 4;  // keeps horizontal sums below 1 << 16
constexpr int kOutputShift = 2 * kWeightBits - kHorizontalShift;

// Every output pixel reads `count` consecutive source pixels from `first`, weights padded with
// zeros to an even count (the vector kernel takes taps in pairs) and moved back from the right
// edge so no tap reads past the row.
struct Taps {
    int count = 0;
    std::vector<int> first;
    std::vector<std::int32_t> weight;  // count per output pixel
    // The same weights two by two as the vector kernels take them, (w[k + 1] << 16) | w[k]:
    // count / 2 per output pixel.
    std::vector<std::int32_t> pairs;
};

// Coverage of output pixel i: source interval [i * scale, (i + 1) * scale).
std::vector<std::pair<int, std::vector<std::int32_t>>> coverage(int sourceSize, int size) {
    std::vector<std::pair<int, std::vector<std::int32_t>>> out;
    const double scale = static_cast<double>(sourceSize) / size;
    for (int i = 0; i < size; ++i) {
        const double from = i * scale;
        const double to = std::min<double>((i + 1) * scale, sourceSize);
        const int lo = std::min(static_cast<int>(from), sourceSize - 1);
        const int hi = std::max(lo + 1, std::min(sourceSize, static_cast<int>(std::ceil(to))));
        std::vector<std::int32_t> w;
        int total = 0;
        for (int s = lo; s < hi; ++s) {
            const double cover = std::min<double>(s + 1, to) - std::max<double>(s, from);
            w.push_back(
                static_cast<std::int32_t>(std::lround(cover / (to - from) * (1 << kWeightBits))));
            total += w.back();
        }
        // Rounding leftovers go to the largest weight so every output pixel keeps full weight.
        *std::max_element(w.begin(), w.end()) += (1 << kWeightBits) - total;
        out.emplace_back(lo, std::move(w));
    }
    return out;
}

Taps makeTaps(int sourceSize, int size) {
    const auto cover = coverage(sourceSize, size);
    Taps taps;
    for (const auto& c : cover) {
        taps.count = std::max(taps.count, static_cast<int>(c.second.size()));
    }
    taps.count += taps.count % 2;
    for (const auto& [lo, w] : cover) {
        const int first = std::max(0, std::min(lo, sourceSize - taps.count));
        taps.first.push_back(first);
        const std::size_t at = taps.weight.size();
        taps.weight.resize(at + static_cast<std::size_t>(taps.count), 0);
        for (std::size_t k = 0; k < w.size(); ++k) {
            taps.weight[at + static_cast<std::size_t>(lo - first) + k] = w[k];
        }
    }
    for (std::size_t k = 0; k + 1 < taps.weight.size(); k += 2) {
        taps.pairs.push_back((taps.weight[k + 1] << 16) | taps.weight[k]);
    }
    return taps;
}

// Two taps at a time: the pair of source pixels is spread to 16-bit lanes b0 b1 g0 g1 r0 r1 a0 a1
// and multiplied with w0 w1 pairs, giving four 32-bit channel sums for the output pixel at `out`.
__attribute__((target("sse4.1"))) inline void horizontalPixelSse41(const std::uint8_t* src,
                                                                   const std::int32_t* pairs,
                                                                   int count, std::int32_t* out) {
    const __m128i spread = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    __m128i acc = _mm_set1_epi32(1 << (kHorizontalShift - 1));
    for (int k = 0; k < count; k += 2) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * k));
        const __m128i weights = _mm_set1_epi32(pairs[k / 2]);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(pair, spread), weights));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srli_epi32(acc, kHorizontalShift));
}

__attribute__((target("sse4.1"))) void horizontalSse41(const std::uint8_t* row, const Taps& taps,
                                                       std::int32_t* out) {
    const int n = static_cast<int>(taps.first.size());
    const std::int32_t* w = taps.pairs.data();
    for (int i = 0; i < n; ++i, w += taps.count / 2) {
        horizontalPixelSse41(row + 4 * taps.first[static_cast<std::size_t>(i)], w, taps.count,
                             out + 4 * i);
    }
}

// Two output pixels at a time, one in each 128-bit lane, the same arithmetic as horizontalSse41;
// the source ahead of the reads is fetched early, because a 4K capture does not fit in cache.
__attribute__((target("avx2"))) void horizontalAvx2(const std::uint8_t* row, const Taps& taps,
                                                    std::int32_t* out) {
    const int n = static_cast<int>(taps.first.size());
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                            0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i round = _mm256_set1_epi32(1 << (kHorizontalShift - 1));
    const std::int32_t* w = taps.pairs.data();
    const int count = taps.count;
    const int half = count / 2;
    int i = 0;
    for (; i + 2 <= n; i += 2, w += count) {
        const std::uint8_t* src0 = row + 4 * taps.first[static_cast<std::size_t>(i)];
        const std::uint8_t* src1 = row + 4 * taps.first[static_cast<std::size_t>(i) + 1];
        _mm_prefetch(reinterpret_cast<const char*>(src1) + 512, _MM_HINT_T0);
        const std::int32_t* w1 = w + half;
        __m256i acc = round;
        for (int k = 0; k < count; k += 2) {
            const __m256i pair = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src0 + 4 * k))),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src1 + 4 * k)), 1);
            const __m256i weights = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_set1_epi32(w[k / 2])), _mm_set1_epi32(w1[k / 2]), 1);
            acc = _mm256_add_epi32(acc,
                                   _mm256_madd_epi16(_mm256_shuffle_epi8(pair, spread), weights));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                            _mm256_srli_epi32(acc, kHorizontalShift));
    }
    if (i < n) {
        horizontalPixelSse41(row + 4 * taps.first.back(), w, count, out + 4 * i);
    }
}

void horizontalScalar(const std::uint8_t* row, const Taps& taps, std::int32_t* out) {
    const int n = static_cast<int>(taps.first.size());
    const std::int32_t* w = taps.weight.data();
    for (int i = 0; i < n; ++i, w += taps.count) {
        const std::uint8_t* src = row + 4 * taps.first[static_cast<std::size_t>(i)];
        std::int32_t acc[4] = {};
        for (int k = 0; k < taps.count; ++k) {
            if (w[k] == 0) {
                continue;  // padding, possibly past the end of a very narrow row
            }
            for (int ch = 0; ch < 4; ++ch) {
                acc[ch] += src[4 * k + ch] * w[k];
            }
        }
        for (int ch = 0; ch < 4; ++ch) {
            out[4 * i + ch] = (acc[ch] + (1 << (kHorizontalShift - 1))) >> kHorizontalShift;
        }
    }
}

// Adds `row` times `weight` to the vertical sums. The first source row of an output row
// (kFirst) sets the sums instead, so they need no clearing beforehand.
template <bool kFirst>
__attribute__((target("sse4.1"))) void sumRowSse41(std::int32_t* acc, const std::int32_t* row,
                                                   std::int32_t weight, int count) {
    const __m128i w = _mm_set1_epi32(weight);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* a = reinterpret_cast<__m128i*>(acc + i);
        const __m128i product =
            _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), w);
        _mm_storeu_si128(a, kFirst ? product : _mm_add_epi32(_mm_loadu_si128(a), product));
    }
    for (; i < count; ++i) {
        acc[i] = (kFirst ? 0 : acc[i]) + row[i] * weight;
    }
}

template <bool kFirst>
__attribute__((target("avx2"))) void sumRowAvx2(std::int32_t* acc, const std::int32_t* row,
                                                std::int32_t weight, int count) {
    const __m256i w = _mm256_set1_epi32(weight);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* a = reinterpret_cast<__m256i*>(acc + i);
        const __m256i product =
            _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), w);
        _mm256_storeu_si256(a, kFirst ? product : _mm256_add_epi32(_mm256_loadu_si256(a), product));
    }
    for (; i < count; ++i) {
        acc[i] = (kFirst ? 0 : acc[i]) + row[i] * weight;
    }
}

template <bool kFirst>
void sumRowScalar(std::int32_t* acc, const std::int32_t* row, std::int32_t weight, int count) {
    for (int i = 0; i < count; ++i) {
        acc[i] = (kFirst ? 0 : acc[i]) + row[i] * weight;
    }
}

constexpr std::int32_t kRound = 1 << (kOutputShift - 1);

__attribute__((target("sse4.1"))) void storeRowSse41(const std::int32_t* acc, int count,
                                                     std::uint8_t* out) {
    const __m128i round = _mm_set1_epi32(kRound);
    const auto at = [&](int i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
        return _mm_srai_epi32(_mm_add_epi32(v, round), kOutputShift);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i lo = _mm_packus_epi32(at(i), at(i + 4));
        const __m128i hi = _mm_packus_epi32(at(i + 8), at(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(std::min(255, (acc[i] + kRound) >> kOutputShift));
    }
}

void storeRowScalar(const std::int32_t* acc, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(std::min(255, (acc[i] + kRound) >> kOutputShift));
    }
}

}  // namespace scaling

// The source rows of one output row are filtered across once and kept in a ring, slot
// sy % down.count: the windows of consecutive output rows overlap and only move forward.
struct BgraRowScaler::State {
    BgraView source;
    scaling::Taps across;
    scaling::Taps down;
    int count = 0;  // output row bytes, as 32-bit sums
    std::vector<std::int32_t> acc;
    std::vector<std::int32_t> ring;
    std::vector<int> held;
    void (*horizontalPass)(const std::uint8_t*, const scaling::Taps&, std::int32_t*) = nullptr;
    void (*start)(std::int32_t*, const std::int32_t*, std::int32_t, int) = nullptr;
    void (*accumulate)(std::int32_t*, const std::int32_t*, std::int32_t, int) = nullptr;
    void (*store)(const std::int32_t*, int, std::uint8_t*) = nullptr;
};

BgraRowScaler::BgraRowScaler(const BgraView& source, int width, int height, SimdLevel level)
    : width_(width), height_(height) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 ||
        source.data == nullptr) {
        status_ = makeError("scale: an image has no pixels");
        return;
    }
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.source = source;
    const bool simd = level != SimdLevel::Scalar;
    s.across = scaling::makeTaps(source.width, width);
    s.down = scaling::makeTaps(source.height, height);
    s.count = width * 4;
    s.acc.resize(static_cast<std::size_t>(s.count));
    // Horizontal pairs need two source pixels; a one-pixel-wide source takes the scalar path.
    const bool pairs = simd && source.width >= s.across.count;
    s.horizontalPass = !pairs                     ? scaling::horizontalScalar
                       : level == SimdLevel::Avx2 ? scaling::horizontalAvx2
                                                  : scaling::horizontalSse41;
    s.start = !simd                      ? scaling::sumRowScalar<true>
              : level == SimdLevel::Avx2 ? scaling::sumRowAvx2<true>
                                         : scaling::sumRowSse41<true>;
    s.accumulate = !simd                      ? scaling::sumRowScalar<false>
                   : level == SimdLevel::Avx2 ? scaling::sumRowAvx2<false>
                                              : scaling::sumRowSse41<false>;
    s.store = simd ? scaling::storeRowSse41 : scaling::storeRowScalar;
    const auto slots = static_cast<std::size_t>(s.down.count);
    s.ring.resize(slots * static_cast<std::size_t>(s.count));
    s.held.assign(slots, -1);
}

BgraRowScaler::~BgraRowScaler() = default;

bool BgraRowScaler::nextRow(std::uint8_t* out) {
    if (!status_ || next_ >= height_) {
        return false;
    }
    State& s = *state_;
    const int y = next_++;
    const auto slots = s.held.size();
    bool started = false;
    const std::int32_t* wy = s.down.weight.data() + static_cast<std::size_t>(y) * s.down.count;
    for (int k = 0; k < s.down.count; ++k) {
        const int sy = s.down.first[static_cast<std::size_t>(y)] + k;
        if (wy[k] == 0) {
            continue;
        }
        const std::size_t slot = static_cast<std::size_t>(sy) % slots;
        std::int32_t* filtered = s.ring.data() + slot * static_cast<std::size_t>(s.count);
        if (s.held[slot] != sy) {
            s.horizontalPass(s.source.row(sy), s.across, filtered);
            s.held[slot] = sy;
        }
        (started ? s.accumulate : s.start)(s.acc.data(), filtered, wy[k], s.count);
        started = true;
    }
    if (!started) {
        std::fill(s.acc.begin(), s.acc.end(), 0);  // no weight at all: not seen, but defined
    }
    s.store(s.acc.data(), s.count, out);
    return true;
}

Status scaleBgra(const BgraView& source, int width, int height, std::vector<std::uint8_t>& out,
                 SimdLevel level) {
    BgraRowScaler scaler(source, width, height, level);
    if (!scaler.status()) {
        return scaler.status();
    }
    out.resize(bgraByteCount(width, height));
    for (std::uint8_t* row = out.data(); scaler.nextRow(row);
         row += static_cast<std::size_t>(width) * 4) {
    }
    return Ok{};
}

}  // namespace quillmar
