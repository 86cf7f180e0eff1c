#pragma once
// The offer of another version found on the vendor download page, and the opening of that page.

#include <QString>

class QWidget;

namespace quillmar {
class UrlOpener;
}

namespace quillmar::ui {

class IosAlert;

// Opens the download page with the user's web browser when the system can open it.
void lauchDownloadLink(UrlOpener& opener);

// Whether a version read from the download page is to be offered: any value but our own.
bool offersUpdate(const QString& remoteVersion);

// Shows the prompt over `window`: "Sonra" closes it, "Güncelle" opens the download page and leaves
// it open, a click outside closes it.
IosAlert* showUpdatePrompt(QWidget& window, const QString& remoteVersion, UrlOpener& opener);

}  // namespace quillmar::ui
