#pragma once
// The client's colours and fonts. Fonts are sized in pixels, so text keeps its nominal size
// whatever text scale the desktop sets.

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractScrollArea;
class QApplication;
class QWidget;

namespace quillmar::ui::theme {

inline constexpr QRgb kCanvas = 0xFFFFFFFF;              // the start screen's surface
inline constexpr QRgb kScaffoldBackground = 0xFFF7F9FB;  // page backgrounds
inline constexpr QRgb kPrimary = 0xFF2196F3;
inline constexpr QRgb kPrimaryDark = 0xFF1976D2;
inline constexpr QRgb kBodyText = 0xDD000000;
inline constexpr QRgb kSecondaryText = 0x8A000000;
inline constexpr QRgb kDisabledText = 0x61000000;
inline constexpr QRgb kDisabledFill = 0x1F000000;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kTracking = 0xFF4CAF50;
inline constexpr QRgb kNotTracking = 0xFF2B3A55;
inline constexpr QRgb kDivider = 0x28607D8B;

inline constexpr int kBodyPixelSize = 14;

// The default text font at a pixel size and weight.
QFont font(int pixelSize = kBodyPixelSize, QFont::Weight weight = QFont::Normal);

// Palette, application font and locale (en_US) for the whole client.
void apply(QApplication& application);

// Slim scroll bars without arrow buttons, as a touch-era page has, instead of the desktop style's.
void slimScrollBars(QAbstractScrollArea& area);

// Makes `widget` fill its background with `color`.
void fillBackground(QWidget& widget, QRgb color);

// A colour as style sheets write it: "#RRGGBB" when opaque, else "rgba(r, g, b, a)".
QString css(QRgb color);

// `color` with another alpha (0 to 255).
constexpr QRgb withAlpha(QRgb color, int alpha) {
    return (color & 0x00FFFFFFu) | (static_cast<QRgb>(alpha) << 24);
}

}  // namespace quillmar::ui::theme
