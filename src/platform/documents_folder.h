#pragma once
// The user's documents folder.

#include <QString>
#include <functional>

namespace quillmar {

class DocumentsFolder {
public:
    virtual ~DocumentsFolder() = default;

    // The answer may come at once or later on the UI thread; callers must not assume either.
    virtual void locate(std::function<void(const QString& path)> onFound) = 0;
};

}  // namespace quillmar
