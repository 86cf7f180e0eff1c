#pragma once
// Screen capture through QScreen, for every platform Qt can grab on.

#include <QImage>

#include "platform/screen_capture.h"

namespace quillmar {

class QtScreenCapture final : public ScreenCapture {
public:
    Result<QSizeF> primaryDisplaySize() override;

    // Grabs in logical coordinates and answers at once; the frame has the device pixels Qt
    // returns (physical pixels on a DPI-aware Windows process). Refuses the offscreen platform,
    // whose grabs are garbage.
    void capturePrimary(const QRect& area, Done done) override;

    // The same grab as a plain call.
    static ScreenGrab grab(const QRect& area);
};

// B,G,R,A rows without padding from a 32-bit image; exposed for tests.
CaptureFrame frameFromImage(const QImage& image);

}  // namespace quillmar
