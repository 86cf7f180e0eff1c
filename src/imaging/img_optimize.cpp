#include "imaging/img_optimize.h"

#include <cmath>
#include <string>

#include "imaging/image_scaler.h"
#include "imaging/jpeg_codec.h"

namespace quillmar {

int scaledHeight(int width, int height) {
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    return static_cast<int>(std::round(static_cast<double>(kScaledWidth) / aspect));
}

Status imageResizeAndCompress(const BgraView& capture, int targetHeight,
                              std::vector<std::uint8_t>& scaled, std::vector<std::uint8_t>& jpeg) {
    if (targetHeight <= 0) {
        return makeError("scale: the target height " + std::to_string(targetHeight) +
                         " is not positive");
    }
    if (Status s = scaleBgra(capture, kScaledWidth, targetHeight, scaled); !s) {
        return s;
    }
    return encodeJpeg(packedView(scaled, kScaledWidth, targetHeight), jpeg);
}

}  // namespace quillmar
