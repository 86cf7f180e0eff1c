#pragma once
// Opens web addresses and local files with the user's default programs.

#include <QUrl>
#include <memory>

namespace quillmar {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Whether there is a program for this kind of URL (a scheme with a handler, an existing file).
    virtual bool canOpen(const QUrl& url) = 0;
    // Hands the URL over without waiting for the program; false when that failed.
    virtual bool open(const QUrl& url) = 0;
};

// The implementation of this operating system.
std::unique_ptr<UrlOpener> createUrlOpener();

}  // namespace quillmar
