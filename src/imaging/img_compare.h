#pragma once
// Activity comparison: the mean colour difference of two images in percent, summed in a fixed
// order (x outer, y inner) so the result has the same bits on every machine and path.

#include <cstdint>
#include <span>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

// The value for images that cannot be compared (no image, or different sizes).
constexpr double kIncomparable = 99.0;

// Decodes both (format told by the data) and compares them. Unrecognised or empty data, or a size
// mismatch, gives kIncomparable; damaged data that a decoder rejects gives an error.
Result<double> imageCompare(std::span<const std::uint8_t> previous,
                            std::span<const std::uint8_t> current);

// Compares decoded pixels of the same size (B,G,R of each pixel; alpha ignored). Bit-identical to
// compareBgraPlain, but walks memory row by row.
double compareBgra(const BgraView& previous, const BgraView& current,
                   SimdLevel level = bestSimdLevel());

// The defined loop as written: for x, for y, sum += (|dr| + |dg| + |db|) / 765.0.
double compareBgraPlain(const BgraView& previous, const BgraView& current);

// kIncomparable when the sizes differ, else compareBgra.
double compareDecoded(const BgraView& previous, const BgraView& current);

}  // namespace quillmar
