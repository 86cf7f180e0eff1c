#pragma once
// The client's URL scheme "quillmar": per-user registration as the scheme's handler, and the URL
// the process was started with.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "common/result.h"

namespace quillmar {

inline constexpr char kUrlScheme[] = "quillmar";

class UrlSchemeRegistrar {
public:
    virtual ~UrlSchemeRegistrar() = default;

    // Makes `executablePath` the current user's handler of the scheme, replacing an earlier
    // registration (the executable may have moved). Run at every start.
    virtual Status registerScheme(const QString& executablePath) = 0;
};

// The registrar of this operating system.
std::unique_ptr<UrlSchemeRegistrar> createUrlSchemeRegistrar();

// The start-up URL: the first argument after the program, unchanged; empty when there is none.
QString startupUrl(const QStringList& arguments);

// The text of the start-up link that main() received as `narrow` (splitStartupArguments). On
// Windows the link is read from the wide command line, so letters outside the ANSI code page
// survive; elsewhere it is `narrow` in the locale's encoding, as Qt decodes arguments.
QString startupLinkText(const std::string& narrow);

}  // namespace quillmar
