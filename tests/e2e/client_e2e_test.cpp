// The real client under Xvfb, as a user meets it: typed sign-in, restarts, quillmar:// commands
// from second copies, uploads arriving at the HTTPS test installation, the offline banner, the
// update prompt, quitting while requests hang, and boxes the client must not touch.
//
// Screens are recognised by their pixels (the window is 410 x 380 at a known place on a screen
// without a window manager). With QUILLMAR_SCREENSHOT_DIR set, the pictures of the window used in
// the README are saved there.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <array>
#include <memory>

#include "capture/img_tools.h"
#include "e2e_support.h"
#include "installation_log.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kScreenTimeoutMs = 20'000;
constexpr int kExitTimeoutMs = 10'000;
// Longer than the screens' animations (the banner's slide, the field label's float).
constexpr int kSettleMs = 800;

// --- the box ------------------------------------------------------------------------------------

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendLittleEndian32(QByteArray& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// One entry of the box format under a text key: length, key, value bytes, CRC-32.
QByteArray boxEntry(const QByteArray& key, const QByteArray& value) {
    QByteArray body;
    body.append('\x01').append(static_cast<char>(key.size())).append(key).append(value);
    QByteArray entry;
    appendLittleEndian32(entry, static_cast<std::uint32_t>(8 + body.size()));
    entry.append(body);
    appendLittleEndian32(entry, crc32(entry));
    return entry;
}

QByteArray textValue(const QByteArray& text) {
    QByteArray value(1, '\x04');
    appendLittleEndian32(value, static_cast<std::uint32_t>(text.size()));
    return value + text;
}

// --- the fixture --------------------------------------------------------------------------------

class ClientE2eBase : public testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = missingTools(); !missing.isEmpty()) {
            GTEST_SKIP() << "end-to-end tests need an X server: " << missing.toStdString();
        }
        ASSERT_TRUE(server.start(screenSize())) << "Xvfb did not start";
        desktop.emplace(server.display());
        ASSERT_TRUE(desktop->paintBackdrop());
    }

    virtual QSize screenSize() const { return {1280, 800}; }

    void startInstallation(const QJsonObject& config) {
        installation = TestInstallation::start(config);
        ASSERT_NE(installation, nullptr);
    }

    QProcessEnvironment clientEnvironment(const ClientHome& home) const {
        return home.environment(installation->clientEnvironment(), server.display());
    }

    std::unique_ptr<Client> startClient(const ClientHome& home, const QStringList& arguments = {}) {
        auto client = std::make_unique<Client>(clientEnvironment(home));
        EXPECT_TRUE(client->start(arguments)) << "quillmar did not start";
        return client;
    }

    QImage window() const { return desktop->snapWindow(); }

    // Waits for a picture of the window for which `shows` holds; null when none came in time.
    QImage waitForWindow(const std::function<bool(const QImage&)>& shows,
                         int timeoutMs = kScreenTimeoutMs) const {
        return e2e::waitForWindow(*desktop, shows, timeoutMs);
    }

    // Like waitForWindow, then a second picture once animations have run out, for the README.
    QImage waitForSettledWindow(const std::function<bool(const QImage&)>& shows,
                                int timeoutMs = kScreenTimeoutMs) const {
        if (waitForWindow(shows, timeoutMs).isNull()) {
            return {};
        }
        QTest::qWait(kSettleMs);
        return waitForWindow(shows, timeoutMs);
    }

    // Types the three fields from the start, where the address field has the focus.
    void signInByTyping() {
        ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "the login screen did not show";
        ASSERT_TRUE(e2e::signInByTyping(*desktop, installation->host(), kUser, kPassword));
    }

    void clickOnWindow(QPoint windowPoint) {
        ASSERT_TRUE(e2e::clickOnWindow(*desktop, windowPoint));
    }

    void clickTile(const QRect& tile) { ASSERT_TRUE(e2e::clickTile(*desktop, tile)); }

    // Starts a second copy with `url`: it hands it over and ends with 0 without a window.
    void forwardUrl(const ClientHome& home, const QString& url) {
        Client copy(clientEnvironment(home));
        ASSERT_TRUE(copy.start({url}));
        int mostWindows = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                mostWindows = std::max(mostWindows, desktop->windowCount());
                return !copy.isRunning();
            },
            kExitTimeoutMs, 20))
            << "the copy started for " << url.toStdString() << " did not end";
        EXPECT_EQ(mostWindows, 1) << "the copy opened a window";
        EXPECT_EQ(copy.exitCode(), 0) << copy.stderrText().toStdString();
        EXPECT_EQ(desktop->windowCount(), 1);
    }

    bool waitForRequests(const QString& path, qsizetype count, int timeoutMs) const {
        return waitUntil([&] { return countRequests(*installation, path) >= count; }, timeoutMs);
    }

    void expectCleanEnd(Client& client, int status) {
        ASSERT_TRUE(client.waitForExit(kExitTimeoutMs)) << "the client did not end";
        EXPECT_EQ(client.exitCode(), status);
        const QString err = client.stderrText();
        EXPECT_TRUE(crashLines(err).isEmpty()) << err.toStdString();
    }

    XServer server;
    std::optional<Desktop> desktop;
    std::unique_ptr<TestInstallation> installation;
};

class ClientE2e : public ClientE2eBase {};

// --- text scale ----------------------------------------------------------------------------------

// A desktop text scale of 150 % (a font DPI of 144, with the display itself unscaled) must not
// change how big the client draws its texts: the button and the footer are the same pixels either
// way. (With display scaling on, Qt scales the whole window, texts and layout alike.)
TEST_F(ClientE2e, aLargerDesktopTextScaleLeavesTextAtItsNominalSize) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    const QRect buttonAndFooter(0, 230, kWindowSize.width(), kWindowSize.height() - 230);
    QList<QImage> pictures;
    for (const QString& dpi : {QString(), u"144"_s}) {
        ClientHome home;
        QProcessEnvironment environment = clientEnvironment(home);
        environment.insert(u"QT_ENABLE_HIGHDPI_SCALING"_s, u"0"_s);
        if (!dpi.isEmpty()) {
            environment.insert(u"QT_FONT_DPI"_s, dpi);
        }
        Client client(environment);
        ASSERT_TRUE(client.start({}));
        const QImage login = waitForSettledWindow(loginShown);
        ASSERT_FALSE(login.isNull()) << "no login screen at DPI " << dpi.toStdString();
        pictures.append(login.copy(buttonAndFooter));
        client.signal(SIGTERM);
        ASSERT_TRUE(client.waitForExit(10'000));
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the texts changed size with the text scale";
}

// --- sign-in, restart, sign-out -----------------------------------------------------------------

TEST_F(ClientE2e, signInIsKeptAcrossRestartsUntilSignOut) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    ASSERT_TRUE(home.isValid());
    auto client = startClient(home);

    const QImage login = waitForSettledWindow(loginShown);
    ASSERT_FALSE(login.isNull());
    EXPECT_EQ(desktop->windowGeometry()->size(), kWindowSize);
    EXPECT_EQ(desktop->windowMinimumSize(), std::optional<QSize>(kWindowSize));
    keepScreenshot(login, u"login"_s);
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    const QImage signedIn =
        waitForSettledWindow([](const QImage& w) { return homeShown(w, false) && avatarShown(w); });
    ASSERT_FALSE(signedIn.isNull()) << "the home screen with the user's picture did not show";
    keepScreenshot(signedIn, u"home"_s);

    const QList<QJsonObject> checks = requestsTo(*installation, kCheckUserPath);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(formOf(checks.first()),
              (QList<QStringList>{{u"username"_s, kUser}, {u"password"_s, kPassword}}));
    // Read without locking, while the client holds the box.
    const ToolRun dump = boxTool({u"dump"_s, home.boxDir(), u"db"_s});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains(R"("key":"user","deleted":false,"type":4)")) << dump.out.data();

    ASSERT_TRUE(desktop->closeWindow());
    expectCleanEnd(*client, 0);
    EXPECT_EQ(boxTool({u"get"_s, home.boxDir(), u"db"_s, u"user"_s}).exitCode, 0);

    client = startClient(home);
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull())
        << "the stored session did not bring the home screen back";
    QTest::qWait(1000);
    EXPECT_EQ(countRequests(*installation, kCheckUserPath), 1);

    ASSERT_NO_FATAL_FAILURE(clickTile(kSignOutTileRect));
    ASSERT_FALSE(waitForWindow(loginShown).isNull()) << "signing out did not show the login";
    EXPECT_EQ(QFileInfo(home.boxFile()).size(), 0);
    ASSERT_TRUE(desktop->closeWindow());
    expectCleanEnd(*client, 0);
    EXPECT_EQ(boxTool({u"get"_s, home.boxDir(), u"db"_s, u"user"_s}).exitCode, 1);
}

// --- text from the installation ----------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's quarantine and shadow memory make the resident size say nothing.
constexpr bool kResidentSizeMeansHeld = false;
#else
constexpr bool kResidentSizeMeansHeld = true;
#endif
// An idle client with its home screen holds a few tens of MiB.
constexpr qint64 kMaxResidentBytes = 200LL * 1024 * 1024;

// Markup in every string member of the sign-in reply. Rendered as rich text, the title and the
// position would shrink to one letter each, and the <img> of /dev/zero would be read on the UI
// thread until memory ran out, at every start, as the names are in the stored record.
QJsonObject markupInstallation() {
    const QString devZero = u"<img src=\"/dev/zero\">"_s;
    return withoutUpdate(QJsonObject{
        {u"users"_s, QJsonArray{QJsonObject{{u"username"_s, kUser},
                                            {u"password"_s, kPassword},
                                            {u"CRMID"_s, u"<b>42</b>"_s},
                                            {u"FULLNAME"_s, QString(devZero + u" <b>Ayşe</b>"_s)},
                                            {u"OMBRELAN_TITLE"_s, u"<i>i</i>"_s},
                                            {u"POSITION"_s, u"<b>B</b>"_s},
                                            {u"PHOTO_BIG"_s, devZero}}}}});
}

// How wide the ink of each text line in the home header is, top to bottom.
QList<int> headerLineWidths(const QImage& window) {
    const QRect area = kHeaderTextRect.translated(0, bodyTop(window));
    QList<int> widths;
    int left = area.right() + 1;
    int right = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool inked = false;
        for (int x = area.left(); y <= area.bottom() && x <= area.right(); ++x) {
            if (qGray(window.pixel(x, y)) < 170) {
                inked = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (!inked && right >= 0) {
            widths << right - left + 1;
            left = area.right() + 1;
            right = -1;
        }
    }
    return widths;
}

TEST_F(ClientE2e, markupFromTheInstallationIsShownLiterallyAlsoAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(markupInstallation()));
    ClientHome home;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restored from the stored record" : "signed in by typing");
        auto client = startClient(home);
        if (!restart) {
            ASSERT_NO_FATAL_FAILURE(signInByTyping());
        }
        const QImage shown = waitForSettledWindow(
            [](const QImage& w) { return homeShown(w, false) && headerLineWidths(w).size() == 3; });
        ASSERT_FALSE(shown.isNull()) << "no home screen with three lines of text";
        // "<i>i</i>" and "<b>B</b>" as characters are some 50 px wide; as markup, one letter.
        for (const int width : headerLineWidths(shown)) {
            EXPECT_GE(width, 35);
        }
        if (kResidentSizeMeansHeld) {
            EXPECT_LT(residentBytes(client->pid()), kMaxResidentBytes);
        }
        client->signal(SIGTERM);
        expectCleanEnd(*client, 0);
    }
    EXPECT_EQ(countRequests(*installation, kCheckUserPath), 1);
}

// --- tracking through quillmar:// commands ------------------------------------------------------

QJsonObject captureConfig(const QString& idleThreshold) {
    return QJsonObject{{u"SS_FREQ"_s, u"3"_s},
                       {u"AFK_USE"_s, u"1"_s},
                       {u"AFK_NO_SS"_s, u"1"_s},
                       {u"AFK_TRESHOLD"_s, idleThreshold}};
}

QJsonObject installationWithCaptureConfig(const QString& idleThreshold) {
    return withoutUpdate(QJsonObject{
        {u"screenshotReply"_s,
         QJsonObject{{u"SUCCESS"_s, u"1"_s}, {u"CONFIG"_s, captureConfig(idleThreshold)}}}});
}

// A threshold below zero makes no capture idle, 100 % makes every one idle.
const QString kNeverIdle = u"-1"_s;
const QString kAlwaysIdle = u"100"_s;

TEST_F(ClientE2e, urlCommandsDriveTrackingAtTheInstallationsInterval) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(installationWithCaptureConfig(kNeverIdle)));
    ClientHome home;
    auto client = startClient(home);
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    ASSERT_NO_FATAL_FAILURE(forwardUrl(home, u"quillmar://start"_s));
    EXPECT_TRUE(client->isRunning());
    // The first capture comes at the fifth second, later ones every SS_FREQ = 3 seconds (every 6
    // without the reply's setting).
    constexpr int kUploads = 5;
    // Generous: in the sanitizer build on a loaded machine a cycle takes seconds.
    ASSERT_TRUE(waitForRequests(kUploadPath, kUploads, 60'000));
    const QImage tracking =
        waitForWindow([](const QImage& w) { return homeShown(w, true) && captureShown(w); }, 5'000);
    EXPECT_FALSE(tracking.isNull()) << "no capture shown on the tracking home screen";
    keepScreenshot(tracking, u"home-capture"_s);

    const QList<QJsonObject> first = requestsTo(*installation, kUploadPath);
    for (int i = 0; i < kUploads; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(formKeys(first[i]), (QStringList{u"CRMID"_s, u"FILE"_s, u"AFK"_s}));
        EXPECT_EQ(formValue(first[i], u"CRMID"_s), u"42"_s);
        EXPECT_EQ(formValue(first[i], u"AFK"_s), u"0"_s);
        // The request is logged before the installation has stored what it carried.
        std::optional<ReceivedImage> image;
        ASSERT_TRUE(waitUntil(
            [&] { return (image = receivedImage(*installation, i + 1)).has_value(); }, 5'000));
        EXPECT_EQ(image->format, "png");
        EXPECT_EQ(image->size, server.size());
    }
    // An upload leaves when its cycle's processing is done, which takes seconds in the sanitizer
    // build beside other tests, so single intervals vary by that much; over four intervals the
    // mean is the period of the ticks.
    const double meanInterval = secondsBetween(first[0], first[kUploads - 1]) / (kUploads - 1);
    EXPECT_GT(meanInterval, 2.2);
    EXPECT_LT(meanInterval, 4.5);

    // A reply given after the change steers the cycles that start after it: idle, so no image.
    // Cycles already under way keep the settings they started with: on a slow machine (the
    // sanitizer build beside other tests) cycles overlap, at most ImgTools::kMaxCyclesInFlight.
    installation->setConfig(installationWithCaptureConfig(kAlwaysIdle));
    const qsizetype changedAt = countRequests(*installation, kUploadPath);
    const QList<QStringList> idleForm{{u"CRMID"_s, u"42"_s}, {u"AFK"_s, u"1"_s}};
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QJsonObject> uploads = requestsTo(*installation, kUploadPath);
            return uploads.size() > changedAt + 1 && formOf(uploads.last()) == idleForm;
        },
        20'000))
        << "no idle upload after the change";
    EXPECT_LE(countRequests(*installation, kUploadPath),
              changedAt + 1 + ImgTools::kMaxCyclesInFlight);

    // Stopped after an upload. Cycles the timer started before the stop reached the client may
    // still be under way (a busy machine can take seconds to hand the link over); they upload,
    // then the final capture's upload, at most kMaxCyclesInFlight in all, and nothing more.
    const qsizetype before = countRequests(*installation, kUploadPath);
    ASSERT_TRUE(waitForRequests(kUploadPath, before + 1, 6'000));
    const qsizetype beforeStop = countRequests(*installation, kUploadPath);
    ASSERT_NO_FATAL_FAILURE(forwardUrl(home, u"quillmar://stop"_s));
    const qsizetype atStop = countRequests(*installation, kUploadPath);
    // Three intervals without an upload: the timer is off.
    const qsizetype settled = settledCount(*installation, kUploadPath, 9'000, 60'000);
    EXPECT_GT(settled, beforeStop) << "no upload at stop";
    EXPECT_LE(settled, atStop + ImgTools::kMaxCyclesInFlight) << "uploads went on after the stop";
    EXPECT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());
    EXPECT_TRUE(client->isRunning());
}

class WideScreenClientE2e : public ClientE2eBase {
protected:
    QSize screenSize() const override { return {1920, 1080}; }
};

// Over 1366 pixels wide, the capture is scaled to 1366 wide and sent as a JPEG.
TEST_F(WideScreenClientE2e, toggleTileStartsUploadsOfScaledJpegs) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    auto client = startClient(home);
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    ASSERT_NO_FATAL_FAILURE(clickTile(kToggleTileRect));
    EXPECT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, true); }).isNull());
    ASSERT_TRUE(waitForRequests(kUploadPath, 1, 12'000));
    const QJsonObject upload = requestsTo(*installation, kUploadPath).first();
    EXPECT_EQ(formKeys(upload), (QStringList{u"CRMID"_s, u"FILE"_s, u"AFK"_s}));
    EXPECT_EQ(formValue(upload, u"CRMID"_s), u"42"_s);
    std::optional<ReceivedImage> image;
    ASSERT_TRUE(
        waitUntil([&] { return (image = receivedImage(*installation, 1)).has_value(); }, 5'000));
    EXPECT_EQ(image->format, "jpeg");
    EXPECT_EQ(image->size, QSize(1366, 768));
}

// --- the offline banner -------------------------------------------------------------------------

TEST_F(ClientE2e, offlineBannerFollowsTheProbe) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    auto client = startClient(home);
    ASSERT_FALSE(
        waitForWindow([](const QImage& w) { return loginShown(w) && !bannerShown(w); }).isNull());

    installation->setProbeOpen(false);
    // The probe runs every six seconds; the bar then slides open.
    const QImage offline = waitForSettledWindow(bannerShown, 10'000);
    ASSERT_FALSE(offline.isNull()) << "the offline banner did not show";
    keepScreenshot(offline, u"offline"_s);
    // Red edge to edge, 40 px high, with white text in the middle.
    EXPECT_EQ(countNear(offline, QRect(0, 0, 90, kBannerHeight), kRed, 2), 90 * kBannerHeight);
    EXPECT_EQ(countNear(offline, QRect(320, 0, 90, kBannerHeight), kRed, 2), 90 * kBannerHeight);
    EXPECT_GT(countNear(offline, QRect(90, 5, 230, 30), kWhite, 10), 100) << "no text on the bar";
    EXPECT_FALSE(near(offline.pixel(3, kBannerHeight + 1), kRed, 10));

    installation->setProbeOpen(true);
    EXPECT_FALSE(
        waitForWindow([](const QImage& w) { return !bannerShown(w) && loginShown(w); }, 10'000)
            .isNull())
        << "the banner stayed after the probe reopened";
}

// --- the update prompt and the change log -------------------------------------------------------

TEST_F(ClientE2e, updatePromptShowsOnlyWhenAnotherVersionIsOffered) {
    struct Case {
        const char* version;
        bool prompt;
    };
    for (const Case& c : {Case{"v1.0.4", true}, Case{"v1.0.3", false}}) {
        SCOPED_TRACE(c.version);
        ASSERT_NO_FATAL_FAILURE(
            startInstallation(QJsonObject{{u"version"_s, QString::fromLatin1(c.version)}}));
        ClientHome home;
        auto client = startClient(home);
        ASSERT_TRUE(waitForRequests(kDownloadPath, 1, kScreenTimeoutMs));
        if (c.prompt) {
            const QImage prompt = waitForSettledWindow(promptShown, 5'000);
            ASSERT_FALSE(prompt.isNull()) << "no update prompt";
            keepScreenshot(prompt, u"update-prompt"_s);
            ASSERT_NO_FATAL_FAILURE(clickOnWindow(laterButton(prompt)));
            EXPECT_FALSE(waitForWindow(cornersUndimmed, 5'000).isNull())
                << "\"Sonra\" left the prompt open";
        } else {
            QTest::qWait(2'000);
            const QImage plain = waitForWindow(loginShown);
            ASSERT_FALSE(plain.isNull());
            EXPECT_TRUE(cornersUndimmed(plain));
            EXPECT_FALSE(promptShown(plain));

            // The footer's version button opens the change log.
            ASSERT_NO_FATAL_FAILURE(
                clickOnWindow(QPoint(380, kWindowSize.height() - kFooterHeight / 2)));
            const QImage changeLog = waitForSettledWindow(changeLogShown, 5'000);
            EXPECT_FALSE(changeLog.isNull()) << "the change log did not open";
            keepScreenshot(changeLog, u"changelog"_s);
        }
        ASSERT_TRUE(desktop->closeWindow());
        expectCleanEnd(*client, 0);
    }
}

// --- quitting while requests hang ---------------------------------------------------------------

enum class QuitBy { Sigterm, WindowClose };

void PrintTo(QuitBy way, std::ostream* out) {
    *out << (way == QuitBy::Sigterm ? "SIGTERM" : "WM_DELETE_WINDOW");
}

class QuitWhileRequestsHang : public ClientE2eBase, public testing::WithParamInterface<QuitBy> {};

constexpr int kHangMs = 30'000;

QJsonObject hangingInstallation(bool signInHangs) {
    QJsonObject faults{{kUploadPath, QJsonObject{{u"delayMs"_s, kHangMs}}}};
    if (signInHangs) {
        faults.insert(kCheckUserPath, QJsonObject{{u"delayMs"_s, kHangMs}});
    }
    return withoutUpdate(QJsonObject{{u"faults"_s, faults}});
}

// An upload left hanging by a sign-out and a second sign-in both wait for their replies.
TEST_P(QuitWhileRequestsHang, endsAtOnceWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(hangingInstallation(false)));
    ClientHome home;
    auto client = startClient(home);
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());
    ASSERT_NO_FATAL_FAILURE(clickTile(kToggleTileRect));
    ASSERT_TRUE(waitForRequests(kUploadPath, 1, 12'000)) << "no upload started";

    installation->setConfig(hangingInstallation(true));
    ASSERT_NO_FATAL_FAILURE(clickTile(kSignOutTileRect));
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_TRUE(waitForRequests(kCheckUserPath, 2, 10'000)) << "no second sign-in started";

    QElapsedTimer clock;
    clock.start();
    if (GetParam() == QuitBy::Sigterm) {
        client->signal(SIGTERM);
    } else {
        ASSERT_TRUE(desktop->closeWindow());
    }
    expectCleanEnd(*client, 0);
    EXPECT_LT(clock.elapsed(), kHangMs / 3);
}

INSTANTIATE_TEST_SUITE_P(E2e, QuitWhileRequestsHang,
                         testing::Values(QuitBy::Sigterm, QuitBy::WindowClose),
                         [](const testing::TestParamInfo<QuitBy>& tested) {
                             return tested.param == QuitBy::Sigterm ? "sigterm" : "windowClose";
                         });

// --- one copy per home --------------------------------------------------------------------------

TEST_F(ClientE2e, twoCopiesStartedTogetherLeaveOneRunning) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    std::array<std::unique_ptr<Client>, 2> copies{startClient(home), startClient(home)};
    ASSERT_TRUE(waitUntil([&] { return !copies[0]->isRunning() || !copies[1]->isRunning(); },
                          kScreenTimeoutMs))
        << "both copies kept running";
    QTest::qWait(3'000);
    const int running = (copies[0]->isRunning() ? 1 : 0) + (copies[1]->isRunning() ? 1 : 0);
    EXPECT_EQ(running, 1);
    for (const auto& copy : copies) {
        if (!copy->isRunning()) {
            EXPECT_EQ(copy->exitCode(), 0) << copy->stderrText().toStdString();
        }
    }
    EXPECT_FALSE(waitForWindow(loginShown).isNull());
    EXPECT_EQ(desktop->windowCount(), 1);
}

// --- a box the client cannot use ----------------------------------------------------------------

// The message box has the window's title and comes on top of the window.
bool messageBoxShown(const Desktop& desktop) {
    const std::optional<QRect> topmost = desktop.windowGeometry();
    return topmost && topmost->size() != kWindowSize;
}

TEST_F(ClientE2e, aDamagedBoxShowsAMessageEndsWithOneAndIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    ASSERT_TRUE(QDir().mkpath(home.boxDir()));
    QFile file(home.boxFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A sound entry, then one whose checksum holds but whose value type does not exist.
    file.write(boxEntry("note", textValue("kept")) + boxEntry("user", QByteArray("\x0D\x00", 2)));
    file.close();
    const QByteArray before = fileBytes(home.boxFile());

    auto client = startClient(home);
    ASSERT_TRUE(waitUntil([&] { return messageBoxShown(*desktop); }, kScreenTimeoutMs))
        << "no message box";
    ASSERT_TRUE(desktop->closeWindow());
    expectCleanEnd(*client, 1);
    EXPECT_EQ(fileBytes(home.boxFile()), before);
}

// --- a running copy that does not answer
// ----------------------------------------------------------

// A client stopped (SIGSTOP) for longer than one try to reach it, as on a machine busy with a
// log-on: a copy started for a link waits, hands the link over once the client runs again and
// ends without a window or a message; tracking starts.
TEST_F(ClientE2e, aLinkReachesAClientThatAnswersSecondsLater) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    auto client = startClient(home);
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, false); }).isNull());

    client->signal(SIGSTOP);
    Client copy(clientEnvironment(home));
    ASSERT_TRUE(copy.start({u"quillmar://start"_s}));
    int mostWindows = 0;
    EXPECT_FALSE(waitUntil(
        [&] {
            mostWindows = std::max(mostWindows, desktop->windowCount());
            return !copy.isRunning();
        },
        5'000))
        << "the copy gave up: " << copy.stderrText().toStdString();
    client->signal(SIGCONT);
    ASSERT_TRUE(waitUntil(
        [&] {
            mostWindows = std::max(mostWindows, desktop->windowCount());
            return !copy.isRunning();
        },
        kScreenTimeoutMs))
        << "the copy did not end";
    EXPECT_EQ(copy.exitCode(), 0) << copy.stderrText().toStdString();
    EXPECT_EQ(mostWindows, 1) << "the copy opened a window or a message";
    EXPECT_TRUE(waitForRequests(kUploadPath, 1, 30'000)) << "the link did not start tracking";
    EXPECT_FALSE(waitForWindow([](const QImage& w) { return homeShown(w, true); }).isNull());
}

// A client that stays stopped: the copy neither runs beside it nor shows the message of a box it
// cannot open; it ends with 1 and one line on standard error, and the box is left as it was.
TEST_F(ClientE2e, aCopyBesideAClientThatNeverAnswersEndsQuietly) {
    ASSERT_NO_FATAL_FAILURE(startInstallation(withoutUpdate()));
    ClientHome home;
    ASSERT_TRUE(QDir().mkpath(home.boxDir()));
    ASSERT_EQ(boxTool({u"put"_s, home.boxDir(), u"db"_s, u"note"_s, u"kept"_s}).exitCode, 0);
    auto holder = startClient(home);
    ASSERT_FALSE(waitForWindow(loginShown).isNull());
    holder->signal(SIGSTOP);
    const QByteArray before = fileBytes(home.boxFile());
    ASSERT_FALSE(before.isEmpty());

    auto copy = startClient(home, {u"quillmar://start"_s});
    int mostWindows = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            mostWindows = std::max(mostWindows, desktop->windowCount());
            return !copy->isRunning();
        },
        60'000))
        << "the copy did not end";
    EXPECT_EQ(mostWindows, 1) << "the copy opened a window or a message";
    expectCleanEnd(*copy, 1);
    const QStringList lines = copy->stderrText().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(u"quillmar: "_s).size(), 1) << copy->stderrText().toStdString();
    EXPECT_EQ(fileBytes(home.boxFile()), before);
    holder->signal(SIGCONT);
}

}  // namespace
}  // namespace quillmar::e2e
