#pragma once
// The documents folder as Qt's standard paths name it.

#include "platform/documents_folder.h"

namespace quillmar {

class QtDocumentsFolder final : public DocumentsFolder {
public:
    // Answers at once, before returning.
    void locate(std::function<void(const QString& path)> onFound) override;
};

}  // namespace quillmar
