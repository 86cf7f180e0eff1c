#pragma once
// A documents folder that answers at once or when the test releases the answer.

#include <functional>
#include <vector>

#include "platform/documents_folder.h"

namespace quillmar {

class ManualDocumentsFolder final : public DocumentsFolder {
public:
    explicit ManualDocumentsFolder(QString folderPath = {}, bool answerAtOnce = true)
        : folder(std::move(folderPath)), atOnce(answerAtOnce) {}

    void locate(std::function<void(const QString& path)> onFound) override {
        if (atOnce) {
            onFound(folder);
        } else {
            pending.push_back(std::move(onFound));
        }
    }

    void answer() {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& onFound : waiting) {
            onFound(folder);
        }
    }

    QString folder;
    bool atOnce;
    std::vector<std::function<void(const QString& path)>> pending;
};

}  // namespace quillmar
