// The version check and the GET beneath it against a real HTTPS installation on 127.0.0.1.

#include "net/version_check.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include "net/mget.h"
#include "net/net_config.h"
#include "test_installation.h"

namespace quillmar {
namespace {

const QString kPagePath = QStringLiteral("/download/quillmar/");

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = TestInstallation::startForClient();
        ASSERT_NE(server, nullptr);
    }

    void setPage(const QJsonObject& fault) {
        server->setConfig(QJsonObject{{QStringLiteral("faults"), QJsonObject{{kPagePath, fault}}}});
    }

    std::unique_ptr<TestInstallation> server;
};

TEST_F(VersionCheckTest, downloadPageUrlUsesTheConfiguredHost) {
    EXPECT_EQ(downloadPageUrl(), QStringLiteral("https://") + server->host() + kPagePath);
}

TEST_F(VersionCheckTest, theOfferedVersionIsRead) {
    const Result<std::optional<QString>> version = getRemoteAppVersion().result();
    ASSERT_TRUE(version.ok()) << version.message();
    EXPECT_EQ(version.value(), std::optional<QString>(QStringLiteral("v1.0.4")));
    server->setConfig(QJsonObject{{QStringLiteral("version"), QStringLiteral("v1.0.10")}});
    EXPECT_EQ(getRemoteAppVersion().result().value(),
              std::optional<QString>(QStringLiteral("v1.0.1")));
    ASSERT_EQ(server->log().size(), 2);
    EXPECT_EQ(server->log()[0][QStringLiteral("method")], QStringLiteral("GET"));
}

TEST_F(VersionCheckTest, aStatusOtherThan200YieldsNothing) {
    for (const int status : {201, 404, 500}) {
        setPage(QJsonObject{{QStringLiteral("status"), status},
                            {QStringLiteral("body"), QStringLiteral("\"Q_v9.9.9.exe\"")}});
        const Result<std::optional<QString>> version = getRemoteAppVersion().result();
        ASSERT_TRUE(version.ok()) << version.message();
        EXPECT_EQ(version.value(), std::nullopt) << status;
    }
}

TEST_F(VersionCheckTest, aPageWithoutAVersionOrAFailedRequestIsAFailure) {
    setPage(QJsonObject{{QStringLiteral("body"), QStringLiteral("<html>yok</html>")}});
    EXPECT_FALSE(getRemoteAppVersion().result().ok());
    NetConfig config = netConfig();
    config.downloadHost = QStringLiteral("quillmar-test.invalid");
    setNetConfig(config);
    EXPECT_FALSE(getRemoteAppVersion().result().ok());
}

TEST_F(VersionCheckTest, theBodyIsDecodedByTheNamedCharset) {
    // "_v" + "\u015f1234" in UTF-8 + a quotation mark.
    const QString utf8Page = QStringLiteral("X3bFnzEyMzQi");
    setPage(
        QJsonObject{{QStringLiteral("bodyBase64"), utf8Page},
                    {QStringLiteral("contentType"), QStringLiteral("text/html; charset=utf-8")}});
    EXPECT_EQ(getRemoteAppVersion().result().value(),
              std::optional<QString>(QStringLiteral("vş1234")));
    setPage(QJsonObject{{QStringLiteral("bodyBase64"), utf8Page},
                        {QStringLiteral("contentType"), QStringLiteral("text/html")}});
    EXPECT_EQ(getRemoteAppVersion().result().value(),
              std::optional<QString>(QStringLiteral("v\u00C5\u009F123")));
    // "_v\xFF12345\"" cannot be UTF-8.
    setPage(
        QJsonObject{{QStringLiteral("bodyBase64"), QStringLiteral("X3b/MTIzNDUi")},
                    {QStringLiteral("contentType"), QStringLiteral("text/html; charset=UTF-8")}});
    EXPECT_FALSE(getRemoteAppVersion().result().ok());
}

TEST_F(VersionCheckTest, getReturnsStatusHeadersAndBody) {
    const Result<HttpResponse> response =
        mget(QStringLiteral("https://") + server->host() + QStringLiteral("/uploads/ayse.png"))
            .result();
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body.startsWith("\x89PNG"));
    EXPECT_EQ(response->text, QString::fromLatin1(response->body));
}

TEST_F(VersionCheckTest, aBodyPastTheLimitEndsTheRequestWithoutHoldingIt) {
    const QString url = QStringLiteral("https://") + server->host() + kPagePath;
    setPage(QJsonObject{{QStringLiteral("body"), QString(200'000, QLatin1Char('x'))}});
    const Result<HttpResponse> tooLarge = mget(url, 100'000).result();
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(QString::fromStdString(tooLarge.message()), replyTooLargeText());
    const Result<HttpResponse> fits = mget(url, 200'000).result();
    ASSERT_TRUE(fits.ok()) << fits.message();
    EXPECT_EQ(fits->body.size(), 200'000);
}

}  // namespace
}  // namespace quillmar
