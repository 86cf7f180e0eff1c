// URL scheme registration on Windows: the Qt side of registerUrlScheme. Qt names files with '/';
// the registry holds the path as Windows writes it.

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "platform/url_scheme.h"
#include "platform/windows/command_line.h"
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

QString startupLinkText(const std::string& narrow) {
    // main()'s argv is in the ANSI code page, which turns letters outside it into '?'.
    const std::wstring wide = windows::startupLinkFromCommandLine(::GetCommandLineW());
    return wide.empty() ? QString::fromLocal8Bit(narrow) : QString::fromStdWString(wide);
}

}  // namespace quillmar
