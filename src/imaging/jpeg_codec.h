#pragma once
// Baseline JPEG: JFIF APP0, 4:4:4 sampling, quality 80 (the standard quantisation tables scaled
// to 40 %), the standard Huffman tables, accurate integer DCT both ways. The environment has no
// say in any of it.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

constexpr int kJpegQuality = 80;

// Encodes the B,G,R of each pixel (alpha dropped) into `out`, whose memory is reused.
Status encodeJpeg(const BgraView& pixels, std::vector<std::uint8_t>& out);

// Writes the next `count` rows of B,G,R,A pixels, top to bottom, each width * 4 bytes, to `rows`.
using JpegRowSource = std::function<void(std::uint8_t* rows, int count)>;

// The same encoding for an image that exists only row by row: `source` is asked for a few rows at
// a time, so the rows are encoded while they are still in cache.
Status encodeJpegRows(int width, int height, const JpegRowSource& source,
                      std::vector<std::uint8_t>& out);

}  // namespace quillmar
