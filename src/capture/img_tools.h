#pragma once
// ImgTools: the capture controller behind the screenshot view. It runs capture cycles on a
// one-second timer while tracking is on, keeps the newest capture time and image, uploads each
// image and adopts the settings the installation sends back.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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

// Lives on the UI thread. The settings (captureInterval, idleThreshold, skipImageWhenIdle,
// idleDetection) are the CaptureSettings base.
class ImgTools : public QObject, public CaptureSettings {
    Q_OBJECT

public:
    using Image = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Cycles still working (capture, files, upload) when a tick or a stop comes; a tick or a stop
    // that finds this many skips its capture, so slow storage, a slow installation or a page firing
    // start and stop links cannot pile up full-size captures in memory.
    static constexpr int kMaxCyclesInFlight = 3;

    explicit ImgTools(const ImgToolsPlatform& platform, QObject* parent = nullptr);
    ~ImgTools() override;

    // Stores the redraw callback and sets the two paths once the documents folder is known.
    void init(std::function<void()> refresh);

    // Acts only when `tracking` differs from `playing`: on starts the timer, off cancels it and
    // makes one final capture at once (unless kMaxCyclesInFlight cycles are still working).
    void updatePlayState(bool tracking);

    // Cancels the timer without a final capture; a cycle in flight ends without redraw or upload.
    void dispose();

    QString originalPath;
    QString savedPath;
    bool playing = false;
    std::unique_ptr<PeriodicTimer> timer;
    QString lastCaptureTime;
    std::function<void()> onRefresh;
    Image lastImage;  // null until a cycle completes

Q_SIGNALS:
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

    template <class T, class Handler>
    void whenFinished(QFuture<T> future, Handler handler);

    ImgToolsPlatform platform;
    std::shared_ptr<CycleProcessor> processor;
    bool disposed = false;
    int cyclesInFlight = 0;
    bool refusalExplained = false;  // the grant hint was shown since the last captured frame
};

}  // namespace quillmar
