#pragma once
// Decoding of encoded images (JPEG, PNG) to B,G,R,A pixels, with the format told by the data.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

enum class ImageFormat { Unknown, Jpeg, Png };

// JPEG by FF D8 FF, PNG by its 8-byte signature; anything else (an empty array too) is Unknown.
ImageFormat detectImageFormat(std::span<const std::uint8_t> data);

// Decodes into tightly packed B,G,R,A rows in `bgra` (alpha 0xFF for JPEG); the vector's memory is
// reused. nullopt: the data is no image this decoder knows. An error: the data claims a known
// format but is damaged.
Result<std::optional<ImageSize>> decodeImage(std::span<const std::uint8_t> data,
                                             std::vector<std::uint8_t>& bgra);

Result<ImageSize> decodeJpeg(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& bgra);
Result<ImageSize> decodePng(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& bgra);

}  // namespace quillmar
