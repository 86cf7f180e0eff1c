// Text from the installation is data: markup in the sign-in reply, in a failure text and in the
// version read from the download page is shown as the characters it is, and never loads what it
// names (a picture on disk, or /dev/zero, which would be read on the UI thread for ever).

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTextDocument>

#include "client_fixture.h"
#include "ui/widgets/ios_alert.h"

namespace quillmar::ui::testing {
namespace {

const QString kDevZero = QStringLiteral("<img src=\"/dev/zero\">");

// Pure red: what a label that followed an <img> to the picture on disk would show.
bool showsRed(QWidget& widget) {
    const QImage drawn = widget.grab().toImage();
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            if (qRed(pixel) > 230 && qGreen(pixel) < 30 && qBlue(pixel) < 30) {
                return true;
            }
        }
    }
    return false;
}

// `text` as a JSON string, quotes and escapes included.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1).chopped(1));
}

class ServerTextTest : public ClientFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictureDir.isValid());
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(picturePath(), "PNG"));
        ClientFixture::SetUp();
    }

    QString picturePath() const { return pictureDir.filePath(QStringLiteral("red.png")); }
    QString redImage() const { return QStringLiteral("<img src=\"%1\">").arg(picturePath()); }

    // Every string member of the reply carries markup.
    QJsonObject installationConfig() const override {
        return QJsonObject{
            {QStringLiteral("users"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("username"), kSiteUser},
                 {QStringLiteral("password"), kPassword},
                 {QStringLiteral("CRMID"), QString(QStringLiteral("<b>42</b>") + kDevZero)},
                 {QStringLiteral("FULLNAME"), fullName()},
                 {QStringLiteral("OMBRELAN_TITLE"), title()},
                 {QStringLiteral("POSITION"), position()},
                 {QStringLiteral("PHOTO_BIG"), kDevZero},
             }}},
            {QStringLiteral("version"), QStringLiteral("v1.0.3")}};
    }
    QString fullName() const { return QStringLiteral("<b>Bold</b> <i>it</i> ") + redImage(); }
    QString title() const { return redImage() + QStringLiteral("<h1>Uzman</h1>"); }
    QString position() const { return kDevZero + QStringLiteral("<u>Yazılım</u>"); }

    // The label shows `full` character for character, or its beginning followed by "…" with the
    // whole text in the tooltip.
    void expectLiteral(const char* name, const QString& full) {
        SCOPED_TRACE(name);
        auto* label = find<QLabel>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        const QString shown = label->text();
        if (shown == full) {
            return;
        }
        ASSERT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
        EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        EXPECT_EQ(tip.toPlainText(), full);
    }

    void expectHeaderLiteral() {
        expectLiteral("userTitle", title());
        expectLiteral("userFullName", fullName());
        expectLiteral("userPosition", position());
        EXPECT_FALSE(showsRed(*find<QWidget>(QStringLiteral("homeHeader"))));
    }

    QTemporaryDir pictureDir;
};

TEST_F(ServerTextTest, markupInTheSignInReplyIsShownLiterallyAlsoAfterARestart) {
    start();
    find<QLineEdit>(QStringLiteral("siteField"))->setText(server->host());
    find<QLineEdit>(QStringLiteral("usernameField"))->setText(kSiteUser);
    find<QLineEdit>(QStringLiteral("passwordField"))->setText(kPassword);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("loginButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(initializer().homeScreen() != nullptr, 10000);
    ASSERT_EQ(gs().user->fullName, fullName());
    ASSERT_NO_FATAL_FAILURE(expectHeaderLiteral());

    // The stored record brings the same texts back at the next start.
    frame.reset();
    gs().user.reset();
    start();
    ASSERT_NE(initializer().homeScreen(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectHeaderLiteral());
    EXPECT_EQ(gs().user->position, position());
}

TEST_F(ServerTextTest, aFailureTextWithMarkupIsShownLiterally) {
    start();
    const QString text = QStringLiteral("<b>Bakım</b> ") + redImage() + kDevZero;
    server->setConfig(QJsonObject{
        {QStringLiteral("faults"),
         QJsonObject{{kCheckUser, QJsonObject{{QStringLiteral("body"), jsonString(text)}}}}}});
    find<QLineEdit>(QStringLiteral("siteField"))->setText(server->host());
    find<QLineEdit>(QStringLiteral("usernameField"))->setText(kSiteUser);
    find<QLineEdit>(QStringLiteral("passwordField"))->setText(kPassword);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("loginButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bar().currentMessage(), text, 10000);
    ASSERT_NO_FATAL_FAILURE(expectLiteral("snackText", text));
    EXPECT_FALSE(showsRed(bar()));
}

TEST_F(ServerTextTest, markupInTheDownloadPagesVersionIsShownLiterally) {
    server->setConfig(QJsonObject{{QStringLiteral("version"), QStringLiteral("v<b>X</b>")}});
    start();
    QTRY_COMPARE_WITH_TIMEOUT(versionChecks, 1, 10000);
    auto* prompt = find<IosAlert>(QStringLiteral("updatePrompt"));
    ASSERT_NE(prompt, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        expectLiteral("updatePromptText",
                      QStringLiteral("Şuanki sürüm numarası: v1.0.3 yeni sürüm numarası: v<b>X<")));
}

}  // namespace
}  // namespace quillmar::ui::testing
