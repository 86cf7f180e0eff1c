#pragma once
// Area-average downscaling of B,G,R,A pixels: each output pixel is the mean of the source area it
// covers, with fractional coverage at its edges.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

// Resizes into tightly packed rows in `out` (memory reused). Alpha is averaged like the colours.
// Every SIMD level gives the same bytes.
Status scaleBgra(const BgraView& source, int width, int height, std::vector<std::uint8_t>& out,
                 SimdLevel level = bestSimdLevel());

}  // namespace quillmar
