#include "ui/update_prompt.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "net/version_check.h"
#include "platform/url_opener.h"
#include "ui/app_context.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/ios_alert.h"

namespace quillmar::ui {
namespace {

// The version check reads six characters; anything longer did not come from it.
constexpr qsizetype kMaxVersionChars = 6;

}  // namespace

void lauchDownloadLink(UrlOpener& opener) {
    const QUrl page(downloadPageUrl());
    if (opener.canOpen(page)) {
        opener.open(page);
    }
}

bool offersUpdate(const QString& remoteVersion) {
    return remoteVersion != currentVersion();
}

IosAlert* showUpdatePrompt(QWidget& window, const QString& remoteVersion, UrlOpener& opener) {
    auto* alert = new IosAlert(QStringLiteral("Yeni versiyon mevcut!"), &window);
    alert->setObjectName(QStringLiteral("updatePrompt"));
    QVBoxLayout* content = alert->contentLayout();
    content->addSpacing(20);
    // The version was read from a web page: six characters of it, shown as they are.
    alert->addText(QStringLiteral("Şuanki sürüm numarası: ") + currentVersion() +
                       QStringLiteral(" yeni sürüm numarası: ") +
                       displayText(remoteVersion, kMaxVersionChars),
                   QStringLiteral("updatePromptText"), theme::font(13));
    content->addSpacing(5);
    alert->addAction(QStringLiteral("Sonra"), QStringLiteral("laterButton"),
                     [alert] { alert->close(); });
    alert->addAction(QStringLiteral("Güncelle"), QStringLiteral("updateButton"),
                     [&opener] { lauchDownloadLink(opener); });
    alert->open();
    return alert;
}

}  // namespace quillmar::ui
