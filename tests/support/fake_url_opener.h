#pragma once
// A URL opener that opens nothing: it records what it was asked to open.

#include <vector>

#include "platform/url_opener.h"

namespace quillmar {

class RecordingUrlOpener final : public UrlOpener {
public:
    bool canOpen(const QUrl& /*url*/) override { return canOpenAnswer; }
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return openAnswer;
    }

    bool canOpenAnswer = true;
    bool openAnswer = true;
    std::vector<QUrl> opened;
};

}  // namespace quillmar
