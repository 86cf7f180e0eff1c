#pragma once
// Screen capture on X11 through the MIT shared-memory extension: the server copies the root
// window's pixels straight into a segment this process keeps, with no round trip of the pixels
// through the socket and no pixmap copy, which Qt's grab makes. The pixels are the same as Qt's
// grab gives. Anything this path cannot do exactly (display scaling, an unusual visual, a server
// without the extension or a failed request) goes to Qt's grab.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/qt_screen_capture.h"
#include "platform/screen_capture.h"

namespace quillmar {

class XcbShmScreenCapture final : public ScreenCapture {
public:
    // Nothing when this process does not run on X11 or the server offers no shared memory (a
    // display on another machine).
    static std::unique_ptr<XcbShmScreenCapture> create();
    ~XcbShmScreenCapture() override;

    Result<QSizeF> primaryDisplaySize() override;
    void capturePrimary(const QRect& area, Done done) override;

    // The shared-memory grab alone: nothing where it cannot give exactly Qt's pixels.
    std::optional<CaptureFrame> grab(const QRect& area);

private:
    struct Server;
    explicit XcbShmScreenCapture(std::unique_ptr<Server> server);

    // A buffer for a frame of `bytes` bytes that nobody else holds any more, or a new one.
    std::shared_ptr<std::vector<std::uint8_t>> frameBuffer(std::size_t bytes);

    std::unique_ptr<Server> server_;
    QtScreenCapture qt_;
    // Frames handed out before: a cycle lets go of its frame within seconds, and the next grab of
    // the same size refills that memory instead of mapping and zeroing fresh pages.
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> frames_;
};

}  // namespace quillmar
