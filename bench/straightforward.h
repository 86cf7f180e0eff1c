#pragma once
// The pipeline made of the libraries alone, as a baseline: libpng at the same settings (level 0,
// Paeth on every row, one IDAT), Qt's smooth scaling, TurboJPEG, saved.png decoded from disk for
// every comparison, and the plain comparison loop.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillmar::bench {

// B,G,R,A pixels to PNG with libpng.
std::vector<std::uint8_t> libpngEncode(const std::vector<std::uint8_t>& bgra, int width,
                                       int height);

struct PlainResult {
    bool compared = false;
    double difference = 0;
};

// One cycle the straightforward way, writing original.png and saved.png in `dir`.
PlainResult plainCycle(const std::vector<std::uint8_t>& bgra, int width, int height,
                       const std::filesystem::path& dir);

}  // namespace quillmar::bench
