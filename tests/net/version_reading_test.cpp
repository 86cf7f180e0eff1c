#include <gtest/gtest.h>

#include "net/mget.h"
#include "net/version_check.h"

namespace quillmar {
namespace {

TEST(VersionReading, firstQuotedMatchOnOneLineGivesSixCharacters) {
    const struct {
        QString page;
        QString version;
    } cases[] = {
        {QStringLiteral("<a href=\"/d/Quillmar_v1.0.4.exe\">"), QStringLiteral("v1.0.4")},
        {QStringLiteral("<a href=\"Quillmar_v1.0.3x.exe\">"), QStringLiteral("v1.0.3")},
        {QStringLiteral("<a href=\"Quillmar_v1.0.10.exe\">"), QStringLiteral("v1.0.1")},
        {QStringLiteral("x_v1234\" rest"), QStringLiteral("v1234\"")},
        {QStringLiteral("_v1.0.9 has no quote on its line\n<a href=\"Q_v1.0.5.exe\">"),
         QStringLiteral("v1.0.5")},
        {QStringLiteral("<p data_value=\"x\">Q_v1.0.4.exe\""), QStringLiteral("value=")},
        {QStringLiteral("\"Q_v1.0.7.exe\" \"Q_v1.0.8.exe\""), QStringLiteral("v1.0.7")},
        {QStringLiteral("_v1.0\r.6\" then _v2.0.0\""), QStringLiteral("v2.0.0")},
        {QStringLiteral("_v1.0\u2028.6\" then _v2.0.1\""), QStringLiteral("v2.0.1")},
        {QStringLiteral("_V9.9.9\" _v1.2.3\""), QStringLiteral("v1.2.3")},
        {QStringLiteral("_vşğüöçı\""), QStringLiteral("vşğüöç")},
    };
    for (const auto& c : cases) {
        const Result<QString> version = readRemoteVersion(c.page);
        ASSERT_TRUE(version.ok()) << c.page.toStdString() << ": " << version.message();
        EXPECT_EQ(version.value(), c.version) << c.page.toStdString();
    }
}

TEST(VersionReading, noMatchOrAMatchShorterThanSevenCharactersFails) {
    const QString pages[] = {QString(),
                             QStringLiteral("no version here"),
                             QStringLiteral("_v1.0.4 without a quote"),
                             QStringLiteral("_v123\""),
                             QStringLiteral("_v\""),
                             QStringLiteral("_V1.0.4\"")};
    for (const QString& page : pages) {
        EXPECT_FALSE(readRemoteVersion(page).ok()) << page.toStdString();
    }
}

TEST(BodyText, charsetOfTheContentTypeChoosesTheDecoder) {
    const QByteArray utf8Page =
        "_v\xC5\x9F"
        "1234\"";
    const struct {
        QByteArray contentType;
        QString text;
    } cases[] = {
        {"text/html; charset=utf-8", QStringLiteral("_vş1234\"")},
        {"text/html;charset=\"UTF-8\"", QStringLiteral("_vş1234\"")},
        {"text/html; charset=utf8", QStringLiteral("_vş1234\"")},
        {"text/html", QStringLiteral("_v\u00C5\u009F1234\"")},
        {"text/html; charset=iso-8859-1", QStringLiteral("_v\u00C5\u009F1234\"")},
        {"text/html; charset=windows-1254", QStringLiteral("_v\u00C5\u009F1234\"")},
        {"", QStringLiteral("_v\u00C5\u009F1234\"")},
    };
    for (const auto& c : cases) {
        const Result<QString> text = decodeBodyText(utf8Page, c.contentType);
        ASSERT_TRUE(text.ok()) << c.contentType.toStdString();
        EXPECT_EQ(text.value(), c.text) << c.contentType.toStdString();
    }
    EXPECT_EQ(
        readRemoteVersion(decodeBodyText(utf8Page, "text/html; charset=utf-8").value()).value(),
        QStringLiteral("vş1234"));
    EXPECT_EQ(readRemoteVersion(decodeBodyText(utf8Page, "text/html").value()).value(),
              QStringLiteral("v\u00C5\u009F123"));
}

TEST(BodyText, strictCharsetsRejectBytesOutsideThem) {
    EXPECT_FALSE(decodeBodyText("_v\xFF", "text/html; charset=utf-8").ok());
    EXPECT_FALSE(decodeBodyText("_v\xC5\x9F", "text/html; charset=us-ascii").ok());
    EXPECT_TRUE(decodeBodyText("_v1", "text/html; charset=us-ascii").ok());
}

}  // namespace
}  // namespace quillmar
