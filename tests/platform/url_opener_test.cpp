// Which URLs go to the system, and that those reach QDesktopServices (its per-scheme handlers
// stand in for the browser and the file manager).

#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <vector>

#include "support/temp_dir.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

// Collects every URL passed to `handle`, in order. It is installed as the QDesktopServices handler
// for each scheme, so URLs that are opened land here rather than in an outside program.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public Q_SLOTS:
    // Has to be a slot, because setUrlHandler calls it by the name "handle".
    void handle(const QUrl& url) { urls.push_back(url); }
};

class UrlOpenerTest : public ::testing::Test {
protected:
    // Creates an empty file whose name has Turkish letters and spaces, so there is a local file
    // that exists, then sends every listed scheme to `catcher`.
    UrlOpenerTest() {
        folder = QString::fromStdString(dir_.path().string());
        file = folder + u"/Çalışma ğİı.txt"_s;
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        for (const QString& scheme : kSchemes) {
            QDesktopServices::setUrlHandler(scheme, &catcher, "handle");
        }
    }
    // URL handlers are global to QDesktopServices. The destructor body runs before any member is
    // destroyed, so the handlers are unset while `catcher` still exists.
    ~UrlOpenerTest() override {
        for (const QString& scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    const QStringList kSchemes{u"http"_s,     u"https"_s, u"file"_s,
                               u"quillmar"_s, u"ftp"_s,   u"mailto"_s};
    testing::TempDir dir_;
    QString folder;
    QString file;
    UrlCatcher catcher;
    std::unique_ptr<UrlOpener> opener = createUrlOpener();
};

TEST_F(UrlOpenerTest, opensOnlyWebAddressesAndExistingFiles) {
    // Openable: http and https in any letter case with a host, and local files or folders that
    // exist. Refused: a missing file, https without a host, other schemes, an empty URL and an
    // address with no scheme. Handlers are installed for quillmar, ftp and mailto too, so these
    // refusals come from the opener itself.
    const std::vector<std::pair<QUrl, bool>> cases{
        {QUrl(u"https://example.com/download?v=1.0.3"_s), true},
        {QUrl(u"http://example.com"_s), true},
        {QUrl(u"HTTPS://EXAMPLE.COM/"_s), true},
        {QUrl::fromLocalFile(file), true},
        {QUrl::fromLocalFile(folder), true},
        {QUrl::fromLocalFile(folder + u"/missing.txt"_s), false},
        {QUrl(u"https:///no-host"_s), false},
        {QUrl(u"quillmar://start"_s), false},
        {QUrl(u"ftp://example.com/file"_s), false},
        {QUrl(u"mailto:someone@example.com"_s), false},
        {QUrl(), false},
        {QUrl(u"example.com"_s), false},
    };
    for (const auto& [url, openable] : cases) {
        catcher.urls.clear();
        EXPECT_EQ(opener->canOpen(url), openable) << url.toString().toStdString();
        EXPECT_EQ(opener->open(url), openable) << url.toString().toStdString();
        // A refused URL must never reach QDesktopServices; an accepted one must reach it exactly
        // once and unchanged.
        EXPECT_EQ(catcher.urls, openable ? std::vector<QUrl>{url} : std::vector<QUrl>{})
            << url.toString().toStdString();
    }
}

}  // namespace
}  // namespace quillmar

#include "url_opener_test.moc"
