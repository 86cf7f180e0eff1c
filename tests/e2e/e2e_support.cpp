/*
 * Helpers for end-to-end tests that run the real client on a private Xvfb display. XServer starts
 * Xvfb and learns its display name; Desktop runs the xtool helper and xdotool against that display
 * to find, picture, click and type into windows; ClientHome and Client start the client with its
 * own XDG folders and collect its stderr. Tests poll pictures of the window through waitForWindow
 * with predicates such as loginShown or homeShown, which test pixels at fixed layout positions
 * that bodyTop moves down by the banner's height when a banner is shown.
 */
#include "e2e_support.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace quillmar::e2e {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kXvfbStartTimeoutMs = 20'000;
constexpr int kClientStartTimeoutMs = 20'000;
// Pause between keystrokes passed to xdotool type.
constexpr int kKeyDelayMs = 20;

}  // namespace

// Returns an empty string when both programs are on PATH; otherwise names what is missing, e.g.
// "Xvfb and xdotool not installed (…)", which callers treat as a reason to skip.
QString missingTools() {
    QStringList missing;
    for (const QString& program : {u"Xvfb"_s, u"xdotool"_s}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            missing << program;
        }
    }
    if (missing.isEmpty()) {
        return {};
    }
    return missing.join(u" and "_s) + u" not installed (scripts/setup installs them)"_s;
}

// The condition is tested before the deadline, so one that already holds returns true even with a
// zero timeout. QTest::qWait runs the event loop between tries, so QProcess signals such as
// Client's stderr collection still fire while waiting.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(stepMs);
    }
    return true;
}

// A program that cannot start also lands in the timeout branch. A crash gives exitCode -1, so
// callers that test for 0 count it as a failure.
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        // Kill, then wait briefly so the process is reaped before QProcess is destroyed; only
        // stderr is kept.
        process.kill();
        process.waitForFinished(5'000);
        run.err = process.readAllStandardError();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Asks Xvfb to stop with SIGTERM and escalates to SIGKILL if it has not ended within 10 s.
XServer::~XServer() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(10'000)) {
        process_.kill();
        process_.waitForFinished(10'000);
    }
}

// With -displayfd 1, Xvfb picks a free display number and writes it as a line on stdout; -noreset
// keeps the server up when its last client disconnects, so several client runs can share it.
bool XServer::start(QSize size) {
    size_ = size;
    const QString screen = u"%1x%2x24"_s.arg(size.width()).arg(size.height());
    process_.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, screen,
                               u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
    if (!process_.waitForStarted(kXvfbStartTimeoutMs)) {
        return false;
    }
    const QDeadlineTimer deadline(kXvfbStartTimeoutMs);
    // Gives up if Xvfb exits or 20 s pass before that line arrives.
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            return false;
        }
        process_.waitForReadyRead(100);
    }
    display_ = u":"_s + QString::fromLatin1(process_.readLine().trimmed());
    // An empty line would give just ":", which is rejected.
    return display_.size() > 1;
}

QProcessEnvironment Desktop::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display_);
    // Without this a tool could use a Wayland session instead of the Xvfb display.
    environment.remove(u"WAYLAND_DISPLAY"_s);
    return environment;
}

ToolRun Desktop::xtool(const QStringList& arguments) const {
    return runTool(QStringLiteral(QUILLMAR_XTOOL_BIN), arguments, environment());
}

bool Desktop::xdotool(const QStringList& arguments) const {
    return runTool(u"xdotool"_s, arguments, environment()).exitCode == 0;
}

// xtool prints "x y width height"; any other shape or a nonzero exit yields nullopt.
std::optional<QRect> Desktop::windowGeometry(const QString& title) const {
    const ToolRun run = xtool({u"geometry"_s, title});
    const QStringList parts = QString::fromLatin1(run.out).split(u' ', Qt::SkipEmptyParts);
    if (run.exitCode != 0 || parts.size() != 4) {
        return std::nullopt;
    }
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

std::optional<QSize> Desktop::windowMinimumSize(const QString& title) const {
    const ToolRun run = xtool({u"minsize"_s, title});
    const QStringList parts = QString::fromLatin1(run.out).split(u' ', Qt::SkipEmptyParts);
    if (run.exitCode != 0 || parts.size() != 2) {
        return std::nullopt;
    }
    return QSize(parts[0].toInt(), parts[1].toInt());
}

std::optional<QString> Desktop::windowId(const QString& title) const {
    const ToolRun run = xtool({u"id"_s, title});
    if (run.exitCode != 0) {
        return std::nullopt;
    }
    return QString::fromLatin1(run.out.trimmed());
}

int Desktop::windowCount(const QString& title) const {
    const ToolRun run = xtool({u"count"_s, title});
    // -1 tells a failed tool run apart from zero matching windows.
    return run.exitCode == 0 ? QString::fromLatin1(run.out.trimmed()).toInt() : -1;
}

bool Desktop::closeWindow(const QString& title) const {
    return xtool({u"close"_s, title}).exitCode == 0;
}

// Every call overwrites the same scratch file; converting to RGB32 makes pixel() results
// comparable with the qRgb colours the predicates use. Without an area only the file name is
// passed.
QImage Desktop::snap(const std::optional<QRect>& area) const {
    const QString file = scratch_.filePath(u"snap.png"_s);
    QStringList arguments{u"snap"_s, file};
    if (area) {
        for (const int value : {area->x(), area->y(), area->width(), area->height()}) {
            arguments << QString::number(value);
        }
    }
    if (xtool(arguments).exitCode != 0) {
        return {};
    }
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Pictures the window's rectangle in root coordinates; an empty image when the window is not
// found.
QImage Desktop::snapWindow(const QString& title) const {
    const std::optional<QRect> geometry = windowGeometry(title);
    return geometry ? snap(*geometry) : QImage();
}

bool Desktop::paintBackdrop(int variant) const {
    return xtool(variant == 0 ? QStringList{u"backdrop"_s}
                              : QStringList{u"backdrop"_s, QString::number(variant)})
               .exitCode == 0;
}

bool Desktop::focus(const QString& windowId) const {
    return xdotool({u"windowfocus"_s, u"--sync"_s, windowId});
}

bool Desktop::type(const QString& text) const {
    return xdotool({u"type"_s, u"--delay"_s, QString::number(kKeyDelayMs), text});
}

bool Desktop::key(const QString& keyName) const {
    return xdotool({u"key"_s, keyName});
}

bool Desktop::click(QPoint rootPosition) const {
    return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(rootPosition.x()),
                    QString::number(rootPosition.y()), u"click"_s, u"1"_s});
}

QString Desktop::clipboardText() const {
    const ToolRun run = xtool({u"clipboard"_s});
    return run.exitCode == 0 ? QString::fromUtf8(run.out) : QString();
}

// Creates the three folders that environment() points the XDG variables at.
ClientHome::ClientHome() {
    const QDir root(dir_.path());
    for (const QString& folder : {u"config"_s, u"data"_s, u"runtime"_s}) {
        root.mkpath(folder);
    }
    // Qt refuses a runtime folder that others may read.
    QFile::setPermissions(root.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Each home gives the client its own HOME, config, data and runtime folders; forcing xcb and
// dropping the scale variables keeps the window at the unscaled size the pixel checks expect.
QProcessEnvironment ClientHome::environment(QProcessEnvironment base,
                                            const QString& display) const {
    base.insert(u"HOME"_s, path());
    base.insert(u"XDG_CONFIG_HOME"_s, path() + u"/config"_s);
    base.insert(u"XDG_DATA_HOME"_s, path() + u"/data"_s);
    base.insert(u"XDG_RUNTIME_DIR"_s, path() + u"/runtime"_s);
    base.insert(u"DISPLAY"_s, display);
    base.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    base.remove(u"WAYLAND_DISPLAY"_s);
    base.remove(u"QT_SCALE_FACTOR"_s);
    base.remove(u"QT_SCREEN_SCALE_FACTORS"_s);
    return base;
}

QString clientExecutable() {
    return QStringLiteral(QUILLMAR_CLIENT_BIN);
}

Client::Client(QProcessEnvironment environment)
    : Client(std::move(environment), {clientExecutable()}) {}

Client::Client(QProcessEnvironment environment, QStringList command)
    : command_(std::move(command)) {
    process_.setProcessEnvironment(environment);
    // Stderr is appended as it arrives, but only while an event loop runs, e.g. inside waitUntil.
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { stderr_ += process_.readAllStandardError(); });
}

Client::~Client() {
    if (!isRunning()) {
        return;
    }
    // A process left stopped by SIGSTOP is resumed before the kill; then it waits up to 10 s for
    // the exit.
    if (stopped_) {
        signal(SIGCONT);
    }
    process_.kill();
    process_.waitForFinished(10'000);
}

bool Client::start(const QStringList& arguments) {
    process_.start(command_.first(), command_.mid(1) + arguments);
    return process_.waitForStarted(kClientStartTimeoutMs);
}

// Does nothing when there is no process id. It records SIGSTOP and SIGCONT so the destructor knows
// whether the process is stopped.
void Client::signal(int number) {
    if (process_.processId() <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(process_.processId()), number);
    if (number == SIGSTOP || number == SIGCONT) {
        stopped_ = number == SIGSTOP;
    }
}

bool Client::waitForExit(int timeoutMs) {
    // Polls every 20 ms with the event loop running, so QProcess notices the exit.
    return waitUntil([this] { return !isRunning(); }, timeoutMs, 20);
}

// -1 both while running and after a crash or signal, so a value other than -1 means the process
// exited by itself.
int Client::exitCode() const {
    if (isRunning() || process_.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process_.exitCode();
}

QString Client::stderrText() {
    // Drains stderr not yet picked up by the readyRead handler.
    stderr_ += process_.readAllStandardError();
    return QString::fromUtf8(stderr_);
}

// Returns, in order, each stderr line that matches, case-insensitively, a crash, sanitizer or Qt
// threading or object-lifetime message.
QStringList crashLines(const QString& stderrText) {
    static const QRegularExpression marker(
        u"Segmentation fault|Aborted|core dumped|terminate called|double free|malloc\\(\\)|"
        u"ASSERT|Fatal|QThread: Destroyed|QObject::~QObject|QObject::killTimer|"
        u"QObject::startTimer|QSocketNotifier|Cannot send events to objects owned by|"
        u"Timers cannot be|pure virtual|AddressSanitizer|runtime error:"_s,
        QRegularExpression::CaseInsensitiveOption);
    QStringList lines;
    for (const QString& line : stderrText.split(u'\n')) {
        if (marker.match(line).hasMatch()) {
            lines << line;
        }
    }
    return lines;
}

// Composites a translucent colour over an opaque background, rounding to nearest: 255 at alpha 128
// over 0 gives (32640 + 127) / 255 = 128.
QRgb over(QRgb argb, QRgb background) {
    const int alpha = qAlpha(argb);
    const auto mix = [alpha](int source, int destination) {
        return (source * alpha + destination * (255 - alpha) + 127) / 255;
    };
    return qRgb(mix(qRed(argb), qRed(background)), mix(qGreen(argb), qGreen(background)),
                mix(qBlue(argb), qBlue(background)));
}

// Each colour channel must be within the tolerance; alpha is ignored.
bool near(QRgb actual, QRgb expected, int tolerance) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, QRgb color, int tolerance) {
    int count = 0;
    // Clipping the area to the image keeps rectangles that reach past the edge from reading
    // outside it.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += near(image.pixel(x, y), color, tolerance) ? 1 : 0;
        }
    }
    return count;
}

// Needs the exact window size and two red pixels, one near the top-left corner and one just above
// the banner's lower edge.
bool bannerShown(const QImage& window) {
    if (window.size() != kWindowSize) {
        return false;
    }
    return near(window.pixel(3, 3), kRed, 2) && near(window.pixel(406, kBannerHeight - 3), kRed, 2);
}

// Offset of everything below the banner; 0 when no banner is shown.
int bodyTop(const QImage& window) {
    return bannerShown(window) ? kBannerHeight : 0;
}

// A tall run of the button's colour down the column at x = 60.
bool loginShown(const QImage& window) {
    // Any non-matching pixel resets the run, so 30 consecutive rows of the button colour are
    // needed; the footer rows are not scanned.
    int run = 0;
    for (int y = 0; y < window.height() - kFooterHeight; ++y) {
        run = near(window.pixel(60, y), kPrimary, 2) ? run + 1 : 0;
        if (run >= 30) {
            return true;
        }
    }
    return false;
}

// The tiles in their colours, the play/pause icon in the toggle and the red glyph in the
// sign-out tile.
bool homeShown(const QImage& window, bool tracking) {
    const QPoint offset(0, bodyTop(window));
    const QRect toggle = kToggleTileRect.translated(offset);
    const QRect signOut = kSignOutTileRect.translated(offset);
    // Translucent tile colours are composited over white before comparing. Icon and glyph count
    // pixels in small centred squares: at least 40 of 900 icon pixels and 20 of 400 glyph pixels.
    const QRgb toggleFill = over(tracking ? kTrackingToggle : kIdleToggle, kWhite);
    const QRgb iconColour = tracking ? kTrackingIcon : kNotTrackingIcon;
    const QRect iconArea(toggle.center() - QPoint(15, 15), QSize(30, 30));
    const QRect glyphArea(signOut.center() - QPoint(10, 10), QSize(20, 20));
    return near(window.pixel(toggle.topLeft() + QPoint(3, 3)), toggleFill, 2) &&
           near(window.pixel(toggle.bottomRight() - QPoint(3, 3)), toggleFill, 2) &&
           near(window.pixel(signOut.topLeft() + QPoint(3, 3)), over(kSignOutTile, kWhite), 2) &&
           countNear(window, iconArea, iconColour, 8) >= 40 &&
           countNear(window, glyphArea, kRed, 30) >= 20;
}

bool avatarShown(const QImage& window) {
    // The avatar's centre lies 40 px from the left, halfway down the header; any clearly non-white
    // pixel there counts.
    const QPoint centre(10 + 30, bodyTop(window) + kHeaderTop + kHeaderHeight / 2);
    return !near(window.pixel(centre), kWhite, 24);
}

bool promptShown(const QImage& window) {
    // Both corners must show the dimming colour over white, and at least 600 of the 2400 pixels in
    // the central 20×120 strip must be pure white.
    const QRgb dimmedWhite = over(kPromptBackdrop, kWhite);
    const QRect centre(window.width() / 2 - 10, window.height() / 2 - 60, 20, 120);
    return near(window.pixel(2, 2), dimmedWhite, 3) &&
           near(window.pixel(window.width() - 3, window.height() - 3), dimmedWhite, 3) &&
           countNear(window, centre, kWhite, 0) >= 600;
}

// The buttons are 50 px high.
QPoint laterButton(const QImage& window) {
    const int x = window.width() / 2 - 68;
    int bottom = window.height() - 1;
    // Climbs from the bottom edge to the first pure white pixel in the column and returns 25 px
    // above it; with none found the result's y is -25.
    while (bottom > 0 && !near(window.pixel(x, bottom), kWhite, 0)) {
        --bottom;
    }
    return {x, bottom - 25};
}

bool cornersUndimmed(const QImage& window) {
    // Pure white corners mean no dimming layer covers the window.
    return near(window.pixel(2, 2), kWhite, 0) &&
           near(window.pixel(window.width() - 3, window.height() - 3), kWhite, 0);
}

bool changeLogShown(const QImage& window) {
    const int top = bodyTop(window);
    return near(window.pixel(3, top + 3), kPrimary, 2) &&
           near(window.pixel(300, top + 50), kPrimary, 2);
}

// Far from white in the middle of the body.
bool captureShown(const QImage& window) {
    const int top = bodyTop(window) + kHeaderTop + kHeaderHeight + 2;
    const QRect imageArea(5, top + 40, 400, window.height() - kFooterHeight - top - 50);
    const int whiteish = countNear(window, imageArea, kWhite, 24);
    // Passes when the non-whitish pixels in the image area exceed width × 20, e.g. more than 8000
    // for the 400-px-wide area.
    return imageArea.width() * imageArea.height() - whiteish > imageArea.width() * 20;
}

// Snaps every 150 ms; only pictures of exactly kWindowSize reach the predicate, so predicates can
// use fixed coordinates. Returns the first matching picture, or a null image on timeout.
QImage waitForWindow(const Desktop& desktop, const std::function<bool(const QImage&)>& shows,
                     int timeoutMs) {
    QImage matching;
    waitUntil(
        [&] {
            const QImage picture = desktop.snapWindow();
            if (picture.size() == kWindowSize && shows(picture)) {
                matching = picture;
            }
            return !matching.isNull();
        },
        timeoutMs, 150);
    return matching;
}

bool clickOnWindow(const Desktop& desktop, QPoint windowPoint) {
    const std::optional<QRect> geometry = desktop.windowGeometry();
    // Window coordinates become root coordinates by adding the window's top-left corner.
    return geometry && desktop.click(geometry->topLeft() + windowPoint);
}

bool clickTile(const Desktop& desktop, const QRect& tile) {
    // A fresh picture decides the banner offset; if it fails, bodyTop sees the wrong size and uses
    // 0.
    return clickOnWindow(desktop, tile.center() + QPoint(0, bodyTop(desktop.snapWindow())));
}

bool signInByTyping(const Desktop& desktop, const QString& site, const QString& user,
                    const QString& password) {
    // Focuses the window, then types the site, user and password, each followed by Return,
    // stopping at the first failed step.
    const std::optional<QString> id = desktop.windowId();
    if (!id || !desktop.focus(*id)) {
        return false;
    }
    for (const QString& text : {site, user, password}) {
        if (!desktop.type(text) || !desktop.key(u"Return"_s)) {
            return false;
        }
    }
    return true;
}

// Reads VmRSS from /proc, given in kB: "VmRSS: 12345 kB" returns 12345 × 1024 bytes. -1 when the
// process is gone or the line is missing.
qint64 residentBytes(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts[1].toLongLong() * 1024 : -1;
        }
    }
    return -1;
}

ToolRun boxTool(const QStringList& arguments) {
    // Runs with the plain system environment, without a test display or client home.
    return runTool(QStringLiteral(QUILLMAR_BOX_BIN), arguments,
                   QProcessEnvironment::systemEnvironment());
}

void keepScreenshot(const QImage& image, const QString& name) {
    // Saves only when QUILLMAR_SCREENSHOT_DIR is set, creating the folder if needed.
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENSHOT_DIR");
    if (folder.isEmpty() || image.isNull()) {
        return;
    }
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + u".png"_s), "PNG");
}

}  // namespace quillmar::e2e
