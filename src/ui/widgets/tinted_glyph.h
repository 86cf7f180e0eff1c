#pragma once
// The client's line glyphs, drawn in code and tinted one solid colour at the screen's
// device-pixel ratio: every drawn pixel takes the colour and keeps its own coverage. Each glyph
// is the drawing of its file in assets/ (same path data, same 24 x 24 box, same pen), drawn with
// QPainter so that the client needs no SVG renderer at run time; tests hold the two together.
// Cached by glyph, size, colour and ratio.

#include <QColor>
#include <QPixmap>
#include <QSize>

namespace quillmar::ui {

enum class Glyph {
    SignOut,   // assets/log-out.svg: a door standing open and an arrow leaving through it
    Download,  // assets/download.svg: an arrow pointing down onto a tray
};

// Scaled to fit `size` with its proportions kept, centred; `size` x `devicePixelRatio` pixels.
QPixmap tintedGlyph(Glyph glyph, QSize size, QColor color, qreal devicePixelRatio);

}  // namespace quillmar::ui
