#include "fake_screen_capture.h"

namespace quillmar {

Result<QSizeF> FakeScreenCapture::primaryDisplaySize() {
    if (sizeFails) {
        return makeError("display information unavailable");
    }
    return displaySize;
}

void FakeScreenCapture::capturePrimary(const QRect& area, Done done) {
    requests.append(area);
    if (onCapture) {
        onCapture();
    }
    Result<ScreenGrab> answer = answerFor(area);
    if (deferred) {
        pending.emplace_back(std::move(answer), std::move(done));
        return;
    }
    done(std::move(answer));
}

void FakeScreenCapture::answerPending() {
    while (!pending.empty()) {
        auto [answer, done] = std::move(pending.front());
        pending.pop_front();
        done(std::move(answer));
    }
}

Result<ScreenGrab> FakeScreenCapture::answerFor(const QRect& area) {
    Answer answer = defaultAnswer;
    if (!scriptedAnswers.empty()) {
        answer = scriptedAnswers.front();
        scriptedAnswers.pop_front();
    }
    switch (answer) {
        case Answer::Error:
            return makeError("the screen could not be grabbed");
        case Answer::NoResult:
            return ScreenGrab{};
        case Answer::Refused:
            return ScreenGrab{std::nullopt, true};
        case Answer::Frame:
            break;
    }
    return ScreenGrab{frameSource ? frameSource(area)
                                  : solidFrame(area.width(), area.height(), 0x80, 0x80, 0x80)};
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
