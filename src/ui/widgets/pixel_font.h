#pragma once
// Fonts sized in pixels: they keep their size whatever text scale (logical DPI) the desktop sets.

#include <QFont>

namespace quillmar::ui {

inline QFont pixelFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace quillmar::ui
