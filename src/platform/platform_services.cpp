#include "platform/platform_services.h"

#include "platform/qt_clock.h"
#include "platform/qt_documents_folder.h"

namespace quillmar {

PlatformServices createPlatformServices() {
    PlatformServices services;
    services.urlScheme = createUrlSchemeRegistrar();
    services.connectivity = createConnectivity();
    services.window = createWindowActivator();
    services.urlOpener = createUrlOpener();
    services.screen = createScreenCapture();
    services.documents = std::make_unique<QtDocumentsFolder>();
    services.clock = std::make_unique<QtClock>();
    return services;
}

}  // namespace quillmar
