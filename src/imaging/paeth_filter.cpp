/*
 * Builds PNG Paeth-filtered rows from B,G,R,A capture rows, writing each pixel as R,G,B,A.
 * paethKernel returns a scalar, SSE4.1 or AVX2 kernel, and bestSimdLevel detects the best level
 * once. Each kernel filters the pixel range [from, to) of the current row against the previous
 * row. The vector kernels send pixel 0 through the scalar code and pass their leftover pixels to
 * the next narrower kernel.
 */
#include "imaging/paeth_filter.h"

#include <immintrin.h>

#include <cstdlib>

namespace quillmar {

SimdLevel bestSimdLevel() {
    // Detected on the first call only; later calls return the stored level.
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return SimdLevel::Avx2;
        }
        if (__builtin_cpu_supports("sse4.1")) {
            return SimdLevel::Sse41;
        }
        return SimdLevel::Scalar;
    }();
    return level;
}

namespace detail {
namespace {

// PNG channel i comes from capture byte kSource[i]: R = 2, G = 1, B = 0, A = 3.
constexpr int kSource[4] = {2, 1, 0, 3};

void paethScalar(const std::uint8_t* cur, const std::uint8_t* prev, int from, int to,
                 std::uint8_t* dst) {
    // dst receives 4 bytes for each pixel in [from, to), so callers pass dst already placed at
    // pixel from's output.
    for (int p = from; p < to; ++p) {
        const std::uint8_t* x = cur + 4 * p;
        const std::uint8_t* up = prev + 4 * p;
        for (int ch = 0; ch < 4; ++ch) {
            const int s = kSource[ch];
            // a and c are the same channel one pixel to the left in this row and the row above;
            // pixel 0 takes 0 for both.
            const int a = p > 0 ? x[s - 4] : 0;
            const int c = p > 0 ? up[s - 4] : 0;
            *dst++ = static_cast<std::uint8_t>(x[s] - paethPredictor(a, up[s], c));
        }
    }
}

// The vector kernels use pc = |(a - c) + (b - c)|, which is pa + pb when both differences have
// the same sign and |pa - pb| otherwise; saturating pa + pb at 255 keeps every comparison's outcome
// because pa and pb never exceed 255.
__attribute__((target("sse4.1"))) inline __m128i paeth16(__m128i raw, __m128i a, __m128i b,
                                                         __m128i c, __m128i order) {
    // pa = |b - c| and pb = |a - c|: of the two saturating subtractions one is zero, so their OR
    // is the absolute difference.
    const __m128i pa = _mm_or_si128(_mm_subs_epu8(b, c), _mm_subs_epu8(c, b));
    const __m128i pb = _mm_or_si128(_mm_subs_epu8(a, c), _mm_subs_epu8(c, a));
    // Equal flags mean b - c and a - c have the same sign, so pc is the saturated sum; otherwise
    // it is |pa - pb|.
    const __m128i bGeC = _mm_cmpeq_epi8(_mm_max_epu8(b, c), b);
    const __m128i aGeC = _mm_cmpeq_epi8(_mm_max_epu8(a, c), a);
    const __m128i sum = _mm_adds_epu8(pa, pb);
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(pa, pb), _mm_subs_epu8(pb, pa));
    const __m128i pc = _mm_blendv_epi8(diff, sum, _mm_cmpeq_epi8(bGeC, aGeC));
    const __m128i paLePb = _mm_cmpeq_epi8(_mm_min_epu8(pa, pb), pa);
    const __m128i paLePc = _mm_cmpeq_epi8(_mm_min_epu8(pa, pc), pa);
    const __m128i pbLePc = _mm_cmpeq_epi8(_mm_min_epu8(pb, pc), pb);
    // Ties favour a, then b: a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
    const __m128i pred =
        _mm_blendv_epi8(_mm_blendv_epi8(c, b, pbLePc), a, _mm_and_si128(paLePb, paLePc));
    // The byte subtraction wraps modulo 256 like the scalar cast, and the shuffle reorders each
    // pixel's channels by the same mapping as kSource.
    return _mm_shuffle_epi8(_mm_sub_epi8(raw, pred), order);
}

__attribute__((target("sse4.1"))) void paethSse41(const std::uint8_t* cur, const std::uint8_t* prev,
                                                  int from, int to, std::uint8_t* dst) {
    // The loads below read the pixel before p, which pixel 0 lacks, so it goes through the scalar
    // path first.
    if (from == 0 && to > 0) {
        paethScalar(cur, prev, 0, 1, dst);
        dst += 4;
        from = 1;
    }
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int p = from;
    for (; p + 4 <= to; p += 4, dst += 16) {
        const auto load = [](const std::uint8_t* q) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        };
        const __m128i out = paeth16(load(cur + 4 * p), load(cur + 4 * p - 4), load(prev + 4 * p),
                                    load(prev + 4 * p - 4), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
    }
    paethScalar(cur, prev, p, to, dst);
}

__attribute__((target("avx2"))) inline __m256i load256(const std::uint8_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

__attribute__((target("avx2"))) void paethAvx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                               int from, int to, std::uint8_t* dst) {
    if (from == 0 && to > 0) {
        paethScalar(cur, prev, 0, 1, dst);
        dst += 4;
        from = 1;
    }
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
                                           1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int p = from;
    // Uses the same arithmetic as paeth16 on eight pixels. shuffle_epi8 works within each 128-bit
    // half, so order repeats its pattern.
    for (; p + 8 <= to; p += 8, dst += 32) {
        const __m256i raw = load256(cur + 4 * p);
        const __m256i a = load256(cur + 4 * p - 4);
        const __m256i b = load256(prev + 4 * p);
        const __m256i c = load256(prev + 4 * p - 4);
        const __m256i pa = _mm256_or_si256(_mm256_subs_epu8(b, c), _mm256_subs_epu8(c, b));
        const __m256i pb = _mm256_or_si256(_mm256_subs_epu8(a, c), _mm256_subs_epu8(c, a));
        const __m256i bGeC = _mm256_cmpeq_epi8(_mm256_max_epu8(b, c), b);
        const __m256i aGeC = _mm256_cmpeq_epi8(_mm256_max_epu8(a, c), a);
        const __m256i sum = _mm256_adds_epu8(pa, pb);
        const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
        const __m256i pc = _mm256_blendv_epi8(diff, sum, _mm256_cmpeq_epi8(bGeC, aGeC));
        const __m256i paLePb = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pb), pa);
        const __m256i paLePc = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pc), pa);
        const __m256i pbLePc = _mm256_cmpeq_epi8(_mm256_min_epu8(pb, pc), pb);
        const __m256i pred = _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, pbLePc), a,
                                                _mm256_and_si256(paLePb, paLePc));
        const __m256i out = _mm256_shuffle_epi8(_mm256_sub_epi8(raw, pred), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
    }
    // Up to seven pixels remain; p is at least 1 here whenever to > 0, so paethSse41 skips its
    // pixel-0 step.
    paethSse41(cur, prev, p, to, dst);
}

}  // namespace

PaethRowFn paethKernel(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2:
            return paethAvx2;
        case SimdLevel::Sse41:
            return paethSse41;
        case SimdLevel::Scalar:
            break;
    }
    return paethScalar;
}

}  // namespace detail
}  // namespace quillmar
