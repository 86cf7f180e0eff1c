#include "imaging/img_compare.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/image_decoder.h"

namespace quillmar {
namespace {

// term[d] == d / 765.0 exactly: a table lookup gives the bits of the per-pixel division.
const std::array<double, 766>& termTable() {
    static const std::array<double, 766> table = [] {
        std::array<double, 766> t{};
        for (int d = 0; d < 766; ++d) {
            t[static_cast<std::size_t>(d)] = static_cast<double>(d) / 765.0;
        }
        return t;
    }();
    return table;
}

double finish(double sum, int width, int height) {
    return sum * (100.0 / (height * width));
}

// Columns per strip: the strip's differences (kStrip x height 16-bit values) stay in cache.
constexpr int kStrip = 16;

inline std::uint16_t pixelDifference(const std::uint8_t* a, const std::uint8_t* b) {
    return static_cast<std::uint16_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) +
                                      std::abs(a[2] - b[2]));
}

// Differences of n pixels; returns whether any is nonzero.
bool differencesScalar(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint16_t* out) {
    std::uint16_t any = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = pixelDifference(a + 4 * i, b + 4 * i);
        any |= out[i];
    }
    return any != 0;
}

__attribute__((target("avx2"))) bool differencesAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                     int n, std::uint16_t* out) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    __m256i any = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * i));
        const __m256i diff = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va)), colour);
        const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(diff, ones8), ones16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(sums, sums), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
        any = _mm256_or_si256(any, diff);
    }
    const bool tail = differencesScalar(a + 4 * i, b + 4 * i, n - i, out + i);
    return tail || !_mm256_testz_si256(any, any);
}

using DifferencesFn = bool (*)(const std::uint8_t*, const std::uint8_t*, int, std::uint16_t*);

// One strip of columns [x0, x0 + n): differences row by row into `diffs` (row-major, kStrip per
// row), then the terms added column by column in the defined order. Zero terms are skipped,
// which keeps the bits: the sum is never -0.0, and adding +0.0 changes no other value.
double addStrip(const BgraView& a, const BgraView& b, int x0, int n, double sum,
                DifferencesFn differences, std::vector<std::uint16_t>& diffs,
                std::vector<int>& rows) {
    rows.clear();
    for (int y = 0; y < a.height; ++y) {
        std::uint16_t* d = diffs.data() + static_cast<std::size_t>(y) * kStrip;
        if (differences(a.row(y) + 4 * x0, b.row(y) + 4 * x0, n, d)) {
            rows.push_back(y);
        }
    }
    const std::array<double, 766>& term = termTable();
    for (int c = 0; c < n; ++c) {
        for (const int y : rows) {
            sum += term[diffs[static_cast<std::size_t>(y) * kStrip + static_cast<std::size_t>(c)]];
        }
    }
    return sum;
}

// Strips read a few bytes from every row in turn, which a processor whose cache does not hold
// both frames pays for with a page visit per load; they serve only screens that changed almost
// everywhere.
double compareInStrips(const BgraView& a, const BgraView& b, DifferencesFn differences) {
    thread_local std::vector<std::uint16_t> diffs;
    thread_local std::vector<int> rows;
    diffs.resize(static_cast<std::size_t>(a.height) * kStrip);
    double sum = 0;
    for (int x0 = 0; x0 < a.width; x0 += kStrip) {
        sum = addStrip(a, b, x0, std::min(kStrip, a.width - x0), sum, differences, diffs, rows);
    }
    return sum;
}

// Rows per block of the column pass: a block's differences (kBlockRows x width 16-bit values)
// stay in cache while they are turned into columns, and each column takes a whole cache line.
constexpr int kBlockRows = 32;
// The column pass holds every difference (two bytes a pixel); larger images take the strips.
constexpr std::size_t kMaxColumnPixels = std::size_t{1366} * 1536;

// Both frames read in row order, a block of rows at a time; each block's differences are turned
// into columns of a matrix of all differences, which is then added column by column, that is in
// the defined order, zero terms skipped as in the strips. Every load follows the one before it in
// memory, where the strips jump a row ahead with each.
double compareByColumns(const BgraView& a, const BgraView& b, DifferencesFn differences) {
    // Made per call, not kept per thread: two megabytes for a 1366 x 768 pair, resident only while
    // a comparison runs.
    std::vector<std::uint16_t> block;
    std::vector<std::uint16_t> columns;
    const auto width = static_cast<std::size_t>(a.width);
    const auto height = static_cast<std::size_t>(a.height);
    block.resize(kBlockRows * width);
    columns.resize(width * height);
    for (std::size_t y0 = 0; y0 < height; y0 += kBlockRows) {
        const std::size_t rows = std::min<std::size_t>(kBlockRows, height - y0);
        for (std::size_t i = 0; i < rows; ++i) {
            differences(a.row(static_cast<int>(y0 + i)), b.row(static_cast<int>(y0 + i)), a.width,
                        block.data() + i * width);
        }
        for (std::size_t x = 0; x < width; ++x) {
            std::uint16_t* column = columns.data() + x * height + y0;
            for (std::size_t i = 0; i < rows; ++i) {
                column[i] = block[i * width + x];
            }
        }
    }
    const std::array<double, 766>& term = termTable();
    double sum = 0;
    for (const std::uint16_t d : columns) {
        if (d != 0) {
            sum += term[d];
        }
    }
    return sum;
}

// A nonzero difference as the row pass lists it: the column above the low 10 bits, the
// difference (at most 765) in them.
constexpr int kDifferenceBits = 10;
// The row pass gives up beyond this many nonzero differences (1 MiB of list), so its memory stays
// small whatever the screen shows.
constexpr std::size_t kMaxListed = std::size_t{1} << 18;

// Appends the nonzero differences of one row; four at a time are skipped while all are zero.
void listRow(const std::uint16_t* d, int width, std::vector<std::uint32_t>& listed) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint64_t four = 0;
        std::memcpy(&four, d + x, sizeof four);
        if (four == 0) {
            continue;
        }
        for (int i = x; i < x + 4; ++i) {
            if (d[i] != 0) {
                listed.push_back((static_cast<std::uint32_t>(i) << kDifferenceBits) | d[i]);
            }
        }
    }
    for (; x < width; ++x) {
        if (d[x] != 0) {
            listed.push_back((static_cast<std::uint32_t>(x) << kDifferenceBits) | d[x]);
        }
    }
}

// Both frames read once in memory order, keeping the nonzero differences; then a stable counting
// sort by column puts them in the defined order (x outer, y inner), in which they are added.
// Nothing when there are too many to list.
std::optional<double> compareInRows(const BgraView& a, const BgraView& b,
                                    DifferencesFn differences) {
    thread_local std::vector<std::uint16_t> row;
    thread_local std::vector<std::uint32_t> start;
    // Up to a megabyte and a half on a busy screen: made per call, not kept per thread.
    std::vector<std::uint32_t> listed;
    std::vector<std::uint16_t> ordered;
    if (a.width >= (1 << (32 - kDifferenceBits))) {
        return std::nullopt;  // a column that the list cannot hold
    }
    row.resize(static_cast<std::size_t>(a.width));
    listed.clear();
    for (int y = 0; y < a.height; ++y) {
        if (differences(a.row(y), b.row(y), a.width, row.data())) {
            listRow(row.data(), a.width, listed);
            if (listed.size() > kMaxListed) {
                return std::nullopt;
            }
        }
    }
    start.assign(static_cast<std::size_t>(a.width) + 1, 0);
    for (const std::uint32_t entry : listed) {
        ++start[(entry >> kDifferenceBits) + 1];
    }
    for (std::size_t x = 1; x < start.size(); ++x) {
        start[x] += start[x - 1];
    }
    ordered.resize(listed.size());
    constexpr std::uint32_t kDifferenceMask = (1u << kDifferenceBits) - 1;
    for (const std::uint32_t entry : listed) {
        ordered[start[entry >> kDifferenceBits]++] =
            static_cast<std::uint16_t>(entry & kDifferenceMask);
    }
    const std::array<double, 766>& term = termTable();
    double sum = 0;
    for (const std::uint16_t d : ordered) {
        sum += term[d];
    }
    return sum;
}

}  // namespace

double compareBgraPlain(const BgraView& previous, const BgraView& current) {
    double sum = 0;
    for (int x = 0; x < previous.width; ++x) {
        for (int y = 0; y < previous.height; ++y) {
            const std::uint8_t* p = previous.row(y) + 4 * x;
            const std::uint8_t* q = current.row(y) + 4 * x;
            sum += (std::abs(p[2] - q[2]) + std::abs(p[1] - q[1]) + std::abs(p[0] - q[0])) / 765.0;
        }
    }
    return finish(sum, previous.width, previous.height);
}

double compareBgra(const BgraView& previous, const BgraView& current, SimdLevel level) {
    const DifferencesFn differences =
        level == SimdLevel::Avx2 ? differencesAvx2 : differencesScalar;
    const std::optional<double> listed = compareInRows(previous, current, differences);
    const bool columnsFit =
        static_cast<std::size_t>(previous.width) * static_cast<std::size_t>(previous.height) <=
        kMaxColumnPixels;
    const double sum = listed       ? *listed
                       : columnsFit ? compareByColumns(previous, current, differences)
                                    : compareInStrips(previous, current, differences);
    return finish(sum, previous.width, previous.height);
}

double compareDecoded(const BgraView& previous, const BgraView& current) {
    if (previous.width != current.width || previous.height != current.height) {
        return kIncomparable;
    }
    return compareBgra(previous, current);
}

Result<double> imageCompare(std::span<const std::uint8_t> previous,
                            std::span<const std::uint8_t> current) {
    thread_local std::vector<std::uint8_t> first;
    thread_local std::vector<std::uint8_t> second;
    Result<std::optional<ImageSize>> a = decodeImage(previous, first);
    if (!a) {
        return a.error();
    }
    Result<std::optional<ImageSize>> b = decodeImage(current, second);
    if (!b) {
        return b.error();
    }
    if (!a->has_value() || !b->has_value()) {
        return kIncomparable;
    }
    return compareDecoded(packedView(first, (*a)->width, (*a)->height),
                          packedView(second, (*b)->width, (*b)->height));
}

}  // namespace quillmar
