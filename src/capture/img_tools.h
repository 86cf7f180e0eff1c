#pragma once
// ImgTools: the capture controller behind the screenshot view. It runs capture cycles on a
// one-second timer while tracking is on, keeps the newest capture time and image, uploads each
// image and adopts the settings the installation sends back.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capture_paths.h"
#include "capture/capture_settings.h"
#include "capture/cycle_processor.h"
#include "platform/clock.h"
#include "platform/documents_folder.h"
#include "platform/error_sink.h"
#include "platform/message_sink.h"
#include "platform/screen_capture.h"
#include "platform/taskbar.h"

namespace quillmar {

class Gs;

// Makes every sign-out of `session` remove original.png and saved.png from the client's `folder`
// once the box is cleared, so that the next user's first cycle has no previous image to compare
// with, as after a fresh install. A cycle still in flight at that moment writes neither file back.
// Called at start, once the box is open and locked: captures found while the box holds no session
// (a removal at an earlier sign-out failed) are removed at once.
void clearCapturesAtSignOut(Gs& session, const std::filesystem::path& folder);

// The facilities a controller uses; each must outlive it. `pool` runs the per-pixel work.
struct ImgToolsPlatform {
    ScreenCapture& screen;
    Taskbar& taskbar;
    Clock& clock;
    DocumentsFolder& documents;
    MessageSink& messages;
    ErrorSink& errors;
    QThreadPool* pool = QThreadPool::globalInstance();
};

// Lives on the UI thread and belongs to the signed-in session (CaptureSession makes one per
// sign-in); views hold it by reference and redraw on refreshed(). Its settings start at the
// installation's defaults and change only through upload replies.
class ImgTools : public QObject {
    Q_OBJECT

public:
    using Image = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Cycles still working (capture, files, upload) when a tick or a stop comes; a tick or a stop
    // that finds this many skips its capture, so slow storage, a slow installation or a page firing
    // start and stop links cannot pile up full-size captures in memory.
    static constexpr int kMaxCyclesInFlight = 3;

    // `session` is who the uploads go out for; it must outlive the controller.
    ImgTools(const ImgToolsPlatform& platform, Gs& session, QObject* parent = nullptr);
    // Cancels the timer without a final capture; a cycle in flight ends without redraw or upload.
    ~ImgTools() override;

    // Sets the two paths once the documents folder is known (until then both are empty).
    void init();

    // Acts only when `tracking` differs from playing(): on starts the timer, off cancels it and
    // makes one final capture at once (unless kMaxCyclesInFlight cycles are still working).
    void updatePlayState(bool tracking);

    // Cancels the timer without a final capture; a cycle in flight ends without redraw or upload.
    void dispose();

    const QString& originalPath() const { return paths_.original; }
    const QString& savedPath() const { return paths_.saved; }
    // The tracking flag last handed to updatePlayState.
    bool playing() const { return playing_; }
    bool timerRunning() const { return timer_ != nullptr; }
    // Time of the newest capture attempt, "yyyy-MM-dd HH:mm:ss"; empty before the first.
    const QString& lastCaptureTime() const { return lastCaptureTime_; }
    // The newest processed image; null until a cycle completes.
    const Image& lastImage() const { return lastImage_; }
    // Its pixels, B,G,R,A rows (see CycleOutcome::pixels), shared with the cycle's memory of
    // saved.png; empty until a cycle completes. Alpha means nothing when the image is a JPEG.
    const CaptureFrame& lastPixels() const { return lastPixels_; }
    bool lastImageIsJpeg() const { return lastImageIsJpeg_; }
    const CaptureSettings& settings() const { return settings_; }
    // What an upload reply does; for tests that start from other settings.
    void setSettings(const CaptureSettings& settings) { settings_ = settings; }

Q_SIGNALS:
    // A cycle has a new capture time and image to show.
    void refreshed();
    // Every cycle ends with this, however it ended.
    void cycleFinished();

private:
    using Done = std::function<void()>;
    struct Processed;

    void startTimer();
    void stopTimer();
    void onTick(std::int64_t tick);
    void runTrackedCycle();
    void startProcess(Done done);
    void onCaptured(Result<ScreenGrab> grab, std::uint64_t signOutsAtStart, Done done);
    void processInBackground(CaptureFrame frame, std::uint64_t signOutsAtStart, Done done);
    void onProcessed(Processed processed, Done done);
    void send(const QString& base64, bool idle, Done done);
    void endCycle(const Done& done);
    void endCycleWithError(const std::string& message, const Done& done);

    ImgToolsPlatform platform_;
    Gs& session_;
    std::shared_ptr<CycleProcessor> processor_;
    CapturePaths paths_;
    bool playing_ = false;
    std::unique_ptr<PeriodicTimer> timer_;
    QString lastCaptureTime_;
    Image lastImage_;
    CaptureFrame lastPixels_;
    bool lastImageIsJpeg_ = false;
    CaptureSettings settings_;
    bool disposed_ = false;
    int cyclesInFlight_ = 0;
    bool refusalExplained_ = false;  // the grant hint was shown since the last captured frame
};

}  // namespace quillmar
