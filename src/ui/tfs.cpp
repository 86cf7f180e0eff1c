#include "ui/tfs.h"

#include "ui/theme.h"

namespace quillmar::ui {

TextFieldDecoration tfs(const QString& label) {
    TextFieldDecoration decoration;
    decoration.label = label;
    decoration.cornerRadius = 9;
    // The 38 % black of hints and outlines.
    decoration.enabledBorderColor = QColor::fromRgba(theme::kDisabledText);
    decoration.enabledBorderWidth = 1.0;
    decoration.focusedBorderColor = QColor::fromRgba(theme::kPrimaryDark);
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
