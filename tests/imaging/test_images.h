#pragma once
// Pixel fixtures for the imaging and cycle tests.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/pixel_buffer.h"

namespace quillmar::testing {

inline std::vector<std::uint8_t> randomBgra(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(bgraByteCount(width, height));
    for (auto& b : px) {
        b = static_cast<std::uint8_t>(rng());
    }
    return px;
}

inline std::vector<std::uint8_t> filledBgra(int width, int height, std::uint8_t b, std::uint8_t g,
                                            std::uint8_t r, std::uint8_t a) {
    std::vector<std::uint8_t> px(bgraByteCount(width, height));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = a;
    }
    return px;
}

// A desktop-like picture: flat background, a window with text-like strokes, a gradient.
inline std::vector<std::uint8_t> screenLikeBgra(int width, int height, int variant) {
    std::vector<std::uint8_t> px = filledBgra(width, height, 0x50, 0x30, 0x20, 0xFF);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
            if (x > width / 8 && x < width / 2 && y > height / 8 && y < height * 3 / 4) {
                const bool ink = ((x * 7 + y * 3 + variant) % 11) < 2 && (y / 12) % 2 == 0;
                p[0] = p[1] = p[2] = ink ? 0x20 : 0xF0;
            } else if (x > width * 3 / 5 && y > height / 3) {
                p[0] = static_cast<std::uint8_t>(x + variant);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>((x ^ y) + variant);
            }
        }
    }
    return px;
}

// Decodes a PNG with libpng (independent of the project's decoder) into B,G,R,A.
inline bool libpngDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& bgra,
                         int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    bgra.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) != 0;
}

inline std::uint32_t readBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

}  // namespace quillmar::testing
