#include "ui/tfs.h"

namespace quillmar::ui {

TextFieldDecoration tfs(const QString& label) {
    TextFieldDecoration decoration;
    decoration.label = label;
    decoration.cornerRadius = 9;
    decoration.enabledBorderColor = QColor::fromRgba(0x61000000);
    decoration.enabledBorderWidth = 1.0;
    decoration.focusedBorderColor = QColor::fromRgba(0xFF1976D2);
    decoration.focusedBorderWidth = 1.5;
    return decoration;
}

}  // namespace quillmar::ui
