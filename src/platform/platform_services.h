#pragma once
// Every platform facility the client uses, made for this operating system. The taskbar is made
// separately, once the window exists.

#include <memory>

#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/documents_folder.h"
#include "platform/screen_capture.h"
#include "platform/url_opener.h"
#include "platform/url_scheme.h"
#include "platform/window_activator.h"

namespace quillmar {

struct PlatformServices {
    std::unique_ptr<UrlSchemeRegistrar> urlScheme;
    std::unique_ptr<Connectivity> connectivity;
    std::unique_ptr<WindowActivator> window;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<ScreenCapture> screen;
    std::unique_ptr<DocumentsFolder> documents;
    std::unique_ptr<Clock> clock;
};

// Needs the Qt application object.
PlatformServices createPlatformServices();

}  // namespace quillmar
