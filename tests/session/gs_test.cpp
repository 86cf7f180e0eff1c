// Sign-in, sign-out and restore against a real HTTPS installation and a real box on disk.

#include "session/gs.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/json_reply.h"
#include "net/net_config.h"
#include "net/reachability.h"
#include "session/record_codec.h"
#include "session/sign_in_reply.h"
#include "storage/faulty_file_system.h"
#include "storage/local_box.h"
#include "support/qstring_printer.h"
#include "support/temp_dir.h"
#include "test_installation.h"

namespace quillmar {
namespace {

const QString kCheckUser = QStringLiteral("/api/quillmar/checkUser");
const QString kUsername = QStringLiteral("ayse");
const QString kPassword = QStringLiteral("gizli parola");

QJsonObject replyFault(const QString& body, int status = 200) {
    return QJsonObject{{QStringLiteral("faults"),
                        QJsonObject{{kCheckUser, QJsonObject{{QStringLiteral("status"), status},
                                                             {QStringLiteral("body"), body}}}}}};
}

class GsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = TestInstallation::startForClient();
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(boxDir.isValid());
        Result<std::unique_ptr<LocalBox>> opened =
            LocalBox::open("db", boxDir.path().toStdString());
        ASSERT_TRUE(opened.ok()) << opened.message();
        box = std::move(opened).value();
        gs().box = box.get();
        gs().user.reset();
    }

    void TearDown() override {
        gs().box = nullptr;
        gs().user.reset();
    }

    // The continuation runs on this thread's event loop, which must keep running meanwhile.
    static LoginResult wait(QFuture<LoginResult> future) {
        const QDeadlineTimer deadline(60'000);
        while (!future.isFinished() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() ? future.result()
                                   : LoginResult{false, QStringLiteral("timeout")};
    }

    LoginResult login(const QString& site, const QString& password = kPassword) {
        return wait(gs().login(site, kUsername, password, loginProvider));
    }

    // The stored record as a JSON object, read back through dec.
    QJsonObject storedObject() const {
        const std::optional<std::string> stored = box->getText("user");
        EXPECT_TRUE(stored.has_value());
        const Result<QString> json = dec(QString::fromStdString(stored.value_or("")));
        EXPECT_TRUE(json.ok());
        return json.ok() ? parseJsonValue(json->toUtf8()).value().toObject() : QJsonObject();
    }

    void expectFailure(const QString& site, const QString& message) {
        QSignalSpy notified(&loginProvider, &LoginProvider::isLoggedInChanged);
        const LoginResult result = login(site);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, message);
        EXPECT_FALSE(gs().user.has_value());
        EXPECT_EQ(box->size(), 0u);
        EXPECT_EQ(notified.count(), 0);
    }

    // What login tells of a success.
    LoginProvider loginProvider;
    std::unique_ptr<TestInstallation> server;
    QTemporaryDir boxDir;
    std::unique_ptr<LocalBox> box;
};

TEST_F(GsTest, signInBuildsTheUserAndStoresARecordWithoutThePassword) {
    QSignalSpy notified(&loginProvider, &LoginProvider::isLoggedInChanged);
    const LoginResult result = login(server->host());
    ASSERT_TRUE(result.success) << result.message.toStdString();
    const QString site = server->host();
    // The password served the request; the signed-in user no longer holds it.
    const User expected{site,
                        kUsername,
                        QString(),
                        QStringLiteral("42"),
                        QStringLiteral("Ayşe Yılmaz"),
                        QStringLiteral("https://") + site + QStringLiteral("/uploads/ayse.png"),
                        QStringLiteral("Uzman"),
                        QStringLiteral("Yazılım")};
    ASSERT_TRUE(gs().user.has_value());
    EXPECT_EQ(*gs().user, expected);
    EXPECT_TRUE(gs().user->password.isEmpty());
    // Set once the user and the record are in place, as restore and logout set it.
    ASSERT_EQ(notified.count(), 1);
    EXPECT_TRUE(notified.at(0).at(0).toBool());
    ASSERT_EQ(server->log().size(), 1);
    EXPECT_EQ(server->log()[0][QStringLiteral("body")],
              QStringLiteral("username=ayse&password=gizli+parola"));

    User withPassword = expected;
    withPassword.password = kPassword;
    EXPECT_EQ(box->getText("user"), storedRecord(withPassword).toStdString());
    EXPECT_EQ(dec(storedRecord(withPassword)).value(), recordJson(expected));
    EXPECT_EQ(storedObject().value(QStringLiteral("password")), QStringLiteral(""));
    EXPECT_EQ(storedObject().keys().size(), 8);
    EXPECT_EQ(box->getText("user")->find("gizli"), std::string::npos);
}

TEST_F(GsTest, failuresGiveTheirTextAndSetNothing) {
    const QString site = server->host();
    expectFailure(QStringLiteral("quillmar-test.invalid"),
                  QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!"));
    const struct {
        QJsonObject config;
        QString message;
    } cases[] = {
        {replyFault(QStringLiteral("{\"SUCCESS\":\"0\"}")),
         QStringLiteral("Giriş bilgileri doğru değil!")},
        {replyFault(QStringLiteral("{\"SUCCESS\":1,\"CRMID\":\"1\"}")),
         QStringLiteral("Giriş bilgileri doğru değil!")},
        {replyFault(QStringLiteral("{\"SUCCESS\":null}")),
         QStringLiteral("Giriş bilgileri doğru değil!")},
        {replyFault(QStringLiteral("{}")), QStringLiteral("Giriş bilgileri doğru değil!")},
        {replyFault(QStringLiteral("\"Lisans süresi doldu\"")),
         QStringLiteral("Lisans süresi doldu")},
        {replyFault(QStringLiteral("{}"), 500), QStringLiteral("Durum kodu 200 den farklı!")},
        {replyFault(QStringLiteral("{}"), 204), QStringLiteral("Durum kodu 200 den farklı!")},
        {replyFault(QStringLiteral("null")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil.")},
        {replyFault(QStringLiteral("[{\"SUCCESS\":\"1\"}]")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil.")},
        {replyFault(QStringLiteral("{\"SUCCESS\":\"1\",\"FULLNAME\":\"a\",\"PHOTO\":{},"
                                   "\"OMBRELAN_TITLE\":\"t\",\"POSITION\":\"p\"}")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil: CRMID")},
        {replyFault(QStringLiteral("{\"SUCCESS\":\"1\",\"CRMID\":7,\"FULLNAME\":\"a\",\"PHOTO\":{},"
                                   "\"OMBRELAN_TITLE\":\"t\",\"POSITION\":\"p\"}")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil: CRMID")},
        {replyFault(
             QStringLiteral("{\"SUCCESS\":\"1\",\"CRMID\":\"7\",\"FULLNAME\":\"a\","
                            "\"PHOTO\":\"x.png\",\"OMBRELAN_TITLE\":\"t\",\"POSITION\":\"p\"}")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil: PHOTO")},
        {replyFault(QStringLiteral("{\"SUCCESS\":\"1\",\"CRMID\":\"7\",\"FULLNAME\":\"a\","
                                   "\"PHOTO\":{},\"OMBRELAN_TITLE\":\"t\"}")),
         QStringLiteral("Sunucu yanıtı beklenen biçimde değil: POSITION")},
    };
    for (const auto& c : cases) {
        server->setConfig(c.config);
        expectFailure(site, c.message);
    }
    server->setConfig({});
    EXPECT_FALSE(login(site, QStringLiteral("yanlış")).success);
    EXPECT_EQ(login(site, QStringLiteral("yanlış")).message,
              QStringLiteral("Giriş bilgileri doğru değil!"));
    // Only the operating system's "no network" keeps the request from being sent.
    setNetworkPresent(false);
    expectFailure(site, QStringLiteral("İnternet bağlantınızı kontrol ediniz!"));
    setNetworkPresent(true);
}

TEST_F(GsTest, photoBigIsTakenAsTextWhateverItsKind) {
    const struct {
        QString photo;
        QString tail;
    } cases[] = {
        {QStringLiteral("{}"), QStringLiteral("/null")},
        {QStringLiteral("{\"big\":null}"), QStringLiteral("/null")},
        {QStringLiteral("{\"big\":17}"), QStringLiteral("/17")},
        {QStringLiteral("{\"big\":2.5}"), QStringLiteral("/2.5")},
        {QStringLiteral("{\"big\":true}"), QStringLiteral("/true")},
        {QStringLiteral("{\"big\":\"a/b ç.png\"}"), QStringLiteral("/a/b ç.png")},
    };
    for (const auto& c : cases) {
        server->setConfig(replyFault(
            QStringLiteral("{\"SUCCESS\":\"1\",\"CRMID\":\"7\",\"FULLNAME\":\"F\",\"PHOTO\":") +
            c.photo + QStringLiteral(",\"OMBRELAN_TITLE\":\"T\",\"POSITION\":\"P\"}")));
        ASSERT_TRUE(login(server->host()).success) << c.photo.toStdString();
        EXPECT_EQ(gs().user->photoUrl, QStringLiteral("https://") + server->host() + c.tail);
    }
}

TEST_F(GsTest, theSiteIsUsedExactlyAsTyped) {
    const QString host = server->host();
    EXPECT_EQ(checkUserUrl(host + u'/'),
              QStringLiteral("https://") + host + QStringLiteral("//api/quillmar/checkUser"));
    EXPECT_EQ(
        checkUserUrl(QStringLiteral("https://") + host),
        QStringLiteral("https://https://") + host + QStringLiteral("/api/quillmar/checkUser"));
    // Qt's HTTP client collapses the doubled slash in the request line, so this one arrives.
    EXPECT_TRUE(login(host + u'/').success);
    EXPECT_EQ(gs().user->site, host + u'/');
    EXPECT_EQ(gs().user->photoUrl,
              QStringLiteral("https://") + host + QStringLiteral("//uploads/ayse.png"));
    gs().user.reset();
    ASSERT_TRUE(box->clear().ok());
    // The host of "https://https://…" is "https", which does not resolve.
    expectFailure(QStringLiteral("https://") + host,
                  QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!"));
}

TEST_F(GsTest, signOutForgetsTheUserClearsTheBoxAndNotifies) {
    ASSERT_TRUE(login(server->host()).success);
    LoginProvider provider;
    provider.setIsLoggedIn(true);
    QSignalSpy notified(&provider, &LoginProvider::isLoggedInChanged);
    gs().logout(provider);
    EXPECT_FALSE(gs().user.has_value());
    EXPECT_EQ(box->size(), 0u);
    EXPECT_FALSE(provider.isLoggedIn());
    ASSERT_EQ(notified.count(), 1);
    EXPECT_EQ(notified[0][0], false);
}

// A power cut right after a sign-in or a sign-out must not bring the previous state back: the
// session's put and clear are forced to disk, with the folder entries that opening created. Puts
// from elsewhere stay unforced, as the box does them.
TEST_F(GsTest, storingAndClearingTheRecordAreForcedToDisk) {
    testing::TempDir temp;
    auto files = std::make_shared<testing::FaultyFileSystem>();
    Result<std::unique_ptr<LocalBox>> opened =
        LocalBox::open("db", temp.path() / "quillmar", files);
    ASSERT_TRUE(opened.ok()) << opened.message();
    gs().box = opened->get();
    using Log = std::vector<std::string>;
    const struct {
        const char* step;
        std::function<void()> run;
        Log expected;
    } steps[] = {
        // The data file and its folder are new: both folder entries are synced, once.
        {"first sign-in", [&] { ASSERT_TRUE(login(server->host()).success); },
         Log{"write db.box", "sync db.box", "syncDirectory", "syncDirectory"}},
        {"second sign-in", [&] { ASSERT_TRUE(login(server->host()).success); },
         Log{"write db.box", "sync db.box"}},
        {"sign-out",
         [] {
             LoginProvider provider;
             gs().logout(provider);
         },
         Log{"truncate db.box", "sync db.box"}},
        {"another put", [&] { ASSERT_TRUE((*opened)->putText("other", "x").ok()); },
         Log{"write db.box"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        files->log.clear();
        step.run();
        EXPECT_EQ(files->log, step.expected);
    }
}

TEST_F(GsTest, restoreSignsTheStoredUserInWithoutARequest) {
    ASSERT_TRUE(login(server->host()).success);
    User expected = *gs().user;
    expected.password.clear();
    gs().user.reset();
    const int requests = static_cast<int>(server->log().size());
    server->setConfig(replyFault(QStringLiteral("{}"), 500));

    LoginProvider provider;
    QSignalSpy notified(&provider, &LoginProvider::isLoggedInChanged);
    const Status restored = gs().restoreSession(provider);
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(gs().user, expected);
    EXPECT_TRUE(provider.isLoggedIn());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(server->log().size(), requests);
}

TEST_F(GsTest, recordsThatStillCarryAPasswordRestoreWithoutIt) {
    User old{QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("eski parola"),
             QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("h"),
             QStringLiteral("o"), QStringLiteral("p")};
    ASSERT_TRUE(box->putText("user", enc(recordJson(old)).toStdString()).ok());
    LoginProvider provider;
    ASSERT_TRUE(gs().restoreSession(provider).ok());
    User withoutPassword = old;
    withoutPassword.password.clear();
    EXPECT_EQ(gs().user, withoutPassword);
}

TEST_F(GsTest, damagedRecordsFailCleanly) {
    const User user{QStringLiteral("s"), QStringLiteral("u"), QString(),
                    QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("h"),
                    QStringLiteral("o"), QStringLiteral("p")};
    QJsonObject missingKey = user.toMap();
    missingKey.remove(QStringLiteral("crmid"));
    QJsonObject numberMember = user.toMap();
    numberMember.insert(QStringLiteral("crmid"), 42);
    const std::string records[] = {
        "not base64!",
        "",
        enc(QStringLiteral("not json")).toStdString(),
        enc(QStringLiteral("[1,2]")).toStdString(),
        enc(QStringLiteral("\"text\"")).toStdString(),
        enc(QString::fromUtf8(QJsonDocument(missingKey).toJson())).toStdString(),
        enc(QString::fromUtf8(QJsonDocument(numberMember).toJson())).toStdString(),
        enc(recordJson(user).chopped(1)).toStdString(),
    };
    for (const std::string& record : records) {
        ASSERT_TRUE(box->putText("user", record).ok());
        LoginProvider provider;
        QSignalSpy notified(&provider, &LoginProvider::isLoggedInChanged);
        EXPECT_FALSE(gs().restoreSession(provider).ok()) << record;
        EXPECT_FALSE(gs().user.has_value()) << record;
        EXPECT_EQ(notified.count(), 0) << record;
        EXPECT_EQ(box->get(BoxKey(std::string("user"))), nullptr)
            << "an unreadable record is removed: " << record;
    }
    ASSERT_TRUE(box->put(BoxKey(std::string("user")), BoxValue(std::int64_t{5})).ok());
    LoginProvider provider;
    EXPECT_FALSE(gs().restoreSession(provider).ok());
    EXPECT_FALSE(gs().user.has_value());
    EXPECT_EQ(box->get(BoxKey(std::string("user"))), nullptr);
}

TEST_F(GsTest, withoutABoxNothingIsStoredClearedOrRestored) {
    gs().box = nullptr;
    ASSERT_TRUE(login(server->host()).success);
    EXPECT_EQ(box->size(), 0u);
    LoginProvider provider;
    QSignalSpy notified(&provider, &LoginProvider::isLoggedInChanged);
    gs().logout(provider);
    EXPECT_FALSE(gs().user.has_value());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_TRUE(gs().restoreSession(provider).ok());
    EXPECT_FALSE(gs().user.has_value());
    EXPECT_FALSE(provider.isLoggedIn());
}

TEST(LoginProvider, everyAssignmentNotifiesEvenWithoutAChange) {
    LoginProvider provider;
    EXPECT_FALSE(provider.isLoggedIn());
    QSignalSpy notified(&provider, &LoginProvider::isLoggedInChanged);
    provider.setIsLoggedIn(false);
    provider.setIsLoggedIn(false);
    provider.setIsLoggedIn(true);
    provider.setIsLoggedIn(true);
    ASSERT_EQ(notified.count(), 4);
    EXPECT_EQ(notified[2][0], true);
    EXPECT_TRUE(provider.property("isLoggedIn").toBool());
}

}  // namespace
}  // namespace quillmar
