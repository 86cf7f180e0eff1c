#include "ui/app_context.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/platform_services.h"
#include "quillmar/build_config.h"

namespace quillmar::ui {
namespace {

// Waits for one paint of its parent, then hands the step to the event loop and goes.
class NextFrameWatcher final : public QObject {
public:
    NextFrameWatcher(QWidget& widget, std::function<void()> step)
        : QObject(&widget), step_(std::move(step)) {
        widget.installEventFilter(this);
        widget.update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(step_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> step_;
    bool fired_ = false;
};

}  // namespace

ClientServices clientServices(const PlatformServices& platform, Taskbar& taskbar,
                              ErrorSink& errors) {
    return ClientServices{*platform.connectivity,
                          *platform.window,
                          *platform.urlOpener,
                          *platform.screen,
                          *platform.documents,
                          *platform.clock,
                          taskbar,
                          errors,
                          QThreadPool::globalInstance(),
                          QString()};
}

ImgToolsPlatform capturePlatform(const ClientServices& services, MessageSink& messages) {
    return ImgToolsPlatform{services.screen,    services.taskbar, services.clock,
                            services.documents, messages,         services.errors,
                            services.imagePool};
}

QString currentVersion() {
    return QString::fromLatin1(build::kVersionText);
}

void afterNextFrame(QWidget& widget, std::function<void()> step) {
    new NextFrameWatcher(widget, std::move(step));
}

}  // namespace quillmar::ui
