#pragma once
// An SVG rendered crisp at the screen's device-pixel ratio and tinted one solid colour: every
// drawn pixel takes the colour and keeps its own coverage. Cached by path, size, colour and ratio.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quillmar::ui {

// Scaled to fit `size` with its proportions kept, centred; a null pixmap when the file cannot be
// read as SVG.
QPixmap tintedSvg(const QString& path, QSize size, QColor color, qreal devicePixelRatio);

}  // namespace quillmar::ui
