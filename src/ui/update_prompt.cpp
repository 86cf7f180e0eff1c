#include "ui/update_prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "net/version_check.h"
#include "platform/url_opener.h"
#include "ui/app_context.h"
#include "ui/theme.h"
#include "ui/widgets/ios_alert.h"

namespace quillmar::ui {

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
    auto* text = new QLabel(QStringLiteral("Şuanki sürüm numarası: ") + currentVersion() +
                            QStringLiteral(" yeni sürüm numarası: ") + remoteVersion);
    text->setObjectName(QStringLiteral("updatePromptText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(theme::font(13));
    content->addWidget(text);
    content->addSpacing(5);
    alert->addAction(QStringLiteral("Sonra"), QStringLiteral("laterButton"),
                     [alert] { alert->close(); });
    alert->addAction(QStringLiteral("Güncelle"), QStringLiteral("updateButton"),
                     [&opener] { lauchDownloadLink(opener); });
    alert->open();
    return alert;
}

}  // namespace quillmar::ui
