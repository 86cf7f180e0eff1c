// mpost and the probe against a real HTTPS installation on 127.0.0.1.

#include "net/mpost.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>

#include "net/http_exchange.h"
#include "net/mget.h"
#include "net/net_config.h"
#include "net/reachability.h"
#include "test_installation.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr auto kShortDeadline = std::chrono::milliseconds(1500);

QJsonObject faults(const QJsonObject& byPath) {
    return QJsonObject{{QStringLiteral("faults"), byPath}};
}

QJsonObject reply(int status, const QString& body) {
    return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), body}};
}

class MpostTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = TestInstallation::startForClient();
        ASSERT_NE(server, nullptr);
    }

    QString url(const QString& path) const {
        return QStringLiteral("https://") + server->host() + path;
    }

    QJsonValue post(const QString& path, FormFields fields = {},
                    const QString& socketErrMsg = QStringLiteral("Soket!")) {
        return mpost(std::move(fields), url(path), socketErrMsg).result();
    }

    void setDeadline(std::chrono::milliseconds deadline) {
        NetConfig config = netConfig();
        config.postDeadline = deadline;
        config.getDeadline = deadline;
        setNetConfig(config);
    }

    std::unique_ptr<TestInstallation> server;
};

TEST_F(MpostTest, signInReplyIsDecodedAsAnObject) {
    const QJsonValue result = post(QStringLiteral("/api/quillmar/checkUser"),
                                   {{QStringLiteral("username"), QStringLiteral("ayse")},
                                    {QStringLiteral("password"), QStringLiteral("gizli parola")}});
    ASSERT_TRUE(result.isObject()) << result.toString().toStdString();
    EXPECT_EQ(result[QStringLiteral("SUCCESS")], QStringLiteral("1"));
    EXPECT_EQ(result[QStringLiteral("FULLNAME")], QStringLiteral("Ayşe Yılmaz"));
}

TEST_F(MpostTest, serverSeesTheExactFormBytesAndHeaders) {
    const QJsonValue result = post(QStringLiteral("/api/quillmar/addScreenShot"),
                                   {{QStringLiteral("CRMID"), QStringLiteral("ş 1")},
                                    {QStringLiteral("FILE"), QStringLiteral("ab+c/d==")},
                                    {QStringLiteral("AFK"), QStringLiteral("0")}});
    ASSERT_TRUE(result.isObject()) << result.toString().toStdString();
    const QList<QJsonObject> log = server->log();
    ASSERT_EQ(log.size(), 1);
    const QByteArray expected = "CRMID=%C5%9F+1&FILE=ab%2Bc%2Fd%3D%3D&AFK=0";
    EXPECT_EQ(log[0][QStringLiteral("body")].toString().toUtf8(), expected);
    EXPECT_EQ(log[0][QStringLiteral("method")], QStringLiteral("POST"));
    const QJsonObject headers = log[0][QStringLiteral("headers")].toObject();
    EXPECT_EQ(headers[QStringLiteral("content-type")],
              QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    EXPECT_EQ(headers[QStringLiteral("content-length")], QString::number(expected.size()));
    const QJsonArray form = log[0][QStringLiteral("form")].toArray();
    ASSERT_EQ(form.size(), 3);
    EXPECT_EQ(form[0], (QJsonArray{QStringLiteral("CRMID"), QStringLiteral("ş 1")}));
    EXPECT_EQ(form[1], (QJsonArray{QStringLiteral("FILE"), QStringLiteral("ab+c/d==")}));
}

TEST_F(MpostTest, everyStatusOtherThan200IsTheSameFailure) {
    const QString path = QStringLiteral("/api/quillmar/checkUser");
    for (const int status : {201, 204, 400, 404, 500, 503}) {
        server->setConfig(faults({{path, reply(status, QStringLiteral("{\"SUCCESS\":\"1\"}"))}}));
        EXPECT_EQ(post(path), QJsonValue(statusNot200Text())) << status;
    }
}

TEST_F(MpostTest, bodiesOfA200ReplyBecomeTheirJsonValueOrADecodingText) {
    const QString path = QStringLiteral("/api/quillmar/checkUser");
    const auto answer = [&](const QJsonObject& fault) {
        server->setConfig(faults({{path, fault}}));
        return post(path);
    };
    EXPECT_EQ(answer(reply(200, QStringLiteral("\"x\""))), QJsonValue(QStringLiteral("x")));
    EXPECT_EQ(answer(reply(200, QStringLiteral("null"))), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(answer(reply(200, QStringLiteral(" 7 "))), QJsonValue(7));
    const QJsonValue html = answer(
        QJsonObject{{QStringLiteral("body"), QStringLiteral("<html><body>Hata</body></html>")},
                    {QStringLiteral("contentType"), QStringLiteral("text/html")}});
    ASSERT_TRUE(html.isString());
    EXPECT_TRUE(html.toString().startsWith(QStringLiteral("Sunucu yanıtı JSON olarak çözülemedi")))
        << html.toString().toStdString();
    // "{\"a\":\"\xFF\"}" as raw bytes: JSON that is not UTF-8.
    const QJsonValue notUtf8 =
        answer(QJsonObject{{QStringLiteral("bodyBase64"), QStringLiteral("eyJhIjoi/yJ9")}});
    EXPECT_EQ(notUtf8, QJsonValue(QStringLiteral("Sunucu yanıtı geçerli UTF-8 değil.")));
}

TEST_F(MpostTest, redirectsAreFollowedUpToFiveInARow) {
    const auto chain = [&](int redirects) {
        QJsonObject byPath;
        for (int i = 0; i < redirects; ++i) {
            byPath.insert(
                QStringLiteral("/r%1").arg(i),
                QJsonObject{{QStringLiteral("redirect"), QStringLiteral("/r%1").arg(i + 1)}});
        }
        byPath.insert(QStringLiteral("/r%1").arg(redirects),
                      reply(200, QStringLiteral("[\"end\"]")));
        server->setConfig(faults(byPath));
        return post(QStringLiteral("/r0"));
    };
    EXPECT_EQ(chain(1), QJsonValue(QJsonArray{QStringLiteral("end")}));
    EXPECT_EQ(chain(5), QJsonValue(QJsonArray{QStringLiteral("end")}));
    // A redirect that is not followed leaves a status other than 200 as the last answer.
    EXPECT_EQ(chain(6), QJsonValue(statusNot200Text()));
    server->setConfig(faults(
        {{QStringLiteral("/r0"),
          QJsonObject{{QStringLiteral("redirect"), QStringLiteral("http://127.0.0.1:1/plain")}}}}));
    EXPECT_EQ(post(QStringLiteral("/r0")), QJsonValue(statusNot200Text())) << "HTTPS to HTTP";
}

TEST_F(MpostTest, aPostIsNeverRedirectedToAnotherHostOrPort) {
    // A second server with the same certificate: trusted like the first, on another port. The
    // redirects within one installation are followed (redirectsAreFollowedUpToFiveInARow).
    const std::unique_ptr<TestInstallation> other = TestInstallation::start(
        {}, {QStringLiteral("--cert"), server->dir() + QStringLiteral("/server-cert.pem"),
             QStringLiteral("--key"), server->dir() + QStringLiteral("/server-key.pem")});
    ASSERT_NE(other, nullptr);
    const QString otherPort =
        QStringLiteral("https://127.0.0.1:%1/api/quillmar/checkUser").arg(other->port());
    // The certificate names both 127.0.0.1 and localhost.
    const QString otherHost =
        QStringLiteral("https://localhost:%1/api/quillmar/checkUser").arg(server->port());
    const FormFields credentials = {{QStringLiteral("username"), QStringLiteral("ayse")},
                                    {QStringLiteral("password"), QStringLiteral("gizli parola")}};
    const std::pair<int, QString> redirects[] = {
        {307, otherPort}, {308, otherPort}, {302, otherPort}, {307, otherHost}};
    for (const auto& [status, location] : redirects) {
        const std::string label = std::to_string(status) + " to " + location.toStdString();
        server->setConfig(faults(
            {{QStringLiteral("/moved"), QJsonObject{{QStringLiteral("redirect"), location},
                                                    {QStringLiteral("redirectStatus"), status}}}}));
        const qsizetype before = server->log().size();
        EXPECT_EQ(post(QStringLiteral("/moved"), credentials), QJsonValue(statusNot200Text()))
            << label;
        EXPECT_EQ(server->log().size(), before + 1) << label;
    }
    EXPECT_TRUE(other->log().isEmpty()) << "the password reached another server";
}

TEST_F(MpostTest, requestsNeverOfferHttp2) {
    ASSERT_TRUE(post(QStringLiteral("/api/quillmar/checkUser"),
                     {{QStringLiteral("username"), QStringLiteral("ayse")},
                      {QStringLiteral("password"), QStringLiteral("gizli parola")}})
                    .isObject());
    ASSERT_TRUE(mget(url(QStringLiteral("/download/quillmar/"))).result());
    const QList<QJsonObject> log = server->log();
    ASSERT_EQ(log.size(), 2);
    for (const QJsonObject& line : log) {
        EXPECT_FALSE(line[QStringLiteral("alpn")].toArray().contains(QStringLiteral("h2")))
            << line[QStringLiteral("method")].toString().toStdString();
    }
}

TEST_F(MpostTest, socketLevelFailuresGiveTheCallersText) {
    EXPECT_EQ(mpost({}, QStringLiteral("https://quillmar-test.invalid/api/quillmar/checkUser"),
                    QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!"))
                  .result(),
              QJsonValue(QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!")));
    EXPECT_EQ(mpost({}, QStringLiteral("https://quillmar-test.invalid/x")).result(),
              QJsonValue(QStringLiteral("Sunucuya erişilemiyor!")));
    // The probe port is open but nothing listens for HTTPS there: connection refused.
    EXPECT_EQ(mpost({}, QStringLiteral("https://127.0.0.1:%1/x").arg(server->probePort()),
                    QStringLiteral("Soket!"))
                  .result(),
              QJsonValue(QStringLiteral("Soket!")));
    server->setConfig(
        faults({{QStringLiteral("/cut"), QJsonObject{{QStringLiteral("close"), true}}}}));
    EXPECT_EQ(post(QStringLiteral("/cut")), QJsonValue(QStringLiteral("Soket!")));
}

// The request is sent whatever the probe says; only a socket-level failure asks it, to choose
// between "offline" and the caller's text. The operating system's "no network" alone stops a
// request before it is sent.
TEST_F(MpostTest, theProbeOnlyChoosesTheTextOfASocketFailure) {
    const QString refused = QStringLiteral("127.0.0.1:1");  // nothing listens there
    const struct {
        const char* name;
        bool osNetwork;
        bool probeOpen;
        QString target;      // where the POST goes
        QString signedInAt;  // the installation the probe asks once someone is signed in
        QJsonValue expected;
        bool sent;
    } cases[] = {
        {"installation answers, probe closed",
         true,
         false,
         server->host(),
         {},
         QJsonValue(QJsonValue::Undefined),
         true},
        {"installation refuses, probe open", true, true, refused, {}, u"Soket!"_s, false},
        {"installation refuses, probe closed", true, false, refused, {}, noInternetText(), false},
        {"os says no network", false, true, server->host(), {}, noInternetText(), false},
        {"signed in: the installation itself is asked", true, false, refused, server->host(),
         u"Soket!"_s, false},
        {"signed in, installation gone", true, true, refused, refused, noInternetText(), false},
    };
    for (const auto& c : cases) {
        server->setProbeOpen(c.probeOpen);
        setNetworkPresent(c.osNetwork);
        setSignedInSite(c.signedInAt);
        const qsizetype before = server->log().size();
        const QJsonValue result =
            mpost({},
                  QStringLiteral("https://") + c.target + QStringLiteral("/api/quillmar/checkUser"),
                  u"Soket!"_s)
                .result();
        if (c.expected.isUndefined()) {
            EXPECT_TRUE(result.isObject()) << c.name << ": " << result.toString().toStdString();
        } else {
            EXPECT_EQ(result, c.expected) << c.name;
        }
        EXPECT_EQ(server->log().size(), before + (c.sent ? 1 : 0)) << c.name;
    }
    setNetworkPresent(true);
    setSignedInSite(QString());
    server->setProbeOpen(true);
}

TEST_F(MpostTest, theProbeAsksTheFirstHopWithoutProxy) {
    EXPECT_TRUE(isConnectedToInternet().result());
    server->setProbeOpen(false);
    EXPECT_FALSE(isConnectedToInternet().result()) << "before sign-in: the public probe address";
    setSignedInSite(server->host());
    EXPECT_TRUE(isConnectedToInternet().result()) << "signed in: the installation";
    setNetworkPresent(false);
    EXPECT_FALSE(isConnectedToInternet().result()) << "the operating system says no network";
    setNetworkPresent(true);
    NetConfig config = netConfig();
    config.probeOff = true;
    setSignedInSite(QString());
    setNetConfig(config);
    EXPECT_TRUE(isConnectedToInternet().result()) << "off: the operating system alone";
    config.probeOff = false;
    setNetConfig(config);
    server->setProbeOpen(true);
}

TEST_F(MpostTest, noConnectionIsReusedBetweenRequests) {
    const FormFields credentials = {{u"username"_s, u"ayse"_s}, {u"password"_s, u"gizli parola"_s}};
    ASSERT_TRUE(post(QStringLiteral("/api/quillmar/checkUser"), credentials).isObject());
    ASSERT_TRUE(mget(url(QStringLiteral("/download/quillmar/"))).result());
    QList<QFuture<QJsonValue>> together;
    for (int i = 0; i < 4; ++i) {
        together.append(mpost(credentials, url(QStringLiteral("/api/quillmar/checkUser"))));
    }
    for (const QFuture<QJsonValue>& future : together) {
        EXPECT_TRUE(future.result().isObject());
    }
    ASSERT_TRUE(post(QStringLiteral("/api/quillmar/checkUser"), credentials).isObject());
    const QList<QJsonObject> log = server->log();
    ASSERT_EQ(log.size(), 7);
    QSet<int> ports;
    for (const QJsonObject& line : log) {
        ports.insert(line[QStringLiteral("remotePort")].toInt());
    }
    EXPECT_FALSE(ports.contains(0)) << "the log names no client port";
    EXPECT_EQ(ports.size(), log.size()) << "two requests shared a connection";
}

TEST_F(MpostTest, certificateFromAnUntrustedAuthorityFails) {
    const std::unique_ptr<TestInstallation> other = TestInstallation::start();
    ASSERT_NE(other, nullptr);
    for (const QString& caFile : {QString(), other->caFile()}) {
        NetConfig config = netConfig();
        config.caFile = caFile;
        setNetConfig(config);
        const QJsonValue result = post(QStringLiteral("/api/quillmar/checkUser"));
        ASSERT_TRUE(result.isString());
        EXPECT_TRUE(result.toString().startsWith(QStringLiteral("Güvenli bağlantı kurulamadı")))
            << result.toString().toStdString();
    }
    EXPECT_TRUE(server->log().isEmpty());
}

TEST_F(MpostTest, aServerThatNeverAnswersOrTricklesEndsAtTheDeadline) {
    setDeadline(kShortDeadline);
    const QByteArray longBody(400, ' ');
    server->setConfig(
        faults({{QStringLiteral("/silent"), QJsonObject{{QStringLiteral("delayMs"), 600'000}}},
                {QStringLiteral("/trickle"),
                 QJsonObject{{QStringLiteral("body"), QString::fromLatin1(longBody + "1")},
                             {QStringLiteral("trickleMs"), 100}}}}));
    for (const QString& path : {QStringLiteral("/silent"), QStringLiteral("/trickle")}) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(post(path), QJsonValue(QStringLiteral("Sunucu zamanında yanıt vermedi!")))
            << path.toStdString();
        // Far below the 40 s the trickle would take, far above the deadline.
        EXPECT_LT(clock.elapsed(), 20'000) << path.toStdString();
    }
}

TEST_F(MpostTest, aLargerBodyGetsALongerDeadline) {
    NetConfig config = netConfig();
    config.postDeadline = std::chrono::milliseconds(1'000);
    config.postDeadlinePerMiB = std::chrono::milliseconds(6'000);
    setNetConfig(config);
    server->setConfig(
        faults({{QStringLiteral("/slow"), QJsonObject{{QStringLiteral("body"), QStringLiteral("1")},
                                                      {QStringLiteral("delayMs"), 2'500}}}}));
    const FormFields upload = {{QStringLiteral("FILE"), QString(1024 * 1024, QLatin1Char('A'))}};
    EXPECT_EQ(post(QStringLiteral("/slow"), upload).toVariant().toString().toStdString(), "1");
    EXPECT_EQ(post(QStringLiteral("/slow")),
              QJsonValue(QStringLiteral("Sunucu zamanında yanıt vermedi!")));
}

TEST_F(MpostTest, hangingRequestsDoNotHoldBackOthers) {
    server->setConfig(
        faults({{QStringLiteral("/silent"), QJsonObject{{QStringLiteral("delayMs"), 600'000}}}}));
    QList<QFuture<QJsonValue>> hanging;
    for (int i = 0; i < 4; ++i) {
        hanging.append(mpost({}, url(QStringLiteral("/silent"))));
    }
    ASSERT_TRUE(server->waitForLogCount(4, 30'000));
    QFutureWatcher<QJsonValue> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<QJsonValue>::finished);
    watcher.setFuture(mpost({{QStringLiteral("username"), QStringLiteral("ayse")},
                             {QStringLiteral("password"), QStringLiteral("gizli parola")}},
                            url(QStringLiteral("/api/quillmar/checkUser"))));
    ASSERT_TRUE(finished.wait(30'000));
    EXPECT_TRUE(watcher.result().isObject());
    for (const QFuture<QJsonValue>& future : hanging) {
        EXPECT_FALSE(future.isFinished());
    }
    // Stopping the server cuts the hanging connections, so no worker outlives the test.
    server.reset();
    for (QFuture<QJsonValue>& future : hanging) {
        future.waitForFinished();
    }
}

TEST_F(MpostTest, aReplyPastTheCapEndsLikeAnyUnusableReply) {
    const QString path = QStringLiteral("/api/quillmar/checkUser");
    const QString fits =
        QStringLiteral("\"") + QString(kMaxReplyBytes - 2, QLatin1Char('a')) + QStringLiteral("\"");
    server->setConfig(faults({{path, reply(200, fits)}}));
    EXPECT_EQ(post(path).toString().size(), kMaxReplyBytes - 2);
    const QString tooLong =
        QStringLiteral("\"") + QString(kMaxReplyBytes, QLatin1Char('a')) + QStringLiteral("\"");
    server->setConfig(faults({{path, reply(200, tooLong)}}));
    EXPECT_EQ(post(path), QJsonValue(replyTooLargeText()));
}

}  // namespace
}  // namespace quillmar
