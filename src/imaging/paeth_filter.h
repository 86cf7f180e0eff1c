#pragma once
// Paeth filtering of B,G,R,A rows into PNG R,G,B,A order, one kernel per SIMD level.

#include <cstdint>
#include <cstdlib>

#include "imaging/pixel_buffer.h"

namespace quillmar::detail {

// Writes the filtered PNG bytes of pixels [from, to) of one row to dst ((to - from) * 4 bytes).
// `prev` is the row above (all zeros for the first row). Filtering before reordering the channels
// is the same as reordering first: Paeth works on each channel with its own left neighbour.
using PaethRowFn = void (*)(const std::uint8_t* cur, const std::uint8_t* prev, int from, int to,
                            std::uint8_t* dst);

PaethRowFn paethKernel(SimdLevel level);

// The PNG Paeth predictor of one byte from its left (a), upper (b) and upper-left (c) neighbours.
inline std::uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace quillmar::detail
