#pragma once
// Screen capture on X11 through the MIT shared-memory extension: the server copies the root
// window's pixels straight into a segment this process keeps, with no round trip of the pixels
// through the socket and no pixmap copy, which Qt's grab makes. The pixels are the same as Qt's
// grab gives. Anything this path cannot do exactly (display scaling, an unusual visual, a server
// without the extension or a failed request) goes to Qt's grab.

#include <memory>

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

    std::unique_ptr<Server> server_;
    QtScreenCapture qt_;
};

}  // namespace quillmar
