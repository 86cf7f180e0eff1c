#pragma once
// The assets compiled into the client (assets/ in the source tree) and the few steps that make
// them usable: resource registration, the bundled monospaced font, the window icon and the
// change log text.

#include <QIcon>
#include <QString>

namespace quillmar::ui {

inline const QString kChangeLogAsset = QStringLiteral(":/changelog.txt");
inline const QString kLogOutIcon = QStringLiteral(":/assets/log-out.svg");
inline const QString kDownloadIcon = QStringLiteral(":/assets/download.svg");
inline const QString kRecordingIcon = QStringLiteral(":/assets/recording.ico");  // 16 and 32 px
inline const QString kAppIconSvg = QStringLiteral(":/assets/quillmar.svg");
inline const QString kAppIconPng = QStringLiteral(":/assets/quillmar-256.png");
inline const QString kMonoFontAsset = QStringLiteral(":/assets/fonts/DejaVuSansMono.ttf");

// The family name screens ask for when they want the bundled monospaced font.
inline const QString kMonoFamily = QStringLiteral("mono");

// Makes sure the resources are registered; safe to call any number of times, from the UI thread.
void initAssets();

// Loads the bundled monospaced font and makes kMonoFamily resolve to it. True when
// QFont(kMonoFamily) then resolves to a fixed-pitch font. Needs a QGuiApplication; a later call
// does not load the font again.
bool registerMonoFont();

// The window icon at the sizes window managers and taskbars ask for, drawn from kAppIconSvg
// (kAppIconPng at 256 px). Needs a QGuiApplication.
QIcon applicationIcon();

// The change log as text; empty when it cannot be read or is not valid UTF-8.
QString readChangeLog();

// A text file read as UTF-8; empty when it cannot be read or is not valid UTF-8.
QString readUtf8File(const QString& path);

}  // namespace quillmar::ui
