#pragma once
// A screen that answers as the test scripts it and records what was asked.

#include <QList>
#include <deque>
#include <functional>
#include <utility>

#include "platform/screen_capture.h"

namespace quillmar {

class FakeScreenCapture final : public ScreenCapture {
public:
    enum class Answer { Frame, NoResult, Refused, Error };

    Result<QSizeF> primaryDisplaySize() override;
    // Answers at once, as Qt's grab does, unless `deferred`: then the answer waits for
    // answerPending(), as the desktop portal's does.
    void capturePrimary(const QRect& area, Done done) override;
    // Delivers the answers held back while `deferred`, oldest first.
    void answerPending();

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
    bool deferred = false;

    QList<QRect> requests;

private:
    Result<ScreenGrab> answerFor(const QRect& area);

    std::deque<std::pair<Result<ScreenGrab>, Done>> pending;
};

}  // namespace quillmar
