#pragma once
// A screen that answers as the test scripts it and records what was asked.

#include <QList>
#include <deque>
#include <functional>

#include "platform/screen_capture.h"

namespace quillmar {

class FakeScreenCapture final : public ScreenCapture {
public:
    enum class Answer { Frame, NoResult, Error };

    Result<QSizeF> primaryDisplaySize() override;
    Result<std::optional<CaptureFrame>> capturePrimary(const QRect& area) override;

    // Opaque B,G,R,A pixels of one colour.
    static CaptureFrame solidFrame(int width, int height, std::uint8_t blue, std::uint8_t green,
                                   std::uint8_t red);

    QSizeF displaySize{64.9, 48.2};
    bool sizeFails = false;
    Answer defaultAnswer = Answer::Frame;
    std::deque<Answer> scriptedAnswers;  // used first, one per capture
    // Makes the frame for a requested area; a mid-grey frame of that size when unset.
    std::function<CaptureFrame(const QRect&)> frameSource;
    std::function<void()> onCapture;  // called at every capture request

    QList<QRect> requests;
};

}  // namespace quillmar
