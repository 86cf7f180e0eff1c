#pragma once
// URL scheme registration on Linux desktops, as the freedesktop.org desktop entry and MIME
// application rules describe it: a hidden desktop entry quillmar.desktop in the user's
// applications folder ($XDG_DATA_HOME/applications) that handles x-scheme-handler/quillmar, made
// the user's default handler in $XDG_CONFIG_HOME/mimeapps.list. Where an installed package's
// quillmar.desktop runs this executable, that entry serves and the user gets no copy of it.

#include <QByteArray>

#include "platform/url_scheme.h"

namespace quillmar {

class XdgUrlSchemeRegistrar final : public UrlSchemeRegistrar {
public:
    // Rewrites both files atomically. Only the handler line of mimeapps.list changes: every other
    // line of it stays byte for byte.
    Status registerScheme(const QString& executablePath) override;
};

// The Exec value that runs `executablePath` with the URL: the path quoted for the Exec key, then
// escaped as a key file string value, '%' doubled; " %u" appended.
QString desktopEntryExec(const QString& executablePath);

// `mimeApps` (the bytes of a mimeapps.list) with `entry` (key=value) as the only line for its key
// in the [Default Applications] group: an existing line is replaced, the group added when missing.
QByteArray withDefaultApplication(const QByteArray& mimeApps, const QByteArray& entry);

}  // namespace quillmar
