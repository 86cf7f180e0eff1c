#pragma once
// Area-average downscaling of B,G,R,A pixels: each output pixel is the mean of the source area it
// covers, with fractional coverage at its edges.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"
#include "imaging/pixel_buffer.h"

namespace quillmar {

// Produces the scaled image one row at a time, top to bottom, so that a consumer such as the JPEG
// encoder takes each row while it is still in cache and the whole image is never held.
class BgraRowScaler {
public:
    // `source` must outlive the scaler.
    BgraRowScaler(const BgraView& source, int width, int height, SimdLevel level = bestSimdLevel());
    ~BgraRowScaler();
    BgraRowScaler(const BgraRowScaler&) = delete;
    BgraRowScaler& operator=(const BgraRowScaler&) = delete;

    // An error when either image has no pixels; no row is produced then.
    const Status& status() const { return status_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Writes the next row, width() * 4 bytes, to `out`; false once every row has been written.
    bool nextRow(std::uint8_t* out);

private:
    struct State;
    Status status_ = Ok{};
    int width_;
    int height_;
    int next_ = 0;
    std::unique_ptr<State> state_;
};

// Resizes into tightly packed rows in `out` (memory reused). Alpha is averaged like the colours.
// Every SIMD level gives the same bytes, and the same bytes as BgraRowScaler.
Status scaleBgra(const BgraView& source, int width, int height, std::vector<std::uint8_t>& out,
                 SimdLevel level = bestSimdLevel());

}  // namespace quillmar
