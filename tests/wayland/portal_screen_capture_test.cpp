// The portal capture against a stand-in portal on a private bus: the answers a headless sway
// cannot give (cancel, denial), a handle other than the predicted one, silence, which files the
// portal may name and which are deleted, one call at a time, the crop, and the choice between the
// portal and Qt's grab.

#include "platform/linux/portal_screen_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "platform/qt_screen_capture.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;

void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// A dbus-daemon of the test's own and the stand-in portal on it.
class StubPortalTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // Not the session configuration: its service folders would activate the real portal.
        const QString config = configDir.filePath(u"bus.conf"_s);
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        daemon.start(u"dbus-daemon"_s,
                     {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        const QString name = u"portal-test-%1"_s.arg(++connections);
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    }

    void TearDown() override {
        if (bus) {
            QDBusConnection::disconnectFromBus(bus->name());
        }
        stopProcess(stub);
        stopProcess(daemon);
    }

    void startStub(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        stub.setProcessEnvironment(environment);
        stub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stub.start(QStringLiteral(QUILLMAR_PORTAL_STUB), arguments);
        ASSERT_TRUE(stub.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return bus->interface()
                    ->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s)
                    .value();
            },
            10000));
    }

    // The answer, which must come from the event loop and not before capturePrimary returns.
    static Result<ScreenGrab> capture(PortalScreenCapture& portal, const QRect& area) {
        std::optional<Result<ScreenGrab>> answer;
        portal.capturePrimary(area, [&](Result<ScreenGrab> grab) { answer = std::move(grab); });
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
        return answer ? *answer : Result<ScreenGrab>(makeError("no answer"));
    }

    static inline int connections = 0;
    QTemporaryDir configDir;
    QProcess daemon;
    QProcess stub;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
};

// Four quadrants of distinct colours in every channel, the size of the offscreen desktop.
QImage quadrants(const QSize& size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, QColor(0x10, 0x20, 0x30));
    painter.fillRect(halfWidth, 0, size.width() - halfWidth, halfHeight, QColor(0x40, 0x50, 0x60));
    painter.fillRect(0, halfHeight, halfWidth, size.height() - halfHeight,
                     QColor(0x70, 0x80, 0x90));
    painter.fillRect(halfWidth, halfHeight, size.width() - halfWidth, size.height() - halfHeight,
                     QColor(0xA0, 0xB0, 0xC0));
    return picture;
}

QSize offscreenDesktop() {
    return QGuiApplication::primaryScreen()->virtualGeometry().size();
}

TEST_F(StubPortalTest, aCancelOrDenialIsACaptureWithoutPictureMarkedRefused) {
    for (const uint response : {1u, 2u}) {
        SCOPED_TRACE(response);
        startStub({QString::number(response)});
        PortalScreenCapture portal(*bus);
        const Result<ScreenGrab> grab = capture(portal, QRect(0, 0, 64, 48));
        ASSERT_TRUE(grab.ok()) << grab.message();
        EXPECT_FALSE(grab->frame.has_value());
        EXPECT_TRUE(grab->refused);
        stopProcess(stub);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !bus->interface()
                            ->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s)
                            .value();
            },
            10000));
    }
}

TEST_F(StubPortalTest, anAnswerOnAnUnpredictedHandleIsHeardAndItsFileRemoved) {
    const QTemporaryDir dir;
    const QString file = dir.filePath(u"shot.png"_s);
    const QImage picture = quadrants(offscreenDesktop());
    ASSERT_TRUE(picture.save(file));
    startStub({u"0"_s, u"--other-handle"_s, u"--uri"_s, QUrl::fromLocalFile(file).toString()});
    PortalScreenCapture portal(*bus);
    const QRect area(picture.width() / 2 - 3, picture.height() / 2 - 2, 6, 4);
    const Result<ScreenGrab> grab = capture(portal, area);
    ASSERT_TRUE(grab.ok()) << grab.message();
    ASSERT_TRUE(grab->frame.has_value());
    EXPECT_FALSE(grab->refused);
    const CaptureFrame expected = frameFromImage(picture.copy(area));
    EXPECT_EQ(grab->frame->width, 6);
    EXPECT_EQ(grab->frame->height, 4);
    EXPECT_EQ(*grab->frame->bgra, *expected.bgra) << "the crop straddles all four quadrants";
    EXPECT_FALSE(QFile::exists(file)) << "the portal wrote this file for the call";
}

// The portal's file is read only when it is this user's own fresh picture that nobody else may
// write; only such a file is deleted. Anything else ends the capture in an error and stays.
TEST_F(StubPortalTest, onlyThisUsersPictureWrittenForTheCallIsReadAndDeleted) {
    enum class Kind { Picture, Text, Link, Fifo };
    struct Case {
        const char* name;
        Kind kind;
        mode_t mode;
        bool old;
        bool foreign;
        bool read;  // and deleted
    };
    const Case cases[] = {
        {"fresh picture", Kind::Picture, 0600, false, false, true},
        {"fresh picture others may read", Kind::Picture, 0644, false, false, true},
        {"picture from an hour ago", Kind::Picture, 0600, true, false, false},
        {"link to a fresh picture", Kind::Link, 0600, false, false, false},
        {"fresh file that is no picture", Kind::Text, 0600, false, false, false},
        {"picture the group may write", Kind::Picture, 0660, false, false, false},
        {"picture others may write", Kind::Picture, 0602, false, false, false},
        {"picture another user planted", Kind::Picture, 0644, false, true, false},
        {"FIFO", Kind::Fifo, 0600, false, false, false},
    };
    const QImage picture = quadrants(offscreenDesktop());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && ::geteuid() != 0) {
            // Only root can give a file to another user.
            continue;
        }
        const QTemporaryDir dir;
        const QString target = dir.filePath(u"target.png"_s);
        const QByteArray targetName = QFile::encodeName(target);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(targetName.constData(), c.mode), 0);
        } else if (c.kind == Kind::Text) {
            QFile text(target);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not a picture\n");
        } else {
            ASSERT_TRUE(picture.save(target));
        }
        ASSERT_EQ(::chmod(targetName.constData(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(targetName.constData(), 65534, 65534), 0);
        }
        if (c.old) {
            QFile stale(target);
            ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
            ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                          QFileDevice::FileModificationTime));
        }
        const QString named = c.kind == Kind::Link ? dir.filePath(u"link.png"_s) : target;
        if (c.kind == Kind::Link) {
            ASSERT_TRUE(QFile::link(target, named));
        }
        startStub({u"0"_s, u"--uri"_s, QUrl::fromLocalFile(named).toString()});
        PortalScreenCapture portal(*bus);
        const Result<ScreenGrab> grab = capture(portal, QRect(QPoint(0, 0), picture.size()));
        EXPECT_EQ(grab.ok(), c.read) << (grab.ok() ? "" : grab.message());
        if (grab.ok()) {
            ASSERT_TRUE(grab->frame.has_value());
            EXPECT_EQ(*grab->frame->bgra, *frameFromImage(picture).bgra);
        } else if (c.kind != Kind::Text) {
            EXPECT_NE(grab.message().find("refused"), std::string::npos) << grab.message();
        }
        EXPECT_EQ(QFileInfo::exists(named) || QFileInfo(named).isSymLink(), !c.read);
        EXPECT_EQ(QFileInfo::exists(target), !c.read);
        stopProcess(stub);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !bus->interface()
                            ->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s)
                            .value();
            },
            10000));
    }
}

// A portal that writes every picture to one fixed file would give overlapping calls each other's
// pictures: a second call while one is in flight fails at once and never reaches the portal.
TEST_F(StubPortalTest, aCallWhileOneIsInFlightFailsWithoutAskingThePortal) {
    const QTemporaryDir dir;
    const QString file = dir.filePath(u"shot.png"_s);
    const QImage picture = quadrants(offscreenDesktop());
    const QRect whole(QPoint(0, 0), picture.size());
    ASSERT_TRUE(picture.save(file));
    startStub({u"0"_s, u"--uri"_s, QUrl::fromLocalFile(file).toString()});
    PortalScreenCapture portal(*bus);
    std::optional<Result<ScreenGrab>> first;
    std::optional<Result<ScreenGrab>> second;
    portal.capturePrimary(whole, [&](Result<ScreenGrab> grab) { first = std::move(grab); });
    portal.capturePrimary(whole, [&](Result<ScreenGrab> grab) { second = std::move(grab); });
    EXPECT_FALSE(second.has_value()) << "answered from the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 20000));
    ASSERT_TRUE(first->ok()) << first->message();
    ASSERT_TRUE((*first)->frame.has_value());
    EXPECT_EQ(*(*first)->frame->bgra, *frameFromImage(picture).bgra);
    ASSERT_FALSE(second->ok());
    EXPECT_NE(second->message().find("in flight"), std::string::npos) << second->message();

    // Once the first has answered, the next call goes to the portal.
    ASSERT_TRUE(picture.save(file));
    const Result<ScreenGrab> third = capture(portal, whole);
    EXPECT_TRUE(third.ok()) << third.message();
    QByteArray calls;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            calls += stub.readAllStandardOutput();
            return calls.count('\n') >= 2;
        },
        10000));
    EXPECT_EQ(calls.toStdString(), "Screenshot quillmar1\nScreenshot quillmar2\n");
}

TEST_F(StubPortalTest, aSilentPortalEndsInAnErrorAtTheDeadline) {
    startStub({u"0"_s, u"--silent"_s});
    PortalScreenCapture portal(*bus);
    portal.responseDeadline = std::chrono::milliseconds(300);
    const Result<ScreenGrab> grab = capture(portal, QRect(0, 0, 8, 8));
    ASSERT_FALSE(grab.ok());
    EXPECT_NE(grab.message().find("no answer"), std::string::npos) << grab.message();
}

TEST_F(StubPortalTest, aMissingPortalIsAnErrorOfTheGrab) {
    PortalScreenCapture portal(*bus);
    const Result<ScreenGrab> grab = capture(portal, QRect(0, 0, 8, 8));
    ASSERT_FALSE(grab.ok());
    EXPECT_NE(grab.message().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << grab.message();
}

TEST_F(StubPortalTest, thePortalIsUsedInAWaylandSessionWhereTheBusHasOne) {
    const auto isPortal = [&](bool wayland) {
        const std::unique_ptr<ScreenCapture> capture = createScreenCapture(*bus, wayland);
        EXPECT_NE(capture, nullptr);
        return dynamic_cast<PortalScreenCapture*>(capture.get()) != nullptr;
    };
    EXPECT_FALSE(isPortal(true)) << "no portal on the bus: Qt's grab stays";
    startStub({u"0"_s});
    EXPECT_TRUE(isPortal(true));
    EXPECT_FALSE(isPortal(false)) << "X11: Qt's grab stays";
}

TEST(PortalCropRect, picksThePrimaryScreensPixelsOutOfTheWholeDesktop) {
    struct Case {
        const char* name;
        QSize picture;
        QRect desktop;
        QRect primary;
        QRect area;
        QRect crop;
    };
    const Case cases[] = {
        {"one screen",
         {1920, 1080},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080}},
        {"part of one screen",
         {640, 480},
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {10, 20, 100, 50},
         {10, 20, 100, 50}},
        {"primary right of another",
         {3200, 1080},
         {0, 0, 3200, 1080},
         {1280, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {1280, 0, 1920, 1080}},
        {"primary left of another at a negative origin",
         {3200, 1200},
         {-1280, -120, 3200, 1200},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {1280, 120, 1920, 1080}},
        {"scale 2",
         {2560, 1600},
         {0, 0, 1280, 800},
         {0, 0, 1280, 800},
         {0, 0, 1280, 800},
         {0, 0, 2560, 1600}},
        {"scale 1.5, part",
         {1920, 1200},
         {0, 0, 1280, 800},
         {0, 0, 1280, 800},
         {100, 10, 201, 100},
         {150, 15, 302, 150}},
        {"area beyond the screen is cut",
         {640, 480},
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {600, 400, 100, 100},
         {600, 400, 40, 80}},
        {"area off the screen",
         {640, 480},
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {700, 0, 10, 10},
         {}},
        {"picture smaller than the desktop claims",
         {320, 240},
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portalCropRect(c.picture, c.desktop, c.primary, c.area), c.crop);
    }
}

}  // namespace
}  // namespace quillmar
