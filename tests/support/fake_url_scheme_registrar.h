#pragma once
// A URL scheme registrar that records the executable paths it was given and fails when told to.

#include <string>
#include <vector>

#include "platform/url_scheme.h"

namespace quillmar {

class RecordingUrlSchemeRegistrar final : public UrlSchemeRegistrar {
public:
    Status registerScheme(const QString& executablePath) override {
        paths.push_back(executablePath);
        if (fail) {
            return makeError(failMessage);
        }
        return Ok{};
    }

    bool fail = false;
    std::string failMessage = "registration refused";
    std::vector<QString> paths;
};

}  // namespace quillmar
