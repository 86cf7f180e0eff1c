#include "platform/platform_services.h"

#include "platform/qt_clock.h"
#include "platform/qt_documents_folder.h"
#include "platform/qt_screen_capture.h"

namespace quillmar {

PlatformServices createPlatformServices() {
    PlatformServices services;
    services.urlScheme = createUrlSchemeRegistrar();
    services.connectivity = createConnectivity();
    services.window = createWindowActivator();
    services.urlOpener = createUrlOpener();
    services.screen = std::make_unique<QtScreenCapture>();
    services.documents = std::make_unique<QtDocumentsFolder>();
    services.clock = std::make_unique<QtClock>();
    return services;
}

}  // namespace quillmar
