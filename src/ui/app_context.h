#pragma once
// What every screen below the frame reaches: the session state, the shared LoginProvider, the
// signed-in user's capture controller, the message bar and the platform facilities. The frame
// builds it; every member outlives the screens.

#include <QString>
#include <QThreadPool>
#include <functional>

#include "capture/capture_session.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/documents_folder.h"
#include "platform/error_sink.h"
#include "platform/message_sink.h"
#include "platform/screen_capture.h"
#include "platform/taskbar.h"
#include "platform/url_opener.h"
#include "platform/window_activator.h"
#include "session/gs.h"
#include "session/login_provider.h"

class QWidget;

namespace quillmar {
struct PlatformServices;
}

namespace quillmar::ui {

// The platform side, owned by start-up (or a test).
struct ClientServices {
    Connectivity& connectivity;
    WindowActivator& windowActivator;
    UrlOpener& urlOpener;
    ScreenCapture& screen;
    DocumentsFolder& documents;
    Clock& clock;
    Taskbar& taskbar;
    ErrorSink& errors;
    // Runs the per-pixel work of capture cycles and image decoding.
    QThreadPool* imagePool = QThreadPool::globalInstance();
    // The installation address an administrator set: what the login screen's field starts with.
    QString siteFromPolicy;
};

// The client's bundle: the facilities made for this system, the taskbar made for the window and
// the sink for unhandled errors. Each must outlive what the bundle is handed to.
ClientServices clientServices(const PlatformServices& platform, Taskbar& taskbar,
                              ErrorSink& errors);

// What a capture controller takes from the bundle, with `messages` for what it tells the user.
ImgToolsPlatform capturePlatform(const ClientServices& services, MessageSink& messages);

struct AppContext {
    ClientServices services;
    Gs& session;
    LoginProvider& loginProvider;
    // Owns tracking from sign-in to sign-out; screens borrow its controller.
    CaptureSession& capture;
    MessageSink& messages;
    // The top-level window: what the banner brings to the front and dialogs cover.
    QWidget& window;
};

// Shows `message` in the frame's message bar for 3 seconds, after the messages before it.
inline void snack(AppContext& context, const QString& message) {
    context.messages.snack(message);
}

// The client's own version, shown in the footer and compared with the download page's.
QString currentVersion();

// Runs `step` once, on the event loop, after `widget` has next been painted.
void afterNextFrame(QWidget& widget, std::function<void()> step);

}  // namespace quillmar::ui
