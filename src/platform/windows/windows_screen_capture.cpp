// Windows captures through Qt's grab: a per-monitor DPI aware process gets the display's physical
// pixels from it.

#include "platform/qt_screen_capture.h"

namespace quillmar {

std::unique_ptr<ScreenCapture> createScreenCapture() {
    return std::make_unique<QtScreenCapture>();
}

}  // namespace quillmar
