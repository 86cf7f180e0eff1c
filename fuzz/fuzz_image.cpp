// Encoded images as the cycle meets them in saved.png: decoded, and compared with themselves
// (nothing changed: 0) and with a small image of another size (incomparable).

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/image_decoder.h"
#include "imaging/img_compare.h"
#include "imaging/png_writer.h"

namespace {

// A 1x1 capture as the cycle writes it: no real capture is that small.
const std::vector<std::uint8_t>& onePixelPng() {
    static const std::vector<std::uint8_t> png = [] {
        const std::uint8_t pixel[] = {1, 2, 3, 255};
        std::vector<std::uint8_t> out;
        if (!quillmar::pngFromBuffer(pixel, 1, 1, out)) {
            std::abort();
        }
        return out;
    }();
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span input(data, size);
    std::vector<std::uint8_t> bgra;
    const auto decoded = quillmar::decodeImage(input, bgra);
    const auto same = quillmar::imageCompare(input, input);
    // The comparison decodes both sides with the same decoder as above.
    if (static_cast<bool>(decoded) != static_cast<bool>(same)) {
        std::abort();
    }
    if (decoded && decoded->has_value()) {
        const auto pixels = static_cast<std::size_t>((*decoded)->width) *
                            static_cast<std::size_t>((*decoded)->height);
        if (bgra.size() != pixels * 4 || *same != 0.0) {
            std::abort();
        }
    }
    (void)quillmar::imageCompare(input, onePixelPng());
    return 0;
}
