#pragma once
// The assets compiled into the client (assets/ in the source tree) and the few steps that make
// them usable: resource registration, the bundled monospaced font, the window icon and the
// change log text.

#include <QIcon>
#include <QString>

namespace quillmar::ui {

inline const QString kChangeLogAsset = QStringLiteral(":/changelog.txt");
inline const QString kRecordingIcon = QStringLiteral(":/assets/recording.ico");  // 16 and 32 px
// The application icon (assets/quillmar.svg) rendered at each size window managers and taskbars
// ask for, as ":/assets/quillmar-<side>.png". Bitmaps, so that no SVG renderer is needed at run
// time; the line glyphs the screens tint are drawn in code (ui/widgets/tinted_glyph.h).
inline constexpr int kAppIconSides[] = {16, 24, 32, 48, 64, 128, 256};
inline const QString kMonoFontAsset = QStringLiteral(":/assets/fonts/DejaVuSansMono.ttf");

// The family name screens ask for when they want the bundled monospaced font.
inline const QString kMonoFamily = QStringLiteral("mono");

// Makes sure the resources are registered; safe to call any number of times, from the UI thread.
void initAssets();

// Loads the bundled monospaced font and makes kMonoFamily resolve to it. True when
// QFont(kMonoFamily) then resolves to a fixed-pitch font. Needs a QGuiApplication; a later call
// does not load the font again.
bool registerMonoFont();

// The resource path of the application icon rendered at `side` pixels, one of kAppIconSides.
QString appIconPng(int side);

// The window icon at every size of kAppIconSides. Needs a QGuiApplication.
QIcon applicationIcon();

// The change log as text; empty when it cannot be read or is not valid UTF-8.
QString readChangeLog();

// A text file read as UTF-8; empty when it cannot be read or is not valid UTF-8.
QString readUtf8File(const QString& path);

}  // namespace quillmar::ui
