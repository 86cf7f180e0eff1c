#include "platform/qt_documents_folder.h"

#include <QStandardPaths>

namespace quillmar {

void QtDocumentsFolder::locate(std::function<void(const QString& path)> onFound) {
    onFound(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

}  // namespace quillmar
