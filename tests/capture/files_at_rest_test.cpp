// The client's files from a sign-in through captures to a sign-out, against the real test
// installation: private to the user while they exist, and the captures gone once the user has
// signed out, also when a cycle was still working at that moment.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/img_tools.h"
#include "capture_fakes.h"
#include "session/gs.h"
#include "storage/local_box.h"
#include "test_installation.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 60000;
constexpr int kPrivateFolder = 0700;
constexpr int kPrivateFile = 0600;

// The permission bits, to compare with octal literals.
int modeOf(const fs::path& path) {
    return static_cast<int>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FilesAtRestTest : public testing::Test, protected CaptureFakes {
protected:
    static void SetUpTestSuite() { server = TestInstallation::startForClient(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server);
        ASSERT_TRUE(home.isValid());
        documents.folder = home.path();
        uploadsBefore = uploadsSoFar();
        previousUmask = ::umask(022);
        // The client folder as an earlier version made it: readable by everyone.
        fs::create_directory(folder());
        fs::permissions(folder(), fs::perms(0755));
        Result<std::unique_ptr<LocalBox>> opened = LocalBox::open("db", folder());
        ASSERT_TRUE(opened.ok()) << opened.message();
        box = std::move(opened).value();
        gs().box = box.get();
        gs().user.reset();
        clearCapturesAtSignOut(gs(), folder());
        screen.frameSource = [](const QRect&) {
            return FakeScreenCapture::solidFrame(16, 12, 0x80, 0x80, 0x80);
        };
    }

    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        gs().afterSignOut = nullptr;
        gs().box = nullptr;
        gs().user.reset();
        ::umask(previousUmask);
    }

    fs::path folder() const { return fs::path(home.path().toStdString()) / "quillmar"; }

    std::unique_ptr<ImgTools> makeTools(QThreadPool* pool = QThreadPool::globalInstance()) {
        auto tools = std::make_unique<ImgTools>(platform(pool), gs());
        tools->init();
        return tools;
    }

    void signIn() {
        QFuture<LoginResult> login = gs().login(server->host(), QStringLiteral("ayse"),
                                                QStringLiteral("gizli parola"), signedIn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return login.isFinished(); }, kWaitMs));
        ASSERT_TRUE(login.result().success) << login.result().message.toStdString();
    }

    // The final capture of a stop, waited for to its end.
    static void runCycle(ImgTools& tools) {
        QSignalSpy finished(&tools, &ImgTools::cycleFinished);
        tools.updatePlayState(true);
        tools.updatePlayState(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    }

    // Screenshot uploads the installation received since the test began.
    int uploads() const { return uploadsSoFar() - uploadsBefore; }

    static int uploadsSoFar() {
        int count = 0;
        for (const QJsonObject& line : server->log()) {
            count += line[u"path"].toString() == u"/api/quillmar/addScreenShot" ? 1 : 0;
        }
        return count;
    }

    static inline std::unique_ptr<TestInstallation> server;
    QTemporaryDir home;
    LoginProvider signedIn;
    int uploadsBefore = 0;
    mode_t previousUmask = 0;
    std::unique_ptr<LocalBox> box;
};

TEST_F(FilesAtRestTest, signInAndCaptureLeavePrivateFilesAndSignOutRemovesTheCaptures) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    const std::unique_ptr<ImgTools> tools = makeTools();
    ASSERT_NO_FATAL_FAILURE(runCycle(*tools));
    ASSERT_EQ(uploads(), 1) << errors.errors.join(u'\n').toStdString();

    EXPECT_EQ(modeOf(folder()), kPrivateFolder);
    const std::vector<std::string> files = {"db.box", "db.lock", "original.png", "saved.png"};
    EXPECT_EQ(namesIn(folder()), files) << "no temporaries are left";
    for (const std::string& name : files) {
        EXPECT_EQ(modeOf(folder() / name), kPrivateFile) << name;
    }

    LoginProvider provider;
    gs().logout(provider);
    EXPECT_EQ(box->size(), 0u);
    EXPECT_EQ(fs::file_size(folder() / "db.box"), 0u);
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"db.box", "db.lock"}));
}

// A sign-out whose removal failed (on Windows another program can hold a capture open without
// delete sharing) leaves the captures behind: the next start, finding no session in the box,
// removes them. Captures beside a stored session are that session's and stay.
TEST_F(FilesAtRestTest, capturesLeftWithoutAStoredSessionAreRemovedAtTheNextStart) {
    const auto plantCaptures = [this] {
        for (const char* name : {"original.png", "saved.png"}) {
            std::ofstream(folder() / name, std::ios::binary) << "capture";
        }
    };
    plantCaptures();
    clearCapturesAtSignOut(gs(), folder());
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"db.box", "db.lock"}));

    ASSERT_TRUE(box->putText(kUserRecordKey, "stored record").ok());
    plantCaptures();
    clearCapturesAtSignOut(gs(), folder());
    EXPECT_EQ(namesIn(folder()),
              (std::vector<std::string>{"db.box", "db.lock", "original.png", "saved.png"}));
}

// The view goes away after the sign-out (the start screen swaps to the login screen), so a cycle
// it started may still be encoding or writing then.
TEST_F(FilesAtRestTest, aCycleInFlightAtSignOutDoesNotWriteTheCapturesBack) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(runCycle(*makeTools()));
    ASSERT_EQ(uploads(), 1);

    QThreadPool slowStorage;
    slowStorage.setMaxThreadCount(1);
    QSemaphore release;
    slowStorage.start([&release] { release.acquire(); });
    const std::unique_ptr<ImgTools> tools = makeTools(&slowStorage);
    QSignalSpy finished(tools.get(), &ImgTools::cycleFinished);
    tools->updatePlayState(true);
    tools->updatePlayState(false);  // the final capture waits for the worker

    LoginProvider provider;
    gs().logout(provider);
    tools->dispose();
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"db.box", "db.lock"}));
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    slowStorage.waitForDone();
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"db.box", "db.lock"}));
    EXPECT_EQ(uploads(), 1);
}

}  // namespace
}  // namespace quillmar
