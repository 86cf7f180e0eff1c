#pragma once
// One screen capture as the screen-capture facility delivers it and the cycle consumes it.

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmar {

// B,G,R,A bytes, rows top to bottom, each exactly width * 4 bytes. Shared and immutable, so a
// capture crosses to a worker thread without a copy.
struct CaptureFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;
    int width = 0;
    int height = 0;
};

}  // namespace quillmar
