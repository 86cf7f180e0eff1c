#include "capture/img_tools.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "capture/files/cycle_file_io.h"
#include "capture/upload.h"
#include "common/cpu_meter.h"
#include "common/when_finished.h"
#include "net/mpost.h"
#include "platform/process_memory.h"
#include "session/gs.h"
#include "storage/local_box.h"

namespace quillmar {
namespace {

constexpr std::chrono::seconds kTickPeriod{1};

QString captureFailedText() {
    return QStringLiteral("Ekran alımında hata ile karşılaşıldı!");
}

// Shown once after the desktop refused a capture (the user denied or cancelled screenshots), and
// again only after a capture has succeeded in between.
QString screenshotsRefusedText() {
    return QStringLiteral(
        "Ekran görüntüsü izni verilmedi! Sistem ayarlarında Gizlilik bölümünden Quillmar'ın "
        "ekran görüntüsü almasına izin veriniz.");
}

// Truncated toward zero; sizes that are no pixel count at all give an empty rectangle.
int wholePixels(double size) {
    if (!std::isfinite(size) || size < 0) {
        return 0;
    }
    return static_cast<int>(std::min(std::trunc(size), double{std::numeric_limits<int>::max()}));
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

}  // namespace

void clearCapturesAtSignOut(Gs& session, const std::filesystem::path& folder) {
    // A removal can fail (on Windows while another program holds a capture open without delete
    // sharing: a viewer, a scanner, a synchronisation client). With no session stored, no capture
    // may stay, so the removal is tried again now. Captures while a session is stored are that
    // session's.
    if (session.box != nullptr &&
        session.box->get(BoxKey(std::string(kUserRecordKey))) == nullptr) {
        (void)removeCaptureFiles(folder);
    }
    session.afterSignOut = [folder] { (void)removeCaptureFiles(folder); };
}

// What the background worker hands back: the processor's outcome and, so that the UI thread does
// not encode megabytes, the processed image in base64 (empty when the upload leaves it out).
struct ImgTools::Processed {
    Result<CycleOutcome> outcome;
    QString imageBase64;
};

ImgTools::ImgTools(const ImgToolsPlatform& platform, Gs& session, QObject* parent)
    : QObject(parent),
      platform_(platform),
      session_(session),
      processor_(std::make_shared<CycleProcessor>()) {}

ImgTools::~ImgTools() {
    dispose();
    // The watchers of cycles still in flight die with this object, so their ends never come.
    if (cyclesInFlight_ > 0) {
        platform_.taskbar.setProgressState(TaskbarProgress::NoProgress);
        platform_.taskbar.setProgressState(TaskbarProgress::Normal);
    }
}

void ImgTools::init() {
    QPointer<ImgTools> self(this);
    platform_.documents.locate([self](const QString& folder) {
        if (ImgTools* tools = self.data()) {
            tools->paths_ = capturePaths(folder);
        }
    });
}

void ImgTools::updatePlayState(bool tracking) {
    if (disposed_ || tracking == playing_) {
        return;
    }
    playing_ = tracking;
    if (tracking) {
        startTimer();
    } else {
        stopTimer();
    }
}

void ImgTools::dispose() {
    timer_.reset();
    disposed_ = true;
}

void ImgTools::startTimer() {
    timer_ =
        platform_.clock.startPeriodic(kTickPeriod, [this](std::int64_t tick) { onTick(tick); });
}

void ImgTools::stopTimer() {
    timer_.reset();
    if (cyclesInFlight_ < kMaxCyclesInFlight) {
        runTrackedCycle();
    }
}

void ImgTools::onTick(std::int64_t tick) {
    const std::int64_t n = settings_.captureInterval;
    // n - r is never 1 for a negative n, and 0 leaves no remainder to form: no capture either way.
    if (n <= 0) {
        return;
    }
    std::int64_t r = tick % n;
    if (r < 0) {
        r += n;
    }
    if (n - r == 1 && cyclesInFlight_ < kMaxCyclesInFlight) {
        runTrackedCycle();
    }
}

void ImgTools::runTrackedCycle() {
    platform_.taskbar.setProgressState(TaskbarProgress::Indeterminate);
    Taskbar& taskbar = platform_.taskbar;
    startProcess([&taskbar] {
        taskbar.setProgressState(TaskbarProgress::NoProgress);
        taskbar.setProgressState(TaskbarProgress::Normal);
    });
}

void ImgTools::startProcess(Done done) {
    ++cyclesInFlight_;
    // Taken now: a sign-out while the desktop answers or the worker runs stops the file writes.
    const std::uint64_t signOutsAtStart = signOutCount();
    const Result<QSizeF> size = platform_.screen.primaryDisplaySize();
    if (!size) {
        endCycleWithError(size.message(), done);
        return;
    }
    const QRect area(0, 0, wholePixels(size->width()), wholePixels(size->height()));
    // A controller destroyed while the desktop answers has already reset the taskbar.
    QPointer<ImgTools> self(this);
    platform_.screen.capturePrimary(
        area, [self, signOutsAtStart, done = std::move(done)](Result<ScreenGrab> grab) {
            if (ImgTools* tools = self.data()) {
                tools->onCaptured(std::move(grab), signOutsAtStart, done);
            }
        });
}

void ImgTools::onCaptured(Result<ScreenGrab> grab, std::uint64_t signOutsAtStart, Done done) {
    if (!grab) {
        endCycleWithError(grab.message(), done);
        return;
    }
    lastCaptureTime_ = platform_.clock.localNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!grab->frame) {
        platform_.messages.snack(captureFailedText());
        if (grab->refused && !refusalExplained_) {
            platform_.messages.snack(screenshotsRefusedText());
            refusalExplained_ = true;
        }
        endCycle(done);
        return;
    }
    refusalExplained_ = false;
    processInBackground(std::move(*grab->frame), signOutsAtStart, std::move(done));
}

void ImgTools::processInBackground(CaptureFrame frame, std::uint64_t signOutsAtStart, Done done) {
    const CaptureSettings settings = settings_;
    const CyclePaths paths{toPath(paths_.original), toPath(paths_.saved), signOutsAtStart};
    auto work = [processor = processor_, frame = std::move(frame), settings, paths]() -> Processed {
        try {
            Result<CycleOutcome> outcome = processor->process(
                frame, CycleSettings{settings.idleDetection, settings.idleThreshold}, paths);
            // An idle user's image is mostly left out: it is encoded only when it will be sent.
            QString base64;
            if (outcome && uploadCarriesImage(outcome->idle, settings)) {
                static CpuMeter& meter = cpuMeter("base64");
                const CpuScope cpu(meter);
                base64 = imageBase64(*outcome->processed);
            }
            return Processed{std::move(outcome), std::move(base64)};
        } catch (const std::exception& error) {
            return Processed{makeError(error.what()), {}};
        }
    };
    whenFinished(this, QtConcurrent::run(platform_.pool, std::move(work)),
                 Processed{makeError("the cycle's work ended without a result"), {}},
                 [this, done = std::move(done)](Processed processed) mutable {
                     onProcessed(std::move(processed), std::move(done));
                 });
}

void ImgTools::onProcessed(Processed processed, Done done) {
    if (disposed_) {
        endCycle(done);
        return;
    }
    if (!processed.outcome) {
        endCycleWithError(processed.outcome.message(), done);
        return;
    }
    lastImage_ = processed.outcome->processed;
    lastPixels_ = std::move(processed.outcome->pixels);
    lastImageIsJpeg_ = processed.outcome->processedIsJpeg;
    Q_EMIT refreshed();
    send(processed.imageBase64, processed.outcome->idle, std::move(done));
}

void ImgTools::send(const QString& base64, bool idle, Done done) {
    const std::optional<User>& user = session_.user;
    if (!user) {
        endCycleWithError("no signed-in user to upload for", done);
        return;
    }
    // A reply that arrived during the processing may have changed whether the image goes along.
    const QString image =
        base64.isEmpty() && uploadCarriesImage(idle, settings_) ? imageBase64(*lastImage_) : base64;
    FormFields fields = screenshotFields(user->crmid, image, idle, settings_);
    whenFinished(this, mpost(std::move(fields), screenshotUrl(user->site)),
                 [this, done = std::move(done)](const QJsonValue& reply) {
                     if (disposed_) {
                         endCycle(done);
                         return;
                     }
                     const Status applied =
                         applyScreenshotReply(reply, settings_, platform_.messages);
                     if (!applied) {
                         endCycleWithError(applied.message(), done);
                         return;
                     }
                     endCycle(done);
                 });
}

void ImgTools::endCycle(const Done& done) {
    --cyclesInFlight_;
    if (cyclesInFlight_ == 0) {
        // Nothing of the cycles stays resident until the next one but the image on show (which
        // the next comparison takes too).
        processor_->releaseIdleBuffers();
        releaseFreeMemory();
    }
    done();
    Q_EMIT cycleFinished();
}

void ImgTools::endCycleWithError(const std::string& message, const Done& done) {
    platform_.errors.reportUnhandled(QString::fromStdString(message));
    endCycle(done);
}

}  // namespace quillmar
