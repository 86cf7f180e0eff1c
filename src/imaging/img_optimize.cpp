/*
 * Scales a capture to kScaledWidth wide and encodes it as JPEG, with scaledHeight giving the
 * height that keeps the aspect ratio. The encoder pulls scaled rows from a BgraRowScaler a few at
 * a time, so the scaled image is never held whole.
 */
#include "imaging/img_optimize.h"

#include <cmath>
#include <string>

#include "imaging/image_scaler.h"
#include "imaging/jpeg_codec.h"

namespace quillmar {

int scaledHeight(int width, int height) {
    // For 1920 x 1080 the aspect is 1.777..., and 1366 / aspect = 768.375, which rounds to 768.
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    return static_cast<int>(std::round(static_cast<double>(kScaledWidth) / aspect));
}

Status imageResizeAndCompress(const BgraView& capture, int targetHeight,
                              std::vector<std::uint8_t>& jpeg) {
    if (targetHeight <= 0) {
        return makeError("scale: the target height " + std::to_string(targetHeight) +
                         " is not positive");
    }
    BgraRowScaler scaler(capture, kScaledWidth, targetHeight);
    if (!scaler.status()) {
        return scaler.status();
    }
    constexpr std::size_t kRowBytes = static_cast<std::size_t>(kScaledWidth) * 4;
    return encodeJpegRows(
        kScaledWidth, targetHeight,
        [&scaler](std::uint8_t* rows, int count) {
            for (int i = 0; i < count; ++i) {
                scaler.nextRow(rows + static_cast<std::size_t>(i) * kRowBytes);
            }
        },
        jpeg);
}

}  // namespace quillmar
