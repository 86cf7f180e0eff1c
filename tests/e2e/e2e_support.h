#pragma once
// What the end-to-end tests drive: an Xvfb of their own, the desktop on it (window lookup,
// screenshots and XTEST input through quillmar-e2e-xtool and xdotool), a temporary home and the
// real client as a process in it.

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

namespace quillmar::e2e {

inline const QString kWindowTitle = QStringLiteral("Quillmar");
inline constexpr QSize kWindowSize(410, 380);

// Why the suite cannot run here, or empty when Xvfb and xdotool are installed.
QString missingTools();

// Runs the event loop until `condition` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 100);

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (at most `timeoutMs`); exit code -1 when it did not end normally.
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment, int timeoutMs = 30'000);

// An X server on a display number it picks itself, without TCP and without resets when its last
// client leaves (the root keeps its picture); stopped with the object.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool start(QSize size);
    QString display() const { return display_; }
    QSize size() const { return size_; }

private:
    QProcess process_;
    QString display_;
    QSize size_;
};

// The X display as a user meets it. Input goes through XTEST, as from a real keyboard and mouse.
class Desktop {
public:
    explicit Desktop(QString display) : display_(std::move(display)) {}

    QProcessEnvironment environment() const;

    // The topmost viewable top-level window with the title, in root coordinates.
    std::optional<QRect> windowGeometry(const QString& title = kWindowTitle) const;
    // The smallest size the window lets itself be made (its WM_NORMAL_HINTS), when it says.
    std::optional<QSize> windowMinimumSize(const QString& title = kWindowTitle) const;
    std::optional<QString> windowId(const QString& title = kWindowTitle) const;
    int windowCount(const QString& title = kWindowTitle) const;
    // WM_DELETE_WINDOW to the topmost window with the title, as a window manager's close button.
    bool closeWindow(const QString& title = kWindowTitle) const;

    // The whole screen or a rectangle of it; null on failure.
    QImage snap(const std::optional<QRect>& area = std::nullopt) const;
    // The topmost window with the title, cropped to its geometry; null when there is none.
    QImage snapWindow(const QString& title = kWindowTitle) const;
    // A gradient with text as the root window's picture, so that captures are recognisable. A
    // `variant` above 0 differs from the one before it almost everywhere (a busy screen).
    bool paintBackdrop(int variant = 0) const;

    bool focus(const QString& windowId) const;
    bool type(const QString& text) const;
    bool key(const QString& keyName) const;
    bool click(QPoint rootPosition) const;
    // The CLIPBOARD selection as text; empty when nobody owns it.
    QString clipboardText() const;

private:
    ToolRun xtool(const QStringList& arguments) const;
    bool xdotool(const QStringList& arguments) const;

    QString display_;
    QTemporaryDir scratch_;
};

// A throw-away home: HOME and the XDG folders point into it, so the client's documents folder is
// HOME/Documents and its box lives in HOME/Documents/quillmar.
class ClientHome {
public:
    ClientHome();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString boxDir() const { return dir_.path() + QStringLiteral("/Documents/quillmar"); }
    QString boxFile() const { return boxDir() + QStringLiteral("/db.box"); }
    // `base` (the installation's client environment) with this home and the display.
    QProcessEnvironment environment(QProcessEnvironment base, const QString& display) const;

private:
    QTemporaryDir dir_;
};

// The path of the quillmar executable the tests run.
QString clientExecutable();

// The quillmar executable as a process. Its standard error is kept for crash checks.
class Client {
public:
    explicit Client(QProcessEnvironment environment);
    // Another client program: `command` is the program and the arguments that come before the
    // client's own (such as wine and the Windows client's path).
    Client(QProcessEnvironment environment, QStringList command);
    ~Client();  // kills a client that still runs (and continues a stopped one first)
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool start(const QStringList& arguments = {});
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 pid() const { return process_.processId(); }
    void signal(int number);
    bool waitForExit(int timeoutMs);
    // Exit code of a normal end; -1 while running or after a crash.
    int exitCode() const;
    QString stderrText();

private:
    QStringList command_;
    QProcess process_;
    QByteArray stderr_;
    bool stopped_ = false;
};

// Lines of standard error that a clean end never prints (crashes, aborts, Qt's thread and object
// lifetime warnings); empty when there is none.
QStringList crashLines(const QString& stderrText);

// `argb` painted over the opaque `background`, as QPainter's source-over does.
QRgb over(QRgb argb, QRgb background);
// Each channel within `tolerance`.
bool near(QRgb actual, QRgb expected, int tolerance = 3);
// How many pixels of `area` are within `tolerance` of `color`.
int countNear(const QImage& image, const QRect& area, QRgb color, int tolerance = 3);

// --- what a picture of the client's window shows ---------------------------------------------
// The window is 410 x 380; screens are told apart by the colours of their fixed parts.

inline constexpr QRgb kWhite = 0xFFFFFF;
inline constexpr QRgb kRed = 0xF44336;
inline constexpr QRgb kPrimary = 0x2196F3;
inline constexpr QRgb kIdleToggle = 0x0A2B3A55;
inline constexpr QRgb kTrackingToggle = 0x1E4CAF50;
inline constexpr QRgb kSignOutTile = 0x0FF44336;
inline constexpr QRgb kNotTrackingIcon = 0x2B3A55;
inline constexpr QRgb kTrackingIcon = 0x4CAF50;
inline constexpr QRgb kPromptBackdrop = 0x66000000;

inline constexpr int kBannerHeight = 40;
inline constexpr int kFooterHeight = 40;
// The home header sits under a 2 px divider: the sign-out tile is the rightmost 40 px, the
// tracking toggle the 90 px left of it, both 70 px high.
inline constexpr int kHeaderTop = 2;
inline constexpr int kHeaderHeight = 70;
inline constexpr QRect kToggleTileRect(410 - 40 - 90, kHeaderTop, 90, kHeaderHeight);
inline constexpr QRect kSignOutTileRect(410 - 40, kHeaderTop, 40, kHeaderHeight);
// The user's title, full name and position: between the avatar and the toggle tile.
inline constexpr QRect kHeaderTextRect(75, kHeaderTop, 410 - 40 - 90 - 75, kHeaderHeight);

// The offline banner at the top of the window.
bool bannerShown(const QImage& window);
// Where the screens begin: under the banner while it shows.
int bodyTop(const QImage& window);
// The blue sign-in button.
bool loginShown(const QImage& window);
// The home header's tiles, with the play (not tracking) or pause (tracking) icon.
bool homeShown(const QImage& window, bool tracking);
// The installation's picture in the circle at the left of the home header.
bool avatarShown(const QImage& window);

// The alert (the update prompt) dims the whole window and puts a white card in its middle.
bool promptShown(const QImage& window);
// The left of the alert's two buttons at the bottom of its card: "Sonra".
QPoint laterButton(const QImage& window);
// Neither corner dimmed: no alert over the window.
bool cornersUndimmed(const QImage& window);
bool changeLogShown(const QImage& window);
// The latest capture drawn on the home screen under the time line.
bool captureShown(const QImage& window);

// Waits for a picture of the client's window for which `shows` holds; null when none came in
// time.
QImage waitForWindow(const Desktop& desktop, const std::function<bool(const QImage&)>& shows,
                     int timeoutMs);
// A click at a point of the client's window, given in window coordinates.
bool clickOnWindow(const Desktop& desktop, QPoint windowPoint);
// A click in the middle of a home header tile (given as on a window without the banner).
bool clickTile(const Desktop& desktop, const QRect& tile);
// Types the address, the user name and the password into the login screen, which must be showing
// with the focus in the address field, each ended with Enter: the last one submits.
bool signInByTyping(const Desktop& desktop, const QString& site, const QString& user,
                    const QString& password);

// The resident size of a running process in bytes (VmRSS), or -1 when it cannot be read.
qint64 residentBytes(qint64 pid);

// quillmar-box with its exit code and output.
ToolRun boxTool(const QStringList& arguments);

// Saves `image` as NAME.png under QUILLMAR_SCREENSHOT_DIR when that variable is set.
void keepScreenshot(const QImage& image, const QString& name);

}  // namespace quillmar::e2e
