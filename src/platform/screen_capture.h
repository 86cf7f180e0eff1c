#pragma once
// Screen capture and display information of the primary display.

#include <QRect>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

#include "common/capture_frame.h"
#include "common/result.h"

namespace quillmar {

// What one capture gave. No frame when the platform cannot grab (a headless platform, a missing
// screen) or when the user did not let this client take screenshots (`refused`).
struct ScreenGrab {
    std::optional<CaptureFrame> frame;
    bool refused = false;
};

class ScreenCapture {
public:
    using Done = std::function<void(Result<ScreenGrab>)>;

    virtual ~ScreenCapture() = default;

    // Logical size; fractions occur under display scaling and are the caller's to truncate.
    virtual Result<QSizeF> primaryDisplaySize() = 0;

    // Calls `done` exactly once on the calling thread: before returning where the grab is
    // immediate, or later from the event loop where the desktop answers asynchronously. The frame
    // holds B,G,R,A bytes, rows exactly width * 4 bytes; an error means the grab itself failed.
    // A capture whose owner is gone must be ignored by `done` itself.
    virtual void capturePrimary(const QRect& area, Done done) = 0;
};

// The capture that works in this session (on Linux, the desktop portal under Wayland, Qt's grab
// otherwise). Needs the Qt application object.
std::unique_ptr<ScreenCapture> createScreenCapture();

}  // namespace quillmar
