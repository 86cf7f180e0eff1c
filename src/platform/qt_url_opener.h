#pragma once
// URL opener on QDesktopServices. Only web addresses and existing local files are handed to the
// system: the client never asks it to run a handler of any other scheme (its own included).

#include "platform/url_opener.h"

namespace quillmar {

class QtUrlOpener final : public UrlOpener {
public:
    // True for http and https addresses with a host and for file URLs of existing local files
    // or folders.
    bool canOpen(const QUrl& url) override;
    // Needs the Qt GUI application object. Refuses what canOpen refuses.
    bool open(const QUrl& url) override;
};

}  // namespace quillmar
