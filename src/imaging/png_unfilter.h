#pragma once
// Reconstruction of PNG rows (8-bit R,G,B,A, any filter type) into B,G,R,A rows.

#include <cstddef>
#include <cstdint>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar::detail {

// `filtered` holds height rows of 1 + width*4 bytes; `bgra` receives height rows of width*4.
// Paeth rows take SSE4.1 at any level above Scalar; every level gives the same bytes.
Status unfilterRgbaToBgra(const std::uint8_t* filtered, int width, int height, std::uint8_t* bgra,
                          SimdLevel level = bestSimdLevel());

}  // namespace quillmar::detail
