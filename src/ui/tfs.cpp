#include "ui/tfs.h"

#include "ui/theme.h"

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

OutlinedTextField* tfsField(const QString& label, const QString& objectName,
                            Qt::InputMethodHints hints, QWidget* parent) {
    auto* field = new OutlinedTextField(tfs(label), parent);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setInputMethodHints(hints);
    field->setFont(theme::font(16));
    return field;
}

}  // namespace quillmar::ui
