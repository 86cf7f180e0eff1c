#pragma once
// Baseline JPEG: JFIF APP0, 4:4:4 sampling, quality 80 (the standard quantisation tables scaled
// to 40 %), the standard Huffman tables, accurate integer DCT both ways. The environment has no
// say in any of it.

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

constexpr int kJpegQuality = 80;

// Encodes the B,G,R of each pixel (alpha dropped) into `out`, whose memory is reused.
Status encodeJpeg(const BgraView& pixels, std::vector<std::uint8_t>& out);

}  // namespace quillmar
