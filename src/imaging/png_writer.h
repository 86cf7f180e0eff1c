#pragma once
// PNG writer for captures: signature, IHDR (8-bit RGBA), one IDAT holding a zlib stream of stored
// deflate blocks (header 78 01, no compression), IEND. Every row uses the Paeth filter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

// Length of the PNG that encodePng writes for an image of this size.
std::size_t pngEncodedSize(int width, int height);

// Encodes B,G,R,A pixels as PNG R,G,B,A (alpha passed through) into `out`, which is resized to
// the PNG's length; a buffer of the same size is reused without new allocation.
Status encodePng(const BgraView& pixels, std::vector<std::uint8_t>& out,
                 SimdLevel level = bestSimdLevel());

// Receives a PNG in pieces, in order; an error stops the encoding with it.
using PngSink = std::function<Status(std::span<const std::uint8_t>)>;

// The bytes encodePng writes, handed to `sink` in pieces of a few hundred kilobytes as they are
// made, so the file is never held whole.
Status encodePngTo(const BgraView& pixels, const PngSink& sink, SimdLevel level = bestSimdLevel());

// The capture cycle's encoder: `bgra` holds tightly packed rows; shorter than width*height*4 is
// an error.
Status pngFromBuffer(std::span<const std::uint8_t> bgra, int width, int height,
                     std::vector<std::uint8_t>& out, SimdLevel level = bestSimdLevel());

}  // namespace quillmar
