// Whole cycles against the real test installation over HTTPS: a fake screen hands small frames to
// the real cycle processor, the upload goes through mpost, and the server's log shows what was
// sent while its configured reply steers the settings.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <cmath>
#include <deque>

#include "capture/img_tools.h"
#include "capture_fakes.h"
#include "net/reachability.h"
#include "session/gs.h"
#include "test_installation.h"

namespace quillmar {
namespace {

using Fields = std::vector<std::pair<QString, QString>>;

constexpr int kWaitMs = 60000;
const QString kCrmId = QStringLiteral("crm-7");

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject replyConfig(const QJsonValue& reply) {
    return QJsonObject{{QStringLiteral("screenshotReply"), reply}};
}

// Small frames keep the base64 image short enough for the server to log it whole.
CaptureFrame grey() {
    return FakeScreenCapture::solidFrame(16, 12, 0x80, 0x80, 0x80);
}
CaptureFrame black() {
    return FakeScreenCapture::solidFrame(16, 12, 0, 0, 0);
}
CaptureFrame white() {
    return FakeScreenCapture::solidFrame(16, 12, 0xFF, 0xFF, 0xFF);
}
CaptureFrame wider() {
    return FakeScreenCapture::solidFrame(17, 12, 0x80, 0x80, 0x80);
}

class UploadTest : public testing::Test, protected CaptureFakes {
protected:
    static void SetUpTestSuite() { server = TestInstallation::startForClient(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server);
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("quillmar")));
        documents.folder = home.path();
        server->setConfig({});
        uploadsBefore = static_cast<int>(uploads().size());
        User user;
        user.site = server->host();
        user.crmid = kCrmId;
        gs().user = user;
        screen.frameSource = [this](const QRect&) {
            if (frames.empty()) {
                return grey();
            }
            CaptureFrame next = frames.front();
            frames.pop_front();
            return next;
        };
        makeTools();
    }

    void TearDown() override {
        tools.reset();
        gs().user.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void makeTools() {
        tools = std::make_unique<ImgTools>(platform(), gs());
        finished = std::make_unique<QSignalSpy>(tools.get(), &ImgTools::cycleFinished);
        tools->init();
        QObject::connect(tools.get(), &ImgTools::refreshed, [this] { ++refreshes; });
    }

    // One cycle through the final capture of a stop, waited for to its end.
    void runCycle() {
        const auto before = finished->count();
        tools->updatePlayState(true);
        tools->updatePlayState(false);
        waitForCycles(before + 1);
    }

    void waitForCycles(qsizetype count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() >= count; }, kWaitMs))
            << "cycle did not finish";
    }

    // The form fields of every screenshot upload of this test, in order.
    std::vector<Fields> uploads() const {
        std::vector<Fields> result;
        for (const QJsonObject& line : server->log()) {
            if (line[u"path"].toString() != u"/api/quillmar/addScreenShot") {
                continue;
            }
            Fields fields;
            for (const QJsonValue& pair : line[u"form"].toArray()) {
                fields.emplace_back(pair[0].toString(), pair[1].toString());
            }
            result.push_back(std::move(fields));
        }
        return std::vector<Fields>(
            result.begin() +
                std::min<std::ptrdiff_t>(uploadsBefore, static_cast<std::ptrdiff_t>(result.size())),
            result.end());
    }

    Fields lastUpload() const {
        const auto all = uploads();
        return all.empty() ? Fields{} : all.back();
    }

    QString savedBase64() const {
        QFile file(tools->savedPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromLatin1(file.readAll().toBase64());
    }

    void expectSettings(std::int64_t interval, double threshold, bool skip, bool detection) {
        EXPECT_EQ(tools->settings().captureInterval, interval);
        if (std::isnan(threshold)) {
            EXPECT_TRUE(std::isnan(tools->settings().idleThreshold));
        } else {
            EXPECT_EQ(tools->settings().idleThreshold, threshold);
        }
        EXPECT_EQ(tools->settings().skipImageWhenIdle, skip);
        EXPECT_EQ(tools->settings().idleDetection, detection);
    }

    static inline std::unique_ptr<TestInstallation> server;
    QTemporaryDir home;
    std::deque<CaptureFrame> frames;
    std::unique_ptr<ImgTools> tools;
    std::unique_ptr<QSignalSpy> finished;
    int uploadsBefore = 0;
    int refreshes = 0;
};

Fields fields(std::initializer_list<std::pair<const char16_t*, QString>> list) {
    Fields result;
    for (const auto& [key, value] : list) {
        result.emplace_back(QString::fromUtf16(key), value);
    }
    return result;
}

TEST_F(UploadTest, fieldLayoutsFollowDetectionIdlenessAndSkipping) {
    frames = {grey(), grey(), grey(), grey(), grey(), grey(), white()};
    runCycle();  // no saved.png yet: compared with nothing, not idle
    EXPECT_EQ(
        lastUpload(),
        fields({{u"CRMID", kCrmId}, {u"FILE", savedBase64()}, {u"AFK", QStringLiteral("0")}}));
    EXPECT_EQ(refreshes, 1);
    ASSERT_NE(tools->lastImage(), nullptr);
    EXPECT_EQ(
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(tools->lastImage()->data()),
                                       static_cast<qsizetype>(tools->lastImage()->size()))
                                .toBase64()),
        savedBase64());

    runCycle();  // the same pixels: idle, and idle uploads leave the image out
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"AFK", QStringLiteral("1")}}));

    server->setConfig(replyConfig(json(R"({"CONFIG":{"AFK_NO_SS":"0"}})")));
    runCycle();
    EXPECT_FALSE(tools->settings().skipImageWhenIdle);
    runCycle();
    EXPECT_EQ(
        lastUpload(),
        fields({{u"CRMID", kCrmId}, {u"AFK", QStringLiteral("1")}, {u"FILE", savedBase64()}}));

    server->setConfig(replyConfig(json(R"({"CONFIG":{"AFK_USE":"0"}})")));
    runCycle();
    EXPECT_FALSE(tools->settings().idleDetection);
    runCycle();
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"FILE", savedBase64()}}));
    runCycle();  // white after grey: still no comparison, no flag
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"FILE", savedBase64()}}));

    EXPECT_EQ(uploads().size(), 7u);
    EXPECT_TRUE(errors.errors.isEmpty()) << errors.errors.join(u'\n').toStdString();
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(taskbar.progress.size(), 21u);
}

struct ReplyCase {
    const char* name;
    QJsonValue reply;
    std::int64_t interval;
    double threshold;
    bool skip;
    bool detection;
    bool error;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsReplyTest : public UploadTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(SettingsReplyTest, replySetsTheSettings) {
    const ReplyCase& c = GetParam();
    // Values that differ from the initial ones and from every fallback.
    tools->setSettings(CaptureSettings{.captureInterval = 77,
                                       .idleThreshold = 5.5,
                                       .skipImageWhenIdle = false,
                                       .idleDetection = false});
    server->setConfig(replyConfig(c.reply));
    runCycle();
    expectSettings(c.interval, c.threshold, c.skip, c.detection);
    EXPECT_EQ(errors.errors.size(), c.error ? 1 : 0) << errors.errors.join(u'\n').toStdString();
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(taskbar.progress, (std::vector<int>{1, 0, 2}));
}

const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReplyTest,
    testing::Values(
        ReplyCase{"emptyObject", json("{}"), 77, 5.5, false, false, false},
        ReplyCase{"nullConfig", json(R"({"CONFIG":null,"SUCCESS":"1"})"), 77, 5.5, false, false,
                  false},
        ReplyCase{"emptyConfig", json(R"({"CONFIG":{}})"), 120, 1.0, true, true, false},
        ReplyCase{"allFour", json(R"({"CONFIG":{"SS_FREQ":"30","AFK_TRESHOLD":"2.5","AFK_NO_SS":"0",
                          "AFK_USE":"1.0"}})"),
                  30, 2.5, false, true, false},
        ReplyCase{"intervalWord", json(R"({"CONFIG":{"SS_FREQ":"often"}})"), 120, 1.0, true, true,
                  false},
        ReplyCase{"intervalSpaces", json(R"({"CONFIG":{"SS_FREQ":" 42 "}})"), 42, 1.0, true, true,
                  false},
        ReplyCase{"intervalHex", json(R"({"CONFIG":{"SS_FREQ":"0x1A"}})"), 26, 1.0, true, true,
                  false},
        ReplyCase{"thresholdNaN", json(R"({"CONFIG":{"AFK_TRESHOLD":"NaN"}})"), 120, kNaN, true,
                  true, false},
        ReplyCase{"detectionWord", json(R"({"CONFIG":{"AFK_USE":"evet"}})"), 120, 1.0, true, true,
                  false},
        ReplyCase{"thresholdNumber", json(R"({"CONFIG":{"SS_FREQ":"45","AFK_TRESHOLD":2}})"), 45,
                  5.5, false, false, true},
        ReplyCase{"replyList", QJsonArray{json(R"({"CONFIG":{}})")}, 77, 5.5, false, false, true},
        ReplyCase{"replyNumber", QJsonValue(3), 77, 5.5, false, false, true},
        ReplyCase{"configText", json(R"({"CONFIG":"SS_FREQ=5"})"), 77, 5.5, false, false, true}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

TEST_F(UploadTest, failingServerShowsTheFixedMessageAndKeepsTheSettings) {
    const QString expected = QStringLiteral("Sunucu yanıt vermiyor!");
    const auto fault = [](const char* routeFault) {
        return QJsonObject{
            {QStringLiteral("screenshotReply"), json(R"({"CONFIG":{"SS_FREQ":"5"}})")},
            {QStringLiteral("faults"),
             QJsonObject{{QStringLiteral("/api/quillmar/addScreenShot"), json(routeFault)}}}};
    };
    server->setConfig(fault(R"({"status":500})"));
    runCycle();
    server->setConfig(fault(R"({"status":200,"body":"\"hata\""})"));
    runCycle();
    server->setConfig(fault(R"({"close":true})"));
    runCycle();
    server->setConfig(replyConfig(json(R"({"CONFIG":{"SS_FREQ":"5"}})")));
    setNetworkPresent(false);
    const auto sentBefore = uploads().size();
    runCycle();
    setNetworkPresent(true);
    EXPECT_EQ(uploads().size(), sentBefore);  // no network at all stops it before sending

    EXPECT_EQ(messages.messages, QStringList(4, expected));
    expectSettings(6, 1.0, true, true);
    EXPECT_TRUE(errors.errors.isEmpty()) << errors.errors.join(u'\n').toStdString();
    EXPECT_EQ(taskbar.progress.size(), 12u);
}

TEST_F(UploadTest, firstReplyMovesTheNextCaptureToTick119) {
    server->setConfig(replyConfig(json(R"({"CONFIG":{"SS_FREQ":"120"}})")));
    tools->updatePlayState(true);
    clock.advanceSeconds(5);
    waitForCycles(1);
    EXPECT_EQ(tools->settings().captureInterval, 120);
    clock.advanceSeconds(113);
    EXPECT_EQ(screen.requests.size(), 1);
    clock.advanceSeconds(1);
    EXPECT_EQ(screen.requests.size(), 2);
    waitForCycles(2);
    EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(UploadTest, zeroOrNegativeIntervalFromTheServerStopsCaptures) {
    for (const char* reply : {R"({"CONFIG":{"SS_FREQ":"0"}})", R"({"CONFIG":{"SS_FREQ":"-5"}})"}) {
        makeTools();
        screen.requests.clear();
        server->setConfig(replyConfig(json(reply)));
        tools->updatePlayState(true);
        clock.advanceSeconds(5);
        waitForCycles(1);
        clock.advanceSeconds(600);
        EXPECT_EQ(screen.requests.size(), 1) << reply;
        EXPECT_TRUE(tools->playing());
        EXPECT_TRUE(tools->timerRunning());
    }
    EXPECT_TRUE(errors.errors.isEmpty());
}

TEST_F(UploadTest, thresholdDecidesIdlenessIncludingUncomparableImages) {
    server->setConfig(replyConfig(json(R"({"CONFIG":{"AFK_TRESHOLD":"NaN"}})")));
    frames = {grey(), grey()};
    runCycle();
    runCycle();  // identical pixels, difference 0, yet NaN never counts as idle
    EXPECT_EQ(lastUpload().back(), std::make_pair(QStringLiteral("AFK"), QStringLiteral("0")));

    server->setConfig(replyConfig(json(R"({"CONFIG":{"AFK_TRESHOLD":"100"}})")));
    frames = {grey(), black(), white(), wider()};
    runCycle();  // applies 100
    runCycle();  // grey to black: about 50
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"AFK", QStringLiteral("1")}}));
    runCycle();  // black to white: 100
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"AFK", QStringLiteral("1")}}));
    runCycle();  // another width: 99
    EXPECT_EQ(lastUpload(), fields({{u"CRMID", kCrmId}, {u"AFK", QStringLiteral("1")}}));
    EXPECT_TRUE(errors.errors.isEmpty());
}

TEST_F(UploadTest, noCaptureResultKeepsTheImageAndSendsNothing) {
    runCycle();
    const ImgTools::Image image = tools->lastImage();
    const QString firstTime = tools->lastCaptureTime();
    clock.advanceSeconds(3);  // no timer runs; only the time moves
    screen.defaultAnswer = FakeScreenCapture::Answer::NoResult;
    runCycle();
    EXPECT_EQ(messages.messages,
              QStringList{QStringLiteral("Ekran alımında hata ile karşılaşıldı!")});
    EXPECT_NE(tools->lastCaptureTime(), firstTime);
    EXPECT_EQ(tools->lastImage(), image);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(UploadTest, cycleAfterDisposeEndsWithoutRedrawOrUpload) {
    tools->updatePlayState(true);
    tools->updatePlayState(false);  // the final capture is now in a worker
    tools->dispose();
    waitForCycles(1);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(tools->lastImage(), nullptr);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(taskbar.progress, (std::vector<int>{1, 0, 2}));
}

TEST_F(UploadTest, destroyedControllerIgnoresItsCycleInFlight) {
    tools->updatePlayState(true);
    tools->updatePlayState(false);
    finished.reset();
    tools.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(taskbar.progress, (std::vector<int>{1, 0, 2}));
}

TEST_F(UploadTest, finalCaptureRunsOnWhenTrackingResumes) {
    tools->updatePlayState(true);
    tools->updatePlayState(false);
    tools->updatePlayState(true);
    waitForCycles(1);
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(tools->timerRunning());
}

TEST_F(UploadTest, signedOutUserGetsNoUpload) {
    gs().user.reset();
    runCycle();
    EXPECT_EQ(errors.errors.size(), 1);
    EXPECT_TRUE(uploads().empty());
    EXPECT_NE(tools->lastImage(), nullptr);  // the image was ready before the upload step
    EXPECT_EQ(taskbar.progress, (std::vector<int>{1, 0, 2}));
}

TEST_F(UploadTest, unwritableFolderEndsTheCycleWithAnError) {
    ManualDocumentsFolder missing(home.path() + QStringLiteral("/no-such-folder"));
    tools = std::make_unique<ImgTools>(platform(missing), gs());
    finished = std::make_unique<QSignalSpy>(tools.get(), &ImgTools::cycleFinished);
    tools->init();
    QObject::connect(tools.get(), &ImgTools::refreshed, [this] { ++refreshes; });
    runCycle();
    EXPECT_EQ(errors.errors.size(), 1);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(taskbar.progress, (std::vector<int>{1, 0, 2}));
}

}  // namespace
}  // namespace quillmar
