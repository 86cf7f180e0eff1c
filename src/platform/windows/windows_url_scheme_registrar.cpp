// URL scheme registration on Windows: the Qt side of registerUrlScheme. Qt names files with '/';
// the registry holds the path as Windows writes it.

#include <QDir>
#include <QFileInfo>

#include "platform/url_scheme.h"
#include "platform/windows/registry_url_scheme.h"

namespace quillmar {
namespace {

class WindowsUrlSchemeRegistrar final : public UrlSchemeRegistrar {
public:
    Status registerScheme(const QString& executablePath) override {
        if (executablePath.isEmpty()) {
            return makeError("no executable path to register");
        }
        const QString nativePath =
            QDir::toNativeSeparators(QFileInfo(executablePath).absoluteFilePath());
        return windows::registerUrlScheme(nativePath.toStdWString());
    }
};

}  // namespace

std::unique_ptr<UrlSchemeRegistrar> createUrlSchemeRegistrar() {
    return std::make_unique<WindowsUrlSchemeRegistrar>();
}

}  // namespace quillmar
