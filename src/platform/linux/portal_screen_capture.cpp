#include "platform/linux/portal_screen_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/linux/portal_request.h"
#include "platform/linux/xcb_shm_screen_capture.h"
#include "platform/qt_screen_capture.h"

namespace quillmar {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kObjectPath = u"/org/freedesktop/portal/desktop"_s;
const QString kScreenshotInterface = u"org.freedesktop.portal.Screenshot"_s;

// File times come from a coarse kernel clock that may lag the call's time stamp a little.
constexpr qint64 kClockSlackMs = 1000;

// Where the portal exports the request of a call: the documented prediction from the caller's
// unique bus name and the token.
QString predictedRequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

// The whole desktop and the primary screen, in Qt's logical coordinates.
struct DesktopGeometry {
    QRect desktop;
    QRect primary;
};

std::optional<DesktopGeometry> desktopGeometry() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return std::nullopt;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return DesktopGeometry{screen->virtualGeometry(), screen->geometry()};
}

// Runs on a worker: decoding megapixels does not belong on the UI thread.
Result<ScreenGrab> decodePicture(const QByteArray& contents,
                                 const std::optional<DesktopGeometry>& geometry,
                                 const QRect& area) {
    QImage picture;
    if (!picture.loadFromData(contents)) {
        return makeError("the screenshot portal's file holds no readable picture");
    }
    const QRect desktop = geometry ? geometry->desktop : picture.rect();
    const QRect primary = geometry ? geometry->primary : picture.rect();
    const QRect crop = portalCropRect(picture.size(), desktop, primary, area);
    if (crop.isEmpty()) {
        return ScreenGrab{};
    }
    return ScreenGrab{frameFromImage(picture.copy(crop))};
}

// One Screenshot call from the subscription to its answer; deletes itself once it has answered.
class PortalCall final : public QObject {
public:
    PortalCall(const QDBusConnection& bus, const QString& token, const QRect& area,
               ScreenCapture::Done done, QObject* parent)
        : QObject(parent), bus_(bus), token_(token), area_(area), done_(std::move(done)) {}

    void start(std::chrono::milliseconds deadline) {
        // Subscribed before the call, so a response that comes at once is not missed.
        listen(predictedRequestPath(bus_, token_));
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath,
                                                           kScreenshotInterface, u"Screenshot"_s);
        call << QString() << QVariantMap{{u"handle_token"_s, token_}, {u"interactive"_s, false}};
        callTime_ = QDateTime::currentDateTimeUtc();
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* pending) { onCallAnswered(pending); });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { onSilence(); });
        timer_.start(deadline);
    }

private:
    void listen(const QString& path) {
        delete request_;
        request_ = new PortalRequest(kService, path, bus_, this);
        connect(
            request_, &PortalRequest::Response, this,
            [this](uint response, const QVariantMap& results) { onResponse(response, results); });
    }

    void onCallAnswered(QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (answered_) {
            return;
        }
        if (reply.isError()) {
            finish(makeError(
                "the screenshot portal refused the call: " + reply.error().name().toStdString() +
                ": " + reply.error().message().toStdString()));
            return;
        }
        // Older portals did not follow the prediction; their handle is the one that answers.
        const QString handle = reply.value().path();
        if (handle != request_->path()) {
            listen(handle);
        }
    }

    void onResponse(uint response, const QVariantMap& results) {
        if (answered_) {
            return;
        }
        if (response == 1 || response == 2) {
            finish(ScreenGrab{std::nullopt, true});
            return;
        }
        if (response != 0) {
            finish(makeError("the screenshot portal answered " + std::to_string(response)));
            return;
        }
        const QUrl uri(results.value(u"uri"_s).toString());
        if (!uri.isLocalFile()) {
            finish(makeError("the screenshot portal named no local file: " +
                             uri.toString().toStdString()));
            return;
        }
        readPicture(uri.toLocalFile());
    }

    // Read at once: a portal that writes one fixed file overwrites it for the next caller.
    void readPicture(const QString& path) {
        Result<QByteArray> contents = takePortalFile(path, callTime_);
        if (!contents) {
            finish(contents.error());
            return;
        }
        answered_ = true;
        timer_.stop();
        QtConcurrent::run([contents = std::move(*contents), geometry = desktopGeometry(),
                           area = area_] {
            return decodePicture(contents, geometry, area);
        }).then(this, [this](Result<ScreenGrab> grab) { finish(std::move(grab)); });
    }

    void onSilence() {
        if (answered_) {
            return;
        }
        if (request_ != nullptr) {
            request_->close();
        }
        finish(makeError("the screenshot portal gave no answer in time"));
    }

    void finish(Result<ScreenGrab> grab) {
        answered_ = true;
        timer_.stop();
        deleteLater();
        done_(std::move(grab));
    }

    QDBusConnection bus_;
    QString token_;
    QRect area_;
    ScreenCapture::Done done_;
    QDateTime callTime_;
    QTimer timer_{this};
    PortalRequest* request_ = nullptr;
    bool answered_ = false;
};

bool isWaylandSession() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
        QGuiApplication::platformName() == u"offscreen"_s) {
        return false;
    }
    // Under XWayland Qt runs on xcb, and its grab gives black: the session decides, not Qt.
    return QGuiApplication::platformName().startsWith(u"wayland"_s) ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

PortalScreenCapture::PortalScreenCapture(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

Result<QSizeF> PortalScreenCapture::primaryDisplaySize() {
    return QtScreenCapture().primaryDisplaySize();
}

void PortalScreenCapture::capturePrimary(const QRect& area, Done done) {
    if (callInFlight_) {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done(makeError("a screenshot portal call is still in flight"));
        });
        return;
    }
    callInFlight_ = true;
    // Tokens must be unique among this connection's requests.
    const QString token = u"quillmar%1"_s.arg(++calls_);
    auto* call = new PortalCall(
        bus_, token, area,
        [this, done = std::move(done)](Result<ScreenGrab> grab) {
            callInFlight_ = false;
            done(std::move(grab));
        },
        this);
    call->start(responseDeadline);
}

bool portalOnBus(const QDBusConnection& bus) {
    const QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (daemon == nullptr) {
        return false;
    }
    if (daemon->isServiceRegistered(kService).value()) {
        return true;
    }
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

std::unique_ptr<ScreenCapture> createScreenCapture(const QDBusConnection& bus,
                                                   bool waylandSession) {
    if (waylandSession && portalOnBus(bus)) {
        return std::make_unique<PortalScreenCapture>(bus);
    }
    if (auto shared = XcbShmScreenCapture::create()) {
        return shared;
    }
    return std::make_unique<QtScreenCapture>();
}

std::unique_ptr<ScreenCapture> createScreenCapture() {
    // Only a Wayland session asks the session bus; an X11 start does not connect to it.
    const bool wayland = isWaylandSession();
    return createScreenCapture(
        wayland ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("quillmar-none")),
        wayland);
}

QRect portalCropRect(const QSize& picture, const QRect& desktop, const QRect& primary,
                     const QRect& area) {
    if (picture.isEmpty() || desktop.isEmpty()) {
        return {};
    }
    const QRect onScreen = area.intersected(QRect(QPoint(0, 0), primary.size()));
    if (onScreen.isEmpty()) {
        return {};
    }
    const QRect logical = onScreen.translated(primary.topLeft() - desktop.topLeft());
    const double scaleX = static_cast<double>(picture.width()) / desktop.width();
    const double scaleY = static_cast<double>(picture.height()) / desktop.height();
    const auto device = [](int logicalEdge, double scale) {
        return static_cast<int>(std::lround(logicalEdge * scale));
    };
    const int left = device(logical.left(), scaleX);
    const int top = device(logical.top(), scaleY);
    const QRect crop(left, top, device(logical.left() + logical.width(), scaleX) - left,
                     device(logical.top() + logical.height(), scaleY) - top);
    return crop.intersected(QRect(QPoint(0, 0), picture));
}

Result<QByteArray> takePortalFile(const QString& path, const QDateTime& callTime) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a FIFO cannot hold the event loop; it is refused below.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return makeError("the screenshot portal's file is refused: it is a link");
        }
        return makeError("the screenshot portal's file cannot be read: " +
                         std::string(std::strerror(error)));
    }
    const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return makeError("the screenshot portal's file cannot be read: " +
                         std::string(std::strerror(errno)));
    }
    const qint64 modifiedMs =
        static_cast<qint64>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    const char* refusal = nullptr;
    if (!S_ISREG(status.st_mode)) {
        refusal = "it is no regular file";
    } else if (status.st_uid != ::geteuid()) {
        refusal = "another user owns it";
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = "others may write to it";
    } else if (modifiedMs < callTime.toMSecsSinceEpoch() - kClockSlackMs) {
        refusal = "it was written before the call";
    } else if (status.st_size > kMaxPortalFileBytes) {
        refusal = "it is larger than any screenshot";
    }
    if (refusal != nullptr) {
        return makeError(std::string("the screenshot portal's file is refused: ") + refusal);
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return makeError("the screenshot portal's file cannot be read: " +
                         file.errorString().toStdString());
    }
    const QByteArray contents = file.read(kMaxPortalFileBytes);
    QBuffer buffer;
    buffer.setData(contents);
    const bool picture =
        buffer.open(QIODevice::ReadOnly) && !QImageReader::imageFormat(&buffer).isEmpty();
    // Deleted only while the name still stands for the file that was read.
    struct stat named {};
    if (picture && ::lstat(name.constData(), &named) == 0 && named.st_dev == status.st_dev &&
        named.st_ino == status.st_ino) {
        ::unlink(name.constData());
    }
    return contents;
}

}  // namespace quillmar
