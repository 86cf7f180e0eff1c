// quillmar-crash-loop [ITERATIONS] [SEED]: kills the real client with SIGKILL at random moments
// while it signs in, tracks, stops tracking and signs out, and checks every start after a kill:
// the box opens (no message box, no exit with status 1), quillmar-box reads it, and the window
// shows the home screen of the user the box holds, or the login screen when it holds none.
//
// One Xvfb, one test installation with two users and one home for the whole run. The users'
// names are told apart by pictures of the home header taken at the start of the run. Prints one
// line per iteration and a summary; exits 0 when every checked start was consistent, 1 when one
// was not (its picture is kept and named in the output), 2 on wrong usage and 77 when Xvfb or
// xdotool is missing.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "e2e_support.h"
#include "session/record_codec.h"
#include "session/user.h"
#include "test_installation.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kDefaultIterations = 300;
constexpr int kScreenTimeoutMs = 20'000;
constexpr int kExitTimeoutMs = 10'000;
constexpr int kSkipStatus = 77;

struct Account {
    QString username;
    QString password;
    QString fullName;
};

const std::vector<Account> kAccounts = {{u"ayse"_s, u"gizli parola"_s, u"Ayşe Yılmaz"_s},
                                        {u"mehmet"_s, u"baska parola"_s, u"Mehmet Kaya"_s}};

QJsonObject installationConfig() {
    QJsonArray users;
    int crmid = 42;
    for (const Account& account : kAccounts) {
        users.append(QJsonObject{{u"username"_s, account.username},
                                 {u"password"_s, account.password},
                                 {u"CRMID"_s, QString::number(crmid++)},
                                 {u"FULLNAME"_s, account.fullName},
                                 {u"OMBRELAN_TITLE"_s, u"Uzman"_s},
                                 {u"POSITION"_s, u"Yazılım"_s},
                                 {u"PHOTO_BIG"_s, u"uploads/%1.png"_s.arg(account.username)}});
    }
    // Captures every two seconds once the first reply arrives, never idle: every cycle writes
    // both files and uploads.
    const QJsonObject capture{{u"SS_FREQ"_s, u"2"_s},
                              {u"AFK_USE"_s, u"1"_s},
                              {u"AFK_NO_SS"_s, u"1"_s},
                              {u"AFK_TRESHOLD"_s, u"-1"_s}};
    return QJsonObject{
        {u"users"_s, users},
        {u"version"_s, u"v1.0.3"_s},
        {u"screenshotReply"_s, QJsonObject{{u"SUCCESS"_s, u"1"_s}, {u"CONFIG"_s, capture}}}};
}

// --- what the box says --------------------------------------------------------------------------

struct BoxState {
    bool readable = false;
    std::optional<QString> username;  // the stored session's user, if any
    QString problem;                  // why it is not readable
};

QString describe(const BoxState& state) {
    if (!state.readable) {
        return u"unreadable"_s;
    }
    return state.username ? u"home(%1)"_s.arg(*state.username) : u"login"_s;
}

// quillmar-box opens a copy of the box as the client would (lock, tail recovery), so the client
// still meets the files exactly as the kill left them.
BoxState readBox(const ClientHome& home) {
    QTemporaryDir copy;
    for (const QString& name : {u"db.box"_s, u"db.boxc"_s}) {
        const QString from = home.boxDir() + u'/' + name;
        if (QFile::exists(from) && !QFile::copy(from, copy.filePath(name))) {
            return {false, std::nullopt, u"cannot copy "_s + from};
        }
    }
    const ToolRun run = boxTool({u"get"_s, copy.path(), u"db"_s, u"user"_s});
    if (run.exitCode == 1) {
        return {true, std::nullopt, {}};
    }
    if (run.exitCode != 0) {
        return {false, std::nullopt, u"quillmar-box get: "_s + QString::fromUtf8(run.err)};
    }
    // The value is the last line: the store's recovery lines may come before it.
    const QString value = QString::fromUtf8(run.out).trimmed().split(u'\n').last();
    const Result<QString> record = dec(value);
    if (!record) {
        return {false, std::nullopt,
                u"stored record: "_s + QString::fromStdString(record.message())};
    }
    const Result<User> user = User::fromMap(QJsonDocument::fromJson(record->toUtf8()).object());
    if (!user) {
        return {false, std::nullopt, u"stored user: "_s + QString::fromStdString(user.message())};
    }
    return {true, user->username, {}};
}

// --- the header's text, told apart by reference pictures ----------------------------------------

QImage headerText(const QImage& window) {
    return window.copy(kHeaderTextRect.translated(0, bodyTop(window)));
}

// Pictures of the same text differ in no more than a few anti-aliased pixels.
bool sameText(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return false;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += near(a.pixel(x, y), b.pixel(x, y), 24) ? 0 : 1;
        }
    }
    return differing <= a.width() * a.height() / 200;
}

// --- kills --------------------------------------------------------------------------------------

// Sends SIGKILL after a delay from a thread of its own, so the kill can land in the middle of a
// blocking driver step. Through a pidfd: a process that already ended cannot be mistaken for
// another one that got its number.
class DelayedKill {
public:
    DelayedKill(qint64 pid, int delayMs) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        thread_ = std::thread([pidfd, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (pidfd >= 0) {
                ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
                ::close(pidfd);
            }
        });
    }
    ~DelayedKill() { thread_.join(); }
    DelayedKill(const DelayedKill&) = delete;
    DelayedKill& operator=(const DelayedKill&) = delete;

private:
    std::thread thread_;
};

enum class Phase { Start, SignIn, Tracking, StopTracking, SignOut };

QString phaseName(Phase phase) {
    switch (phase) {
        case Phase::Start:
            return u"start"_s;
        case Phase::SignIn:
            return u"signIn"_s;
        case Phase::Tracking:
            return u"tracking"_s;
        case Phase::StopTracking:
            return u"stopTracking"_s;
        case Phase::SignOut:
            return u"signOut"_s;
    }
    return {};
}

// --- the loop -----------------------------------------------------------------------------------

class CrashLoop {
public:
    explicit CrashLoop(std::uint32_t seed) : random_(seed) {}

    // False when the desktop, the installation or the reference pictures could not be made.
    bool setUp();
    // 0 when every checked start was consistent.
    int run(int iterations);

private:
    std::unique_ptr<Client> startClient(const ClientHome& home) const;
    bool takeReference(const Account& account);
    bool checkStart(Client& client, const BoxState& state, int iteration);
    bool checkCaptureFiles(QString& problem) const;
    Phase pickPhase(const BoxState& state);
    int killDuring(Phase phase, Client& client);
    int between(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }
    void keepPicture(const QImage& picture, const QString& name);
    int report(int iterations) const;

    std::mt19937 random_;
    XServer server_;
    std::optional<Desktop> desktop_;
    std::unique_ptr<TestInstallation> installation_;
    ClientHome home_;
    std::map<QString, QImage> references_;
    std::map<Phase, int> kills_;
    int checkedStarts_ = 0;
    QStringList inconsistent_;
    QTemporaryDir kept_;
};

std::unique_ptr<Client> CrashLoop::startClient(const ClientHome& home) const {
    auto client = std::make_unique<Client>(
        home.environment(installation_->clientEnvironment(), server_.display()));
    return client->start() ? std::move(client) : nullptr;
}

bool CrashLoop::setUp() {
    if (!server_.start({1280, 800})) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    desktop_.emplace(server_.display());
    installation_ = TestInstallation::start(installationConfig());
    if (!desktop_->paintBackdrop() || !installation_ || !home_.isValid()) {
        std::fprintf(stderr, "the desktop or the test installation did not start\n");
        return false;
    }
    for (const Account& account : kAccounts) {
        if (!takeReference(account)) {
            std::fprintf(stderr, "no home screen for %s\n", qPrintable(account.username));
            return false;
        }
    }
    if (sameText(references_.begin()->second, references_.rbegin()->second)) {
        std::fprintf(stderr, "the users' home headers cannot be told apart\n");
        return false;
    }
    kept_.setAutoRemove(false);
    return true;
}

// The home header of `account` in a home of its own, signed in by typing.
bool CrashLoop::takeReference(const Account& account) {
    ClientHome home;
    std::unique_ptr<Client> client = startClient(home);
    if (!client || waitForWindow(*desktop_, loginShown, kScreenTimeoutMs).isNull() ||
        !signInByTyping(*desktop_, installation_->host(), account.username, account.password)) {
        return false;
    }
    const auto signedIn = [](const QImage& w) { return homeShown(w, false); };
    const QImage window = waitForWindow(*desktop_, signedIn, kScreenTimeoutMs);
    if (window.isNull()) {
        return false;
    }
    references_[account.username] = headerText(window);
    client->signal(SIGTERM);
    return client->waitForExit(kExitTimeoutMs);
}

void CrashLoop::keepPicture(const QImage& picture, const QString& name) {
    if (!picture.isNull()) {
        picture.save(kept_.filePath(name + u".png"_s), "PNG");
    }
}

// A start that shows the screen the box calls for, with no temporaries of a killed cycle left
// and both capture files whole.
bool CrashLoop::checkStart(Client& client, const BoxState& state, int iteration) {
    const auto expected = [&](const QImage& w) {
        if (!state.username) {
            return loginShown(w);
        }
        return homeShown(w, false) && sameText(headerText(w), references_.at(*state.username));
    };
    QString problem;
    if (!state.readable) {
        problem = u"the box cannot be read: "_s + state.problem;
    } else if (waitForWindow(*desktop_, expected, kScreenTimeoutMs).isNull()) {
        const std::optional<QRect> topmost = desktop_->windowGeometry();
        problem = !client.isRunning() ? u"the client ended with status %1"_s.arg(client.exitCode())
                  : topmost && topmost->size() != kWindowSize
                      ? u"a message box instead of the client's window"_s
                      : u"the window does not show "_s + describe(state);
        keepPicture(desktop_->snap(), u"iteration-%1"_s.arg(iteration));
    } else {
        checkCaptureFiles(problem);
    }
    ++checkedStarts_;
    if (problem.isEmpty()) {
        return true;
    }
    inconsistent_ << u"#%1: %2"_s.arg(iteration).arg(problem);
    return false;
}

// Start-up removes what a killed cycle left; the files themselves are replaced by rename, so a
// kill leaves the old or the new one, never a torn one.
bool CrashLoop::checkCaptureFiles(QString& problem) const {
    const QDir dir(home_.boxDir());
    const QStringList temporaries = dir.entryList({u"*.tmp"_s}, QDir::Files);
    if (!temporaries.isEmpty()) {
        problem = u"temporaries left after start-up: "_s + temporaries.join(u", "_s);
        return false;
    }
    for (const QString& name : {u"original.png"_s, u"saved.png"_s}) {
        if (dir.exists(name) && QImageReader(dir.filePath(name)).read().isNull()) {
            problem = name + u" does not decode"_s;
            return false;
        }
    }
    return true;
}

Phase CrashLoop::pickPhase(const BoxState& state) {
    const int roll = between(0, 9);
    if (roll == 0) {
        return Phase::Start;
    }
    if (!state.username) {
        return Phase::SignIn;
    }
    return roll <= 4 ? Phase::Tracking : roll <= 6 ? Phase::StopTracking : Phase::SignOut;
}

// Drives `phase` on the running client and kills it at a random moment of it; returns that
// moment in milliseconds from the phase's start (or from the last click, for the short phases).
// Driver steps after the kill fail, and nothing depends on them.
int CrashLoop::killDuring(Phase phase, Client& client) {
    const Desktop& desktop = *desktop_;
    int at = 0;
    switch (phase) {
        case Phase::Start:
            break;  // killed at start-up by the caller
        case Phase::SignIn: {
            const Account& account = kAccounts[static_cast<std::size_t>(between(0, 1))];
            at = between(0, 3'000);
            const DelayedKill kill(client.pid(), at);
            signInByTyping(desktop, installation_->host(), account.username, account.password);
            break;
        }
        case Phase::Tracking: {
            // The first capture comes at the fifth second, then one every two.
            at = between(0, 12'000);
            const DelayedKill kill(client.pid(), at);
            clickTile(desktop, kToggleTileRect);
            break;
        }
        case Phase::StopTracking: {
            clickTile(desktop, kToggleTileRect);
            QTest::qWait(between(4'000, 8'000));
            at = between(0, 1'500);
            const DelayedKill kill(client.pid(), at);
            clickTile(desktop, kToggleTileRect);
            break;
        }
        case Phase::SignOut: {
            if (between(0, 1) == 1) {
                clickTile(desktop, kToggleTileRect);
                QTest::qWait(between(0, 7'000));
            }
            at = between(0, 1'000);
            const DelayedKill kill(client.pid(), at);
            clickTile(desktop, kSignOutTileRect);
            break;
        }
    }
    return at;
}

int CrashLoop::run(int iterations) {
    for (int i = 1; i <= iterations; ++i) {
        const BoxState state = readBox(home_);
        std::unique_ptr<Client> client = startClient(home_);
        if (!client) {
            inconsistent_ << u"#%1: the client did not start"_s.arg(i);
            continue;
        }
        Phase phase = pickPhase(state);
        int at = 0;
        QString verdict = u"unchecked"_s;
        if (phase == Phase::Start) {
            at = between(0, 1'500);
            const DelayedKill kill(client->pid(), at);
        } else {
            verdict = checkStart(*client, state, i) ? u"ok"_s : u"INCONSISTENT"_s;
            at = killDuring(phase, *client);
        }
        ++kills_[phase];
        client->waitForExit(kExitTimeoutMs);
        QString ending;
        if (client->isRunning()) {
            ending = u", still running after SIGKILL"_s;
        } else if (client->exitCode() != -1) {
            ending = u", ended by itself with status %1 before the kill"_s.arg(client->exitCode());
        }
        if (const QStringList crashes = crashLines(client->stderrText()); !crashes.isEmpty()) {
            ending += u", crash output: "_s + crashes.join(u" | "_s);
        }
        if (!ending.isEmpty()) {
            inconsistent_ << u"#%1: %2"_s.arg(i).arg(ending.mid(2));
        }
        std::printf("#%d start %s: %s; %s, SIGKILL at %d ms%s\n", i, qPrintable(describe(state)),
                    qPrintable(verdict), qPrintable(phaseName(phase)), at, qPrintable(ending));
        std::fflush(stdout);
    }
    return report(iterations);
}

int CrashLoop::report(int iterations) const {
    std::printf("iterations: %d\nchecked starts: %d\nkills per phase:", iterations, checkedStarts_);
    for (const auto& [phase, count] : kills_) {
        std::printf(" %s %d", qPrintable(phaseName(phase)), count);
    }
    std::printf("\ninconsistent starts: %lld\n", static_cast<long long>(inconsistent_.size()));
    for (const QString& line : inconsistent_) {
        std::printf("  %s\n", qPrintable(line));
    }
    if (!inconsistent_.isEmpty()) {
        std::printf("pictures of the inconsistent starts: %s\n", qPrintable(kept_.path()));
    }
    return inconsistent_.isEmpty() ? 0 : 1;
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool countOk = true;
    bool seedOk = true;
    const int iterations =
        arguments.size() > 0 ? arguments[0].toInt(&countOk) : quillmar::e2e::kDefaultIterations;
    const std::uint32_t seed =
        arguments.size() > 1 ? arguments[1].toUInt(&seedOk) : std::random_device()();
    if (!countOk || !seedOk || iterations < 1 || arguments.size() > 2) {
        std::fprintf(stderr, "Usage: quillmar-crash-loop [ITERATIONS] [SEED]\n");
        return 2;
    }
    if (const QString missing = quillmar::e2e::missingTools(); !missing.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(missing));
        return quillmar::e2e::kSkipStatus;
    }
    std::printf("quillmar-crash-loop: %d iterations, seed %u\n", iterations, seed);
    quillmar::e2e::CrashLoop loop(seed);
    if (!loop.setUp()) {
        return 1;
    }
    return loop.run(iterations);
}
