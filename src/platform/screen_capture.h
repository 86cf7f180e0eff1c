#pragma once
// Screen capture and display information of the primary display.

#include <QRect>
#include <QSizeF>
#include <optional>

#include "common/result.h"
#include "imaging/capture_frame.h"

namespace quillmar {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Logical size; fractions occur under display scaling and are the caller's to truncate.
    virtual Result<QSizeF> primaryDisplaySize() = 0;

    // No value when the platform cannot grab (a headless platform, a missing screen). The frame
    // holds B,G,R,A bytes, rows exactly width * 4 bytes; an error means the grab itself failed.
    virtual Result<std::optional<CaptureFrame>> capturePrimary(const QRect& area) = 0;
};

}  // namespace quillmar
