#pragma once
// Captures wider than kScaledWidth are scaled to that width and stored as JPEG.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

constexpr int kScaledWidth = 1366;

// H = round(1366 / (width / height)) in double precision, in that order, halves away from zero.
int scaledHeight(int width, int height);

// Scales the capture's pixels to kScaledWidth x targetHeight and encodes them as JPEG into `jpeg`,
// row by row: the scaled image is never held whole. The bytes are those of scaleBgra followed by
// encodeJpeg.
Status imageResizeAndCompress(const BgraView& capture, int targetHeight,
                              std::vector<std::uint8_t>& jpeg);

}  // namespace quillmar
