#pragma once
// The decoration of the login screen's text fields.

#include <QString>

#include "ui/widgets/outlined_text_field.h"

namespace quillmar::ui {

// An outlined border rounded to radius 9: 0x61000000 at width 1.0 while enabled, 0xFF1976D2 at
// width 1.5 while focused; `label` floats onto the border.
TextFieldDecoration tfs(const QString& label);

// A field of the client's forms with that decoration: named `objectName` for tests, `label`
// for screen readers, in the forms' 16 px font.
OutlinedTextField* tfsField(const QString& label, const QString& objectName,
                            Qt::InputMethodHints hints, QWidget* parent);

}  // namespace quillmar::ui
