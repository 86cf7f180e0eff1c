// Hostile installations against the client's real request paths: sign-in (what the login screen
// runs), a capture cycle's upload, the version check and the GET of the user's photo. Each fault
// must end every path with its defined message while the caller's event loop (the UI thread in
// the client) keeps ticking, must cost no more memory than the reply caps allow, and must leave no
// thread or socket behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>

#include "capture/img_tools.h"
#include "capture/upload.h"
#include "capture_fakes.h"
#include "hostile_support.h"
#include "net/http_exchange.h"
#include "net/mget.h"
#include "net/mpost.h"
#include "net/net_config.h"
#include "net/version_check.h"
#include "session/gs.h"
#include "support/qstring_printer.h"
#include "test_installation.h"

namespace quillmar {
namespace {

using std::chrono::milliseconds;
using namespace hostile;

constexpr qint64 kHugeReplyBytes = 100 * kMiB;
// The home screen reads the user's photo with this cap.
constexpr qint64 kPhotoCapBytes = 8 * kMiB;
// Faults that end by themselves get a deadline they never reach, also in the sanitizer build on a
// loaded machine (inflating 100 MB there took over 30 s); a trickle runs into the short one.
constexpr milliseconds kLongDeadline{120'000};
constexpr milliseconds kTrickleDeadline{3'000};

const QString kCheckUser = QStringLiteral("/api/quillmar/checkUser");
const QString kAddScreenShot = QStringLiteral("/api/quillmar/addScreenShot");
const QString kDownloadPage = QStringLiteral("/download/quillmar/");
const QString kPhoto = QStringLiteral("/uploads/ayse.png");

// ---- The cases ----

// How one path ended: whether it failed, and the text it failed with.
struct Outcome {
    bool failed = false;
    QString text;
};

// A text that must match whole, or (for texts that carry Qt's own wording) start with `text` and
// contain `detail`.
struct Expected {
    QString text;
    bool whole = true;
    QString detail;
};

Expected exactly(const QString& text) {
    return {text, true, {}};
}
Expected startingWith(const QString& text, const QString& detail = {}) {
    return {text, false, detail};
}

void expectText(const Outcome& outcome, const Expected& expected, const char* path) {
    EXPECT_TRUE(outcome.failed) << path;
    if (expected.whole) {
        EXPECT_EQ(outcome.text, expected.text) << path;
        return;
    }
    EXPECT_TRUE(outcome.text.startsWith(expected.text))
        << path << ": " << outcome.text.toStdString();
    EXPECT_TRUE(outcome.text.contains(expected.detail, Qt::CaseInsensitive))
        << path << ": " << outcome.text.toStdString();
}

struct HostileCase {
    const char* name;
    // Applied to the route of every path; a redirect loop points each route at itself.
    QJsonObject fault;
    bool redirectToOwnPath = false;
    // Options for an installation of its own (a certificate the client must refuse).
    QStringList serverOptions;
    milliseconds deadline = kLongDeadline;
    Expected signIn;
    // Nothing: the path is not sent this fault (a nested page or photo is nothing special).
    std::optional<Expected> versionCheck;
    std::optional<Expected> photo;
};

QString nestedArrays(int depth) {
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
}

const QString kTooLarge = QStringLiteral("Sunucunun yanıtı beklenenden büyük!");
const QString kTooLate = QStringLiteral("Sunucu zamanında yanıt vermedi!");
const QString kWrongSite = QStringLiteral("Girdiğiniz ombrelan kurulum adresi hatalı!");
const QString kNoTls = QStringLiteral("Güvenli bağlantı kurulamadı: ");
const QString kRedirects = QStringLiteral("Çok fazla yönlendirme: ");

QJsonObject fault(std::initializer_list<std::pair<QString, QJsonValue>> members) {
    QJsonObject object;
    for (const auto& [key, value] : members) {
        object.insert(key, value);
    }
    return object;
}

void PrintTo(const HostileCase& hostile, std::ostream* out) {
    *out << hostile.name;
}

std::vector<HostileCase> hostileCases() {
    // A reply that starts like a sign-in answer, so only the cut can make it fail.
    const QString start = QStringLiteral("{\"SUCCESS\":\"1\",\"PAD\":\"");
    return {
        {"hundredMegabytesWithTheirLength",
         fault({{QStringLiteral("bodyBytes"), kHugeReplyBytes}}),
         false,
         {},
         kLongDeadline,
         exactly(kTooLarge),
         exactly(kTooLarge),
         exactly(kTooLarge)},
        {"hundredMegabytesChunked",
         fault({{QStringLiteral("bodyBytes"), kHugeReplyBytes}, {QStringLiteral("chunked"), true}}),
         false,
         {},
         kLongDeadline,
         exactly(kTooLarge),
         exactly(kTooLarge),
         exactly(kTooLarge)},
        // About 450 KB on the wire, within every cap until it is decompressed.
        {"hundredMegabytesGzipped",
         fault({{QStringLiteral("bodyBytes"), kHugeReplyBytes}, {QStringLiteral("gzip"), true}}),
         false,
         {},
         kLongDeadline,
         exactly(kTooLarge),
         exactly(kTooLarge),
         exactly(kTooLarge)},
        {"deeplyNestedJson",
         fault({{QStringLiteral("body"), nestedArrays(100'000)}}),
         false,
         {},
         kLongDeadline,
         exactly(QStringLiteral(
             "Sunucu yanıtı JSON olarak çözülemedi: çok derin iç içe yapı (konum 513)")),
         std::nullopt,
         std::nullopt},
        {"slowTrickle",
         fault({{QStringLiteral("bodyBytes"), 4'000}, {QStringLiteral("trickleMs"), 50}}),
         false,
         {},
         kTrickleDeadline,
         exactly(kTooLate),
         exactly(kTooLate),
         exactly(kTooLate)},
        {"connectionCutMidBody",
         fault({{QStringLiteral("body"), start},
                {QStringLiteral("bodyBytes"), 200'000},
                {QStringLiteral("cutAfterBytes"), 5'000}}),
         false,
         {},
         kLongDeadline,
         exactly(kWrongSite),
         startingWith(QString()),
         startingWith(QString())},
        {"connectionCutMidChunkedBody",
         fault({{QStringLiteral("body"), start},
                {QStringLiteral("bodyBytes"), 200'000},
                {QStringLiteral("chunked"), true},
                {QStringLiteral("cutAfterBytes"), 5'000}}),
         false,
         {},
         kLongDeadline,
         exactly(kWrongSite),
         startingWith(QString()),
         startingWith(QString())},
        {"redirectLoop",
         {},
         true,
         {},
         kLongDeadline,
         exactly(statusNot200Text()),
         startingWith(kRedirects),
         startingWith(kRedirects)},
        {"certificateForAnotherName",
         {},
         false,
         {QStringLiteral("--cert-name"), QStringLiteral("other.invalid")},
         kLongDeadline,
         startingWith(kNoTls, QStringLiteral("host name")),
         startingWith(kNoTls, QStringLiteral("host name")),
         startingWith(kNoTls, QStringLiteral("host name"))},
        {"expiredCertificate",
         {},
         false,
         {QStringLiteral("--cert-expired")},
         kLongDeadline,
         startingWith(kNoTls, QStringLiteral("expired")),
         startingWith(kNoTls, QStringLiteral("expired")),
         startingWith(kNoTls, QStringLiteral("expired"))},
    };
}

// ---- The fixture ----

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() {
        shared = TestInstallation::start();
        if (shared) {
            // The first exchange loads what stays for the whole run (TLS, the system store).
            shared->applyClientEnvironment();
            awaitOnEventLoop(getRemoteAppVersion());
            settle();
        }
    }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override {
        ASSERT_NE(shared, nullptr);
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("quillmar")));
        const HostileCase& hostile = GetParam();
        if (hostile.serverOptions.isEmpty()) {
            server = shared.get();
            server->setConfig(QJsonObject{{QStringLiteral("faults"), faultsFor(hostile)}});
        } else {
            own = TestInstallation::start({}, hostile.serverOptions);
            ASSERT_NE(own, nullptr);
            server = own.get();
        }
        server->applyClientEnvironment();
        NetConfig config = netConfig();
        config.postDeadline = hostile.deadline;
        config.getDeadline = hostile.deadline;
        setNetConfig(config);
        gs().user.reset();
    }

    void TearDown() override {
        gs().user.reset();
        settle();
        own.reset();
    }

    static QJsonObject faultsFor(const HostileCase& hostile) {
        QJsonObject byPath;
        for (const QString& path : {kCheckUser, kAddScreenShot, kDownloadPage, kPhoto}) {
            QJsonObject one = hostile.fault;
            if (hostile.redirectToOwnPath) {
                one.insert(QStringLiteral("redirect"), path);
            }
            byPath.insert(path, one);
        }
        return byPath;
    }

    // Runs one path while the event loop ticks, then checks what it cost and left behind.
    Outcome observe(const char* path, const std::function<Outcome()>& run) {
        ExchangeMeasure measure;
        const Outcome outcome = run();
        measure.expectClean(path, GetParam().deadline == kTrickleDeadline);
        return outcome;
    }

    Outcome signIn() {
        const QFuture<LoginResult> login = gs().login(server->host(), QStringLiteral("ayse"),
                                                      QStringLiteral("gizli parola"), signedIn);
        if (!awaitOnEventLoop(login)) {
            return {};
        }
        EXPECT_FALSE(gs().user.has_value());
        return {!login.result().success, login.result().message};
    }

    // One capture cycle of a signed-in user: the final capture of a stop, processed and uploaded.
    Outcome upload() {
        User user;
        user.site = server->host();
        user.crmid = QStringLiteral("42");
        gs().user = user;
        CaptureFakes fakes;
        fakes.documents.folder = home.path();
        Outcome outcome;
        {
            ImgTools tools(fakes.platform(), gs());
            QSignalSpy finished(&tools, &ImgTools::cycleFinished);
            tools.init();
            const std::int64_t interval = tools.settings().captureInterval;
            tools.updatePlayState(true);
            tools.updatePlayState(false);
            EXPECT_TRUE(finished.wait(kWaitMs)) << "the cycle did not finish";
            EXPECT_EQ(tools.settings().captureInterval, interval)
                << "a failed upload keeps the settings";
        }
        EXPECT_TRUE(fakes.errors.errors.isEmpty()) << fakes.errors.errors.join(u'|').toStdString();
        gs().user.reset();
        outcome.failed = !fakes.messages.messages.isEmpty();
        outcome.text = fakes.messages.messages.join(u'|');
        return outcome;
    }

    static Outcome versionCheck() {
        const auto check = getRemoteAppVersion();
        if (!awaitOnEventLoop(check)) {
            return {};
        }
        const Result<std::optional<QString>> version = check.result();
        if (version) {
            return {false, version->value_or(QStringLiteral("<nothing>"))};
        }
        return {true, QString::fromStdString(version.message())};
    }

    // The home screen's photo request: the same GET and cap.
    Outcome photo() {
        const QString url = QStringLiteral("https://") + server->host() + kPhoto;
        const QFuture<Result<HttpResponse>> get = mget(url, kPhotoCapBytes);
        if (!awaitOnEventLoop(get)) {
            return {};
        }
        const Result<HttpResponse> response = get.result();
        if (!response) {
            return {true, QString::fromStdString(response.message())};
        }
        return {response->status != 200, QStringLiteral("status %1").arg(response->status)};
    }

    static inline std::unique_ptr<TestInstallation> shared;
    std::unique_ptr<TestInstallation> own;
    TestInstallation* server = nullptr;
    QTemporaryDir home;
    LoginProvider signedIn;
};

TEST_P(HostileServerTest, everyPathEndsWithItsMessageAndLeavesNothingBehind) {
    const HostileCase& hostile = GetParam();
    expectText(observe("sign-in", [&] { return signIn(); }), hostile.signIn, "sign-in");
    expectText(observe("upload", [&] { return upload(); }), exactly(serverNotRespondingText()),
               "upload");
    if (hostile.versionCheck) {
        expectText(observe("version check", [&] { return versionCheck(); }), *hostile.versionCheck,
                   "version check");
    }
    if (hostile.photo) {
        expectText(observe("photo", [&] { return photo(); }), *hostile.photo, "photo");
    }
    if (!hostile.serverOptions.isEmpty()) {
        EXPECT_TRUE(server->log().isEmpty()) << "a request went past a refused certificate";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileServerTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                             return std::string(row.param.name);
                         });

// Known fault, kept disabled until it is fixed: the reply caps count body bytes only. Qt 6.4's
// HTTP reader gathers a response's header block without any limit and offers no signal while it
// does, so a header line of 100 MiB is held whole (about twice over) and the request succeeds.
// Run with --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_HeaderOverTheCap, HostileServerTest,
    ::testing::Values(HostileCase{"hundredMegabyteHeader",
                                  fault({{QStringLiteral("headerBytes"), kHugeReplyBytes}}),
                                  false,
                                  {},
                                  kLongDeadline,
                                  exactly(kTooLarge),
                                  exactly(kTooLarge),
                                  exactly(kTooLarge)}),
    [](const ::testing::TestParamInfo<HostileCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quillmar
