#pragma once
// Synthetic screen-like captures: flat desktop, windows with text-like strokes, a photo-like
// region (gradient plus noise), and a small area (a clock) that differs between variants.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmar::bench {

inline std::vector<std::uint8_t> screenLike(int width, int height, int variant) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
            std::uint8_t b = 0x60, g = 0x40, r = 0x20;
            const bool window =
                x > width / 10 && x < width * 6 / 10 && y > height / 10 && y < height * 8 / 10;
            const bool photo = x > width * 65 / 100 && y > height / 5 && y < height * 7 / 10;
            if (y > height - height / 25) {
                b = g = r = 0x30;  // task bar
            }
            if (window) {
                const bool titleBar = y < height / 10 + 24;
                const bool glyph = !titleBar && (y % 18) < 11 &&
                                   ((x * 13 + (y % 18) * 7) % 17) < 4 && (x / 90 + y / 18) % 7 != 0;
                b = g = r = titleBar ? 0xD0 : (glyph ? 0x18 : 0xFA);
            }
            if (photo) {
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>(noise >> 28) - 8;
                b = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
                g = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
                r = static_cast<std::uint8_t>(std::clamp((x + y) * 128 / width + n, 0, 255));
            }
            const bool clock = x > width - 90 && y > height - height / 25 + 4;
            if (clock && ((x + variant * 3) % 9) < 3) {
                b = g = r = 0xF0;
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 0xFF;
        }
    }
    return px;
}

}  // namespace quillmar::bench
