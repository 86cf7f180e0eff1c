// The cross-built Windows client and its installer under Wine, as a Windows user meets them: the
// window and the URL-scheme entries in the registry, typed sign-in and restore, quillmar://
// commands from second copies with uploads to the HTTPS test installation, the offline bar, the
// update prompt, closing while an upload hangs and the fatal message under a Turkish locale. The
// installer has its own test program (wine_installer_test.cpp).
//
// One Xvfb and one Wine session serve every case (each Wine start costs seconds); the prefix is
// made once (Windows 10) and kept in the build folder. Each case gets a fresh Documents folder
// (the prefix's link is pointed at it) and its own installation, whose CA is put into the
// prefix's ROOT store, as Schannel under Wine trusts only the prefix's stores. The checks are
// functional: no tight timings.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <iostream>
#include <memory>

#include "capture/img_tools.h"
#include "e2e_support.h"
#include "installation_log.h"
#include "wine_session.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kClientExe = QStringLiteral(QUILLMAR_WINE_CLIENT_EXE);
const QString kInstaller = QStringLiteral(QUILLMAR_WINE_INSTALLER);
const QString kHelperExe = QStringLiteral(QUILLMAR_WINE_HELPER);
const QString kPrefix = QStringLiteral(QUILLMAR_WINE_CLIENT_PREFIX);
const QString kVersion = QStringLiteral(QUILLMAR_VERSION_TEXT);

constexpr int kWineTimeoutMs = 120'000;
// A Wine start takes a few seconds on a busy machine; screens then follow at once.
constexpr int kScreenTimeoutMs = 40'000;
constexpr int kExitTimeoutMs = 20'000;

const QString kSchemeKey = u"HKCU\\Software\\Classes\\quillmar"_s;
// Where the administrator's settings live; the machine's values win over the user's.
const QString kMachinePolicyKey = u"HKLM\\Software\\Policies\\Quillmar"_s;
const QString kUserPolicyKey = u"HKCU\\Software\\Policies\\Quillmar"_s;

// --- the prefix and the session -----------------------------------------------------------------

const WinePrefix& clientPrefix() {
    static const WinePrefix prefix(kPrefix);
    return prefix;
}

// The screen when a case fails, for its report: where the picture went.
std::string keepFailurePicture(const Desktop& desktop, const QString& name) {
    const QString path = QDir::temp().filePath(u"quillmar-wine-client-%1.png"_s.arg(name));
    return desktop.snap().save(path) ? "screen in " + path.toStdString() : "no picture";
}

// --- the fixture --------------------------------------------------------------------------------

class WineClient : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QFileInfo::exists(kClientExe) || !QFileInfo::exists(kInstaller)) {
            return;
        }
        desktopSession_.start(clientPrefix());
    }

    static void TearDownTestSuite() { desktopSession_.stop(); }

    void SetUp() override {
        if (!QFileInfo::exists(kClientExe) || !QFileInfo::exists(kInstaller)) {
            GTEST_SKIP() << "no cross-built client at " << kClientExe.toStdString();
        }
        ASSERT_TRUE(home_.isValid());
        const QString trouble = desktopSession_.beginCase(desktop_, home_.path() + u"/Documents"_s);
        ASSERT_TRUE(trouble.isEmpty()) << trouble.toStdString();
        // Each case sees the registry as a first start would, on a machine without policy.
        for (const QString& key : {kSchemeKey, kMachinePolicyKey, kUserPolicyKey}) {
            clientPrefix().deleteRegistryKey(key, desktopSession_.display());
        }
    }

    void TearDown() override {
        // Clients of a failed case must not hold the Documents of the next one.
        wineTool({u"taskkill"_s, u"/f"_s, u"/im"_s, u"quillmar.exe"_s});
    }

    Desktop& desktop() { return *desktop_; }
    std::string keepFailurePicture(const QString& name) {
        return e2e::keepFailurePicture(desktop(), name);
    }

    void startInstallation(const QJsonObject& config) {
        installation_ = TestInstallation::start(config);
        ASSERT_NE(installation_, nullptr);
        const ToolRun trust =
            clientPrefix().trust(installation_->caFile(), desktopSession_.display());
        ASSERT_EQ(trust.exitCode, 0) << trust.err.toStdString();
    }

    TestInstallation& installation() { return *installation_; }

    // The client's environment: the installation's settings (its CA trusted through the prefix)
    // and the session's display.
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = clientPrefix().environment(desktopSession_.display(),
                                                             installation_->clientEnvironment());
        env.insert(u"QUILLMAR_CA_FILE"_s, windowsPath(installation_->caFile()));
        return env;
    }

    std::unique_ptr<Client> startClient(const QStringList& arguments = {},
                                        const QString& exe = kClientExe,
                                        std::optional<QProcessEnvironment> environment = {}) {
        auto client = std::make_unique<Client>(environment.value_or(clientEnvironment()),
                                               clientPrefix().command(exe));
        EXPECT_TRUE(client->start(arguments)) << "wine did not start";
        return client;
    }

    ToolRun wineTool(const QStringList& arguments, int timeoutMs = kWineTimeoutMs) const {
        return clientPrefix().wine(arguments, desktopSession_.display(), timeoutMs);
    }

    // Null when no picture showed it in time; the screen is then kept for the report.
    QImage waitForWindow(const std::function<bool(const QImage&)>& shows,
                         int timeoutMs = kScreenTimeoutMs) {
        QImage shown = e2e::waitForWindow(desktop(), shows, timeoutMs);
        if (shown.isNull()) {
            std::cerr << keepFailurePicture(QString::fromUtf8(
                             testing::UnitTest::GetInstance()->current_test_info()->name()))
                      << "\n";
        }
        return shown;
    }

    void signInByTyping() {
        ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "the login screen did not show";
        ASSERT_TRUE(e2e::signInByTyping(desktop(), installation_->host(), kUser, kPassword));
    }

    // Enter in the address field (where the focus starts) keeps what it holds; then the user
    // name and the password, the last Enter submitting.
    void signInWithTheAddressAsShown() {
        ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "the login screen did not show";
        const std::optional<QString> id = desktop().windowId();
        ASSERT_TRUE(id && desktop().focus(*id));
        ASSERT_TRUE(desktop().key(u"Return"_s));
        for (const QString& text : {kUser, kPassword}) {
            ASSERT_TRUE(desktop().type(text) && desktop().key(u"Return"_s));
        }
    }

    void setPolicy(const QString& key, const QString& name, const QString& value) {
        ASSERT_TRUE(clientPrefix().setRegistryValue(key, name, u"REG_SZ"_s, value,
                                                    desktopSession_.display()))
            << key.toStdString() << "\\" << name.toStdString();
    }

    // The bar comes while the installation's probe port is closed and goes once it reopens.
    void expectBarToFollowTheProbe() {
        ASSERT_FALSE(waitForWindow([](const QImage& w) {
                         return loginShown(w) && !bannerShown(w);
                     }).isNull());
        installation().setProbeOpen(false);
        EXPECT_FALSE(waitForWindow(bannerShown, 20'000).isNull()) << "no bar with the probe closed";
        installation().setProbeOpen(true);
        EXPECT_FALSE(
            waitForWindow([](const QImage& w) { return loginShown(w) && !bannerShown(w); }, 20'000)
                .isNull())
            << "the bar stayed after the probe reopened";
    }

    // A second copy with `url` hands it over and ends with 0 without a window of its own.
    void forwardUrl(const QString& url) {
        Client copy(clientEnvironment(), clientPrefix().command(kClientExe));
        ASSERT_TRUE(copy.start({url}));
        int mostWindows = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                mostWindows = std::max(mostWindows, desktop().windowCount());
                return !copy.isRunning();
            },
            kExitTimeoutMs, 50))
            << "the copy started for " << url.toStdString() << " did not end; "
            << desktop().windowCount() << " windows; " << keepFailurePicture(u"forward"_s);
        EXPECT_EQ(mostWindows, 1) << "the copy opened a window";
        EXPECT_EQ(copy.exitCode(), 0);
    }

    bool waitForRequests(const QString& path, qsizetype count, int timeoutMs) {
        return waitUntil([&] { return countRequests(*installation_, path) >= count; }, timeoutMs);
    }

    void expectEnd(Client& client, int status) {
        ASSERT_TRUE(client.waitForExit(kExitTimeoutMs)) << "the client did not end";
        EXPECT_EQ(client.exitCode(), status);
    }

    void closeAndExpectEnd(Client& client) {
        ASSERT_TRUE(desktop().closeWindow());
        expectEnd(client, 0);
    }

    RegistryTree registryTree(const QString& key) const {
        return clientPrefix().registryTree(key, desktopSession_.display());
    }

    static inline WineDesktop desktopSession_;
    std::optional<Desktop> desktop_;
    ClientHome home_;
    std::unique_ptr<TestInstallation> installation_;
};

QString boxDir(const ClientHome& home) {
    return home.path() + u"/Documents/quillmar"_s;
}

// How many pixels of `area` differ between two pictures by more than a little in any channel.
int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!near(a.pixel(x, y), b.pixel(x, y), 8)) {
                ++differing;
            }
        }
    }
    return differing;
}

// --- the window, the registry and the session ----------------------------------------------------

TEST_F(WineClient, windowRegistryAndSignInKeptAcrossARestartUntilSignOut) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    auto client = startClient();
    const QImage login = waitForWindow(loginShown);
    ASSERT_FALSE(login.isNull()) << "no sign-in window";
    EXPECT_EQ(desktop().windowGeometry()->size(), kWindowSize);
    keepScreenshot(login, u"windows-wine-login"_s);

    // Written at start: exactly the scheme's two values, naming the running program.
    const RegistryTree scheme = registryTree(kSchemeKey);
    EXPECT_EQ(
        scheme.keys,
        (QStringList{u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar"_s,
                     u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar\\shell"_s,
                     u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar\\shell\\open"_s,
                     u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar\\shell\\open\\command"_s}));
    EXPECT_EQ(scheme.values,
              (QList<RegistryValue>{
                  {u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar"_s, u"URL Protocol"_s,
                   u"REG_SZ"_s, QString()},
                  {u"HKEY_CURRENT_USER\\Software\\Classes\\quillmar\\shell\\open\\command"_s,
                   u"(Default)"_s, u"REG_SZ"_s,
                   u"\"%1\" \"%2\""_s.arg(windowsPath(kClientExe), u"%1"_s)}}));

    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull())
        << "no home screen after signing in";
    const QList<QJsonObject> checks = requestsTo(installation(), kCheckUserPath);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(formOf(checks.first()),
              (QList<QStringList>{{u"username"_s, kUser}, {u"password"_s, kPassword}}));
    const ToolRun dump = boxTool({u"dump"_s, boxDir(home_), u"db"_s});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains(R"("key":"user","deleted":false,"type":4)")) << dump.out.data();
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));

    client = startClient();
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull())
        << "the stored session did not bring the home screen back";
    QTest::qWait(1'000);
    EXPECT_EQ(countRequests(installation(), kCheckUserPath), 1);

    ASSERT_TRUE(clickTile(desktop(), kSignOutTileRect));
    ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "signing out did not show the login";
    EXPECT_EQ(QFileInfo(boxDir(home_) + u"/db.box"_s).size(), 0);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// The version resource carries the project's version.
// The client and its installer carry the project's version and publisher in their version
// resources (what Explorer's Properties and the installer's prompt show).
TEST_F(WineClient, executableAndInstallerCarryTheirVersion) {
    struct Case {
        QString file;
        QStringList lines;
    };
    const QList<Case> cases{
        {kClientExe,
         {u"file=%1.0"_s.arg(kVersion), u"ProductName=Quillmar"_s, u"CompanyName=Ombrelan"_s,
          u"ProductVersion="_s + kVersion, u"OriginalFilename=quillmar.exe"_s}},
        {kInstaller,
         {u"file=%1.0"_s.arg(kVersion), u"ProductName=Quillmar"_s, u"CompanyName=Ombrelan"_s,
          u"ProductVersion="_s + kVersion, u"LegalCopyright=Apache License 2.0"_s}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ToolRun version = wineTool({kHelperExe, u"version"_s, windowsPath(c.file)});
        ASSERT_EQ(version.exitCode, 0) << version.err.toStdString();
        const QStringList text = QString::fromUtf8(version.out).remove(u'\r').split(u'\n');
        for (const QString& line : c.lines) {
            EXPECT_TRUE(text.contains(line))
                << line.toStdString() << " in " << text.join(u"; "_s).toStdString();
        }
    }
}

// --- tracking ------------------------------------------------------------------------------------

QJsonObject trackingInstallation(const QString& idleThreshold) {
    return withoutUpdate(
        QJsonObject{{u"screenshotReply"_s,
                     QJsonObject{{u"SUCCESS"_s, u"1"_s},
                                 {u"CONFIG"_s, QJsonObject{{u"SS_FREQ"_s, u"3"_s},
                                                           {u"AFK_USE"_s, u"1"_s},
                                                           {u"AFK_NO_SS"_s, u"1"_s},
                                                           {u"AFK_TRESHOLD"_s, idleThreshold}}}}}});
}

TEST_F(WineClient, urlCommandsDriveUploadsOfThisScreenAtTheInstallationsInterval) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(trackingInstallation(u"-1"_s)));
    auto client = startClient();
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    ASSERT_NO_FATAL_FAILURE(forwardUrl(u"quillmar://start"_s));
    // The first capture comes at the fifth second, then one every SS_FREQ = 3 seconds.
    constexpr int kUploads = 4;
    ASSERT_TRUE(waitForRequests(kUploadPath, kUploads, 40'000)) << "too few uploads";
    EXPECT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, true); }).isNull());
    const QList<QJsonObject> uploads = requestsTo(installation(), kUploadPath);
    const double meanInterval = secondsBetween(uploads[0], uploads[kUploads - 1]) / (kUploads - 1);
    EXPECT_GT(meanInterval, 2.0);
    EXPECT_LT(meanInterval, 5.0) << "not the installation's interval (the default is 6 s)";
    for (int i = 0; i < kUploads; ++i) {
        EXPECT_EQ(formKeys(uploads[i]), (QStringList{u"CRMID"_s, u"FILE"_s, u"AFK"_s}));
        EXPECT_EQ(formValue(uploads[i], u"AFK"_s), u"0"_s);
    }

    // A picture of this screen: the backdrop beside the window is what the desktop shows.
    std::optional<ReceivedImage> image;
    ASSERT_TRUE(
        waitUntil([&] { return (image = receivedImage(installation(), 2)).has_value(); }, 5'000));
    EXPECT_EQ(image->format, "png");
    ASSERT_EQ(image->size, desktopSession_.server().size());
    const QImage received(image->path);
    const QImage screen = desktop().snap();
    const QRect beside(0, 0, 400, 200);
    EXPECT_LT(differingPixels(received, screen, beside), beside.width() * beside.height() / 100);

    // Stopped after an upload. Cycles the timer started before the stop reached the client may
    // still be under way (a busy machine can take seconds to hand the link over); they upload,
    // then the final capture's upload, at most kMaxCyclesInFlight in all, and nothing more.
    const qsizetype before = countRequests(installation(), kUploadPath);
    ASSERT_TRUE(waitForRequests(kUploadPath, before + 1, 10'000));
    const qsizetype beforeStop = countRequests(installation(), kUploadPath);
    ASSERT_NO_FATAL_FAILURE(forwardUrl(u"quillmar://stop"_s));
    const qsizetype atStop = countRequests(installation(), kUploadPath);
    // Three intervals without an upload: the timer is off.
    const qsizetype settled = settledCount(installation(), kUploadPath, 9'000, 60'000);
    EXPECT_GT(settled, beforeStop) << "no upload at stop";
    EXPECT_LE(settled, atStop + ImgTools::kMaxCyclesInFlight) << "uploads went on after the stop";
    EXPECT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    ASSERT_TRUE(clickTile(desktop(), kSignOutTileRect));
    ASSERT_FALSE(waitForWindow(loginShown).isNull());
    EXPECT_EQ(QFileInfo(boxDir(home_) + u"/db.box"_s).size(), 0);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// --- the offline bar and the update prompt
// ---------------------------------------------------------

TEST_F(WineClient, offlineBarFollowsTheProbe) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    auto client = startClient();
    ASSERT_NO_FATAL_FAILURE(expectBarToFollowTheProbe());
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

TEST_F(WineClient, anotherVersionOnTheDownloadPageBringsThePrompt) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(QJsonObject{{u"version"_s, u"v9.9.9"_s}}));
    auto client = startClient();
    const QImage prompt = waitForWindow(promptShown);
    ASSERT_FALSE(prompt.isNull()) << "no update prompt";
    ASSERT_TRUE(clickOnWindow(desktop(), laterButton(prompt)));
    EXPECT_FALSE(waitForWindow(cornersUndimmed).isNull()) << "\"Sonra\" left the prompt open";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// --- the administrator's policy in the registry ----------------------------------------------

// Site fills the address field: a user who types only the name and the password signs in at the
// installation it names, and the machine's value wins over the user's. Nothing listens on port 9
// (discard) of this machine, so a sign-in that went to the user's value there would fail.
TEST_F(WineClient, policySiteIsWhereASignInWithOnlyNameAndPasswordGoes) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    struct Row {
        const char* name;
        QString machineSite;  // empty: not set
        QString userSite;
    };
    const QList<Row> rows{
        {"HKCU alone", {}, installation().host()},
        {"HKLM over HKCU", installation().host(), u"127.0.0.1:9"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& key : {kMachinePolicyKey, kUserPolicyKey}) {
            clientPrefix().deleteRegistryKey(key, desktopSession_.display());
        }
        if (!row.machineSite.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(setPolicy(kMachinePolicyKey, u"Site"_s, row.machineSite));
        }
        ASSERT_NO_FATAL_FAILURE(setPolicy(kUserPolicyKey, u"Site"_s, row.userSite));
        // A home of the row's own: nobody signed in yet.
        const ClientHome home;
        ASSERT_TRUE(QDir().mkpath(home.path() + u"/Documents"_s));
        ASSERT_TRUE(clientPrefix().pointDocumentsAt(home.path() + u"/Documents"_s));
        const qsizetype before = countRequests(installation(), kCheckUserPath);

        auto client = startClient();
        ASSERT_NO_FATAL_FAILURE(signInWithTheAddressAsShown());
        ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull())
            << "no home screen: the sign-in did not reach the policy's site";
        const QList<QJsonObject> checks = requestsTo(installation(), kCheckUserPath);
        ASSERT_EQ(checks.size(), before + 1);
        EXPECT_EQ(formOf(checks.last()),
                  (QList<QStringList>{{u"username"_s, kUser}, {u"password"_s, kPassword}}));
        std::cout << "[evidence] " << row.name << ": checkUser at "
                  << installation().host().toStdString() << " from "
                  << checks.last().value(u"remoteAddr"_s).toString().toStdString() << "\n";
        ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
    }
}

// ProbeAddress decides the bar before sign-in. QUILLMAR_PROBE_ADDRESS stays unset, since the
// environment wins over the policy. Either way a client that ignored the policy fails: the
// default probe (8.8.8.8:53) does not follow the installation's port, so where it answers no bar
// comes while the port is closed, and where it does not answer the bar never goes.
TEST_F(WineClient, policyProbeAddressDecidesTheOfflineBarBeforeSignIn) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ASSERT_NO_FATAL_FAILURE(setPolicy(kUserPolicyKey, u"ProbeAddress"_s,
                                      u"127.0.0.1:%1"_s.arg(installation().probePort())));
    QProcessEnvironment env = clientEnvironment();
    env.remove(u"QUILLMAR_PROBE_ADDRESS"_s);
    auto client = startClient({}, kClientExe, env);
    ASSERT_NO_FATAL_FAILURE(expectBarToFollowTheProbe());
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// --- ending --------------------------------------------------------------------------------------

TEST_F(WineClient, closingWhileAnUploadHangsEndsWithStatusZero) {
    constexpr int kHangMs = 60'000;
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate(QJsonObject{
        {u"faults"_s, QJsonObject{{kUploadPath, QJsonObject{{u"delayMs"_s, kHangMs}}}}}})));
    auto client = startClient();
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());
    ASSERT_NO_FATAL_FAILURE(forwardUrl(u"quillmar://start"_s));
    ASSERT_TRUE(waitForRequests(kUploadPath, 1, 30'000)) << "no upload started";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// A client that does not answer for seconds (stopped, as a machine busy with a log-on can hold
// it up): the copy started for a link waits, hands the link over once the client runs again and
// ends with 0, with no window or message of its own; tracking starts.
TEST_F(WineClient, aLinkReachesAClientThatAnswersSecondsLater) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(trackingInstallation(u"-1"_s)));
    auto client = startClient();
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    client->signal(SIGSTOP);
    Client copy(clientEnvironment(), clientPrefix().command(kClientExe));
    ASSERT_TRUE(copy.start({u"quillmar://start"_s}));
    int mostWindows = 0;
    const auto copyEnded = [&] {
        mostWindows = std::max(mostWindows, desktop().windowCount());
        return !copy.isRunning();
    };
    EXPECT_FALSE(waitUntil(copyEnded, 5'000, 50)) << "the copy gave up on a stopped client";
    client->signal(SIGCONT);
    ASSERT_TRUE(waitUntil(copyEnded, kExitTimeoutMs, 50))
        << "the copy did not end; " << keepFailurePicture(u"resumed"_s);
    EXPECT_EQ(copy.exitCode(), 0);
    EXPECT_EQ(mostWindows, 1) << "the copy opened a window or a message";
    EXPECT_TRUE(waitForRequests(kUploadPath, 1, 60'000)) << "the link did not start tracking";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectEnd(*client));
}

// The fatal message keeps its Turkish letters (and the system's error text) under a Turkish
// locale, whose ANSI code page is 1254. The text is read as a user copies it: Ctrl+C on the
// message box, which Wine hands to the X clipboard.
TEST_F(WineClient, aBoxThatCannotBeOpenedShowsTheFatalMessageInTurkish) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    // A folder where the box file belongs.
    ASSERT_TRUE(QDir().mkpath(boxDir(home_) + u"/db.box"_s));
    QProcessEnvironment env = clientEnvironment();
    env.insert(u"LANG"_s, u"tr_TR.UTF-8"_s);
    env.insert(u"LC_ALL"_s, u"tr_TR.UTF-8"_s);
    auto client = startClient({}, kClientExe, env);

    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<QRect> topmost = desktop().windowGeometry();
            return topmost && topmost->size() != kWindowSize;
        },
        kScreenTimeoutMs))
        << "no message box";
    const std::optional<QString> box = desktop().windowId();
    ASSERT_TRUE(box.has_value());
    QString copied;
    ASSERT_TRUE(waitUntil(
        [&] {
            desktop().focus(*box);
            desktop().key(u"ctrl+c"_s);
            QTest::qWait(300);
            copied = desktop().clipboardText();
            return copied.contains(u"Quillmar"_s);
        },
        10'000))
        << "nothing copied from the message box";
    EXPECT_TRUE(
        copied.contains(u"Quillmar başlatılamadı: oturum bilgilerinin tutulduğu dosya "
                        u"açılamadı."_s))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"Hiçbir dosya silinmedi."_s)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"Ayrıntı: "_s)) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QChar(0xFFFD))) << copied.toStdString();
    EXPECT_FALSE(copied.contains(u'?'))
        << "a letter lost to the code page: " << copied.toStdString();

    ASSERT_TRUE(desktop().focus(*box));
    ASSERT_TRUE(desktop().key(u"Return"_s));
    expectEnd(*client, 1);
    EXPECT_TRUE(QFileInfo(boxDir(home_) + u"/db.box"_s).isDir());
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!QFileInfo::exists(quillmar::e2e::kClientExe)) {
        std::cout << "SKIPPED: the Windows client is not cross-built here. Build its toolchain "
                     "once with `scripts/windows-toolchain` (about 45 minutes), then configure "
                     "again; the tests then build and run it under Wine.\n";
        return 0;
    }
    return RUN_ALL_TESTS();
}
