#pragma once
// Paeth filtering of B,G,R,A rows into PNG R,G,B,A order, one kernel per SIMD level.

#include <cstdint>

#include "imaging/pixel_buffer.h"

namespace quillmar::detail {

// Writes the filtered PNG bytes of pixels [from, to) of one row to dst ((to - from) * 4 bytes).
// `prev` is the row above (all zeros for the first row). Filtering before reordering the channels
// is the same as reordering first: Paeth works on each channel with its own left neighbour.
using PaethRowFn = void (*)(const std::uint8_t* cur, const std::uint8_t* prev, int from, int to,
                            std::uint8_t* dst);

PaethRowFn paethKernel(SimdLevel level);

}  // namespace quillmar::detail
