#include "fake_screen_capture.h"

namespace quillmar {

Result<QSizeF> FakeScreenCapture::primaryDisplaySize() {
    if (sizeFails) {
        return makeError("display information unavailable");
    }
    return displaySize;
}

Result<std::optional<CaptureFrame>> FakeScreenCapture::capturePrimary(const QRect& area) {
    requests.append(area);
    if (onCapture) {
        onCapture();
    }
    Answer answer = defaultAnswer;
    if (!scriptedAnswers.empty()) {
        answer = scriptedAnswers.front();
        scriptedAnswers.pop_front();
    }
    switch (answer) {
        case Answer::Error:
            return makeError("the screen could not be grabbed");
        case Answer::NoResult:
            return std::optional<CaptureFrame>();
        case Answer::Frame:
            break;
    }
    return std::optional<CaptureFrame>(
        frameSource ? frameSource(area)
                    : solidFrame(area.width(), area.height(), 0x80, 0x80, 0x80));
}

CaptureFrame FakeScreenCapture::solidFrame(int width, int height, std::uint8_t blue,
                                           std::uint8_t green, std::uint8_t red) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>();
    pixels->reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        pixels->insert(pixels->end(), {blue, green, red, 0xFF});
    }
    return CaptureFrame{std::move(pixels), width, height};
}

}  // namespace quillmar
