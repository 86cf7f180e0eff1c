#pragma once
// Baseline JPEG through the TurboJPEG API: JFIF APP0, 4:4:4 sampling, quality 80 (the standard
// quantisation tables scaled to 40 %), accurate integer DCT both ways.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

constexpr int kJpegQuality = 80;

// Encodes the B,G,R of each pixel (alpha dropped) into `out`, whose memory is reused.
Status encodeJpeg(const BgraView& pixels, std::vector<std::uint8_t>& out);

}  // namespace quillmar
