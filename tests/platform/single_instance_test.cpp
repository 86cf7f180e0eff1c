// One running copy per key: where the socket lives, the running copy's queue of incoming lines
// (in this process, with raw sockets), then real processes that forward, die, start together and
// hang, and programs of another user that listen, connect or hold the lock.

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "probe_process.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::ProbeProcess;

constexpr int kWaitMs = 10000;

// A key no other test (or parallel test run) uses.
class SingleInstanceTest : public ::testing::Test {
protected:
    QString key() const { return path(u"folder"_s); }
    QString path(const QString& name) const {
        return QString::fromStdString(dir_.path().string()) + u'/' + name;
    }

private:
    testing::TempDir dir_;
};

// XDG_RUNTIME_DIR of this process, and of the probes it starts, for the object's lifetime.
class RuntimeDirVariable {
public:
    explicit RuntimeDirVariable(const std::optional<QString>& value)
        : saved_(qEnvironmentVariableIsSet(kName) ? std::optional(qgetenv(kName)) : std::nullopt) {
        set(value ? std::optional(value->toLocal8Bit()) : std::nullopt);
    }
    ~RuntimeDirVariable() { set(saved_); }
    RuntimeDirVariable(const RuntimeDirVariable&) = delete;
    RuntimeDirVariable& operator=(const RuntimeDirVariable&) = delete;

private:
    static constexpr char kName[] = "XDG_RUNTIME_DIR";
    static void set(const std::optional<QByteArray>& value) {
        if (value) {
            qputenv(kName, *value);
        } else {
            qunsetenv(kName);
        }
    }
    std::optional<QByteArray> saved_;
};

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Never the shared temporary folder: the runtime folder when it is this user's, else the client's
// folder, made 0700 when missing. The socket works there.
TEST_F(SingleInstanceTest, theSocketAndLockLiveInTheRuntimeFolderElseInTheClientFolder) {
    const QString runtime = path(u"runtime"_s);
    const QString plainFile = path(u"file"_s);
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile(plainFile).open(QIODevice::WriteOnly);
    // As root a folder given to another user; otherwise the root folder is another user's.
    QString othersFolder = u"/"_s;
    if (::geteuid() == 0) {
        othersFolder = path(u"others"_s);
        ASSERT_TRUE(QDir().mkpath(othersFolder));
        ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 65534, 65534), 0);
    }
    struct Case {
        const char* what;
        std::optional<QString> variable;
        QString folder;
    };
    const Case cases[] = {
        {"this user's runtime folder", runtime, runtime},
        {"the runtime folder named with a trailing slash", runtime + u'/', runtime},
        {"no runtime folder", std::nullopt, key()},
        {"an empty variable", QString(), key()},
        {"a relative path", u"runtime"_s, key()},
        {"a missing folder", runtime + u"/missing"_s, key()},
        {"a file", plainFile, key()},
        {"another user's folder", othersFolder, key()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RuntimeDirVariable variable(c.variable);
        ASSERT_TRUE(QDir(key()).removeRecursively());
        SingleInstance instance(key());
        const QFileInfo socket(instance.serverName());
        EXPECT_EQ(socket.path(), c.folder);
        EXPECT_EQ(instance.lockPath(), instance.serverName() + u".lock"_s);
        const QString name = socket.fileName();
        EXPECT_TRUE(name.startsWith(u"quillmar-"_s)) << name.toStdString();
        EXPECT_EQ(name.size(), 9 + 16) << name.toStdString();
        if (c.folder == key()) {
            EXPECT_EQ(modeOf(key()), 0700U) << "made as the box store makes it";
        } else {
            EXPECT_FALSE(QFileInfo::exists(key())) << "the client's folder is the box's to make";
        }
        ASSERT_EQ(instance.claim(QString()), SingleInstance::Role::Primary);
        EXPECT_TRUE(socket.exists());
        EXPECT_EQ(SingleInstance(key()).serverName(), instance.serverName());
        EXPECT_NE(QFileInfo(SingleInstance(key() + u'2').serverName()).fileName(), name);
    }
}

// Everything the running copy delivered, in order: "url <url>" or "activate".
class Received {
public:
    explicit Received(SingleInstance& instance) {
        QObject::connect(&instance, &SingleInstance::urlReceived,
                         [this](const QString& url) { lines.append(u"url "_s + url); });
        QObject::connect(&instance, &SingleInstance::activationRequested,
                         [this] { lines.append(u"activate"_s); });
    }
    QStringList lines;
};

std::unique_ptr<QLocalSocket> connectTo(const SingleInstance& instance) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(instance.serverName());
    EXPECT_TRUE(socket->waitForConnected(kWaitMs)) << socket->errorString().toStdString();
    return socket;
}

void send(QLocalSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
}

bool acknowledged(QLocalSocket& socket) {
    return QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, kWaitMs);
}

TEST_F(SingleInstanceTest, aLaterLineWaitsForTheEarlierConnection) {
    SingleInstance primary(key());
    ASSERT_EQ(primary.claim(QString()), SingleInstance::Role::Primary);
    Received received(primary);

    const auto first = connectTo(primary);
    const auto second = connectTo(primary);
    send(*second, "quillmar://second\n");
    ASSERT_TRUE(acknowledged(*second));
    send(*first, "quillmar://fir");
    QTest::qWait(50);
    EXPECT_TRUE(received.lines.isEmpty()) << received.lines.join(u',').toStdString();

    send(*first, "st\n");
    ASSERT_TRUE(acknowledged(*first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.lines.size() == 2; }, kWaitMs));
    EXPECT_EQ(received.lines, (QStringList{u"url quillmar://first"_s, u"url quillmar://second"_s}));
}

TEST_F(SingleInstanceTest, connectionsWithoutALineAreDropped) {
    SingleInstance primary(key());
    ASSERT_EQ(primary.claim(QString()), SingleInstance::Role::Primary);
    Received received(primary);

    const auto silent = connectTo(primary);
    const auto tooLong = connectTo(primary);
    const auto empty = connectTo(primary);
    const auto url = connectTo(primary);
    send(*url, "quillmar://stop?ş=ğİı\n");
    send(*empty, "\n");
    send(*tooLong, QByteArray(64 * 1024 + 1, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooLong->state() == QLocalSocket::UnconnectedState; },
                                kWaitMs));
    EXPECT_EQ(tooLong->bytesAvailable(), 0) << "an overlong line was acknowledged";
    EXPECT_TRUE(received.lines.isEmpty()) << "delivered before the first connection ended";

    silent->disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.lines.size() == 2; }, kWaitMs));
    EXPECT_EQ(received.lines, (QStringList{u"activate"_s, u"url quillmar://stop?ş=ğİı"_s}));
}

TEST_F(SingleInstanceTest, theLongestLineIsDelivered) {
    SingleInstance primary(key());
    ASSERT_EQ(primary.claim(QString()), SingleInstance::Role::Primary);
    Received received(primary);
    const QByteArray longest = "quillmar://start?p=" + QByteArray(64 * 1024 - 19, 'p');
    const auto socket = connectTo(primary);
    send(*socket, longest + '\n');
    ASSERT_TRUE(acknowledged(*socket));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.lines.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received.lines, QStringList{u"url "_s + QString::fromLatin1(longest)});
}

QString probe() {
    return QStringLiteral(QUILLMAR_SINGLE_INSTANCE_PROBE);
}

TEST_F(SingleInstanceTest, urlsArriveInTheOrderTheCopiesStarted) {
    ProbeProcess primary(probe(), {key(), u"quillmar://first"_s});
    ASSERT_EQ(primary.firstLine(), u"primary"_s);
    const QStringList urls{u"quillmar://start?n=1"_s, QString(), u"quillmar://stop?ş=ğİı"_s,
                           u"quillmar://start?n=4"_s};
    QStringList expected{u"primary"_s};
    for (const QString& url : urls) {
        ProbeProcess copy(probe(), {key(), url});
        EXPECT_EQ(copy.firstLine(), u"forwarded"_s) << url.toStdString();
        ASSERT_TRUE(copy.process.waitForFinished(kWaitMs));
        EXPECT_EQ(copy.process.exitCode(), 0);
        expected.append(url.isEmpty() ? u"activate"_s : u"url "_s + url);
    }
    EXPECT_EQ(primary.waitForLines(expected.size()), expected);
}

TEST_F(SingleInstanceTest, aKilledCopysSocketIsTakenOver) {
    const QString socketPath = SingleInstance(key()).serverName();
    {
        ProbeProcess killed(probe(), {key(), QString()});
        ASSERT_EQ(killed.firstLine(), u"primary"_s);
        killed.process.kill();
        ASSERT_TRUE(killed.process.waitForFinished(kWaitMs));
    }
    ASSERT_TRUE(QFile::exists(socketPath)) << "the killed copy's socket should be left behind";

    ProbeProcess next(probe(), {key(), QString()});
    ASSERT_EQ(next.firstLine(), u"primary"_s);
    ProbeProcess copy(probe(), {key(), u"quillmar://again"_s});
    EXPECT_EQ(copy.firstLine(), u"forwarded"_s);
    EXPECT_EQ(next.waitForLines(2), (QStringList{u"primary"_s, u"url quillmar://again"_s}));
}

TEST_F(SingleInstanceTest, copiesStartedTogetherEndWithOnePrimary) {
    constexpr int kCopies = 8;
    // Every copy claims at this moment; one that starts later claims at once.
    const QString startAt = QString::number(QDateTime::currentMSecsSinceEpoch() + 1000);
    std::vector<std::unique_ptr<ProbeProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<ProbeProcess>(
            probe(),
            QStringList{key(), u"quillmar://copy?n="_s + QString::number(i), u"30000"_s, startAt}));
    }
    ProbeProcess* primary = nullptr;
    std::set<QString> forwarded;
    for (int i = 0; i < kCopies; ++i) {
        const QString role = copies[i]->firstLine();
        if (role == u"primary") {
            EXPECT_EQ(primary, nullptr) << "two copies became primary";
            primary = copies[i].get();
        } else {
            EXPECT_EQ(role, u"forwarded"_s);
            forwarded.insert(u"url quillmar://copy?n="_s + QString::number(i));
        }
    }
    ASSERT_NE(primary, nullptr);
    const QStringList lines = primary->waitForLines(kCopies);
    EXPECT_EQ(std::set<QString>(lines.begin() + 1, lines.end()), forwarded);
}

// A running copy stopped (SIGSTOP) for as long as the test says, resumed at the end at the
// latest: a machine so busy that the client does not answer for seconds.
class Stopped {
public:
    explicit Stopped(const QProcess& process) : pid_(static_cast<pid_t>(process.processId())) {
        stopped_ = ::kill(pid_, SIGSTOP) == 0;
    }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool stopped() const { return stopped_; }
    void resume() {
        if (stopped_) {
            ::kill(pid_, SIGCONT);
            stopped_ = false;
        }
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// The copy waits for a running copy that answers only seconds later (longer than one try to
// connect), hands its URL over once it does, and the URL arrives exactly once.
TEST_F(SingleInstanceTest, aStoppedPrimaryGetsTheUrlOnceItResumes) {
    ProbeProcess primary(probe(), {key(), QString()});
    ASSERT_EQ(primary.firstLine(), u"primary"_s);
    Stopped stopped(primary.process);
    ASSERT_TRUE(stopped.stopped());

    ProbeProcess copy(probe(), {key(), u"quillmar://start"_s});
    EXPECT_FALSE(copy.process.waitForFinished(5000)) << "the copy gave up on a stopped primary";
    stopped.resume();
    ASSERT_TRUE(copy.process.waitForFinished(kWaitMs)) << "the copy waits for ever";
    EXPECT_EQ(copy.firstLine(), u"forwarded"_s);
    EXPECT_EQ(copy.process.exitCode(), 0);

    // A second copy's URL comes after it: had the first one been delivered twice, a second line
    // would stand between them.
    ProbeProcess next(probe(), {key(), u"quillmar://stop"_s});
    EXPECT_EQ(next.firstLine(), u"forwarded"_s);
    EXPECT_EQ(primary.waitForLines(3),
              (QStringList{u"primary"_s, u"url quillmar://start"_s, u"url quillmar://stop"_s}));
}

// Past its window, the copy ends without becoming a second running copy; while a running copy
// holds the folder's lock, a socket that is gone does not make the next copy the running one
// either.
TEST_F(SingleInstanceTest, aCopyNeverRunsBesideAnUnansweringPrimary) {
    const QString window = u"1500"_s;
    ProbeProcess primary(probe(), {key(), QString()});
    ASSERT_EQ(primary.firstLine(), u"primary"_s);
    {
        Stopped stopped(primary.process);
        ASSERT_TRUE(stopped.stopped());
        ProbeProcess copy(probe(), {key(), u"quillmar://start"_s, u"0"_s, u"0"_s, window});
        ASSERT_TRUE(copy.process.waitForFinished(kWaitMs)) << "the copy waits for ever";
        EXPECT_EQ(copy.firstLine(), u"undelivered"_s);
        EXPECT_EQ(copy.process.exitCode(), 1);
    }

    const QString socketPath = SingleInstance(key()).serverName();
    ASSERT_TRUE(QFile::remove(socketPath));
    ProbeProcess copy(probe(), {key(), u"quillmar://start"_s, u"0"_s, u"0"_s, window});
    ASSERT_TRUE(copy.process.waitForFinished(kWaitMs)) << "the copy waits for ever";
    EXPECT_EQ(copy.firstLine(), u"undelivered"_s);
    EXPECT_FALSE(QFile::exists(socketPath)) << "the copy listened beside the running one";
}

// Programs of another local user: `nobody`, through setpriv. Tests run as root here; the test's
// folder is opened for that user, which reaches a copy of the probe and the runtime folder
// there, as another user could reach a shared folder.
class OtherUserTest : public SingleInstanceTest {
protected:
    void SetUp() override {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || nobody == nullptr ||
            QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            GTEST_SKIP()
                << "needs root, the user nobody and setpriv to run programs as another user";
        }
        otherUid = nobody->pw_uid;
        ASSERT_EQ(::chmod(QFile::encodeName(path(QString())).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(path(u"runtime"_s)));
        ASSERT_EQ(::chmod(QFile::encodeName(path(u"runtime"_s)).constData(), 0777), 0);
        runtime.emplace(path(u"runtime"_s));
        ASSERT_TRUE(QFile::copy(probe(), path(u"probe"_s)));
        ASSERT_EQ(::chmod(QFile::encodeName(path(u"probe"_s)).constData(), 0755), 0);
    }

    // `command` run as the other user.
    static QStringList asOtherUser(const QStringList& command) {
        return QStringList{u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s} +
               command;
    }

    uid_t ownerOf(const QString& file) const {
        struct stat status {};
        return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_uid
                                                                          : ::geteuid();
    }

    uid_t otherUid = 0;
    std::optional<RuntimeDirVariable> runtime;
};

// Before this client is started, another user listens where its socket goes and answers as a
// running copy would. The client takes the socket over and works as the running copy.
TEST_F(OtherUserTest, aListenerOfAnotherUserIsNoRunningCopy) {
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "its socket file given to this user" : "its own socket file");
        const QString instanceKey = key() + (handedOver ? u"-handed"_s : u"-own"_s);
        const QString socket = SingleInstance(instanceKey).serverName();
        ProbeProcess squatter(u"setpriv"_s, asOtherUser({path(u"probe"_s), u"--listen"_s, socket}));
        ASSERT_EQ(squatter.firstLine().toStdString(), "listening");
        if (handedOver) {
            // Only the kernel's answer about the peer tells it apart now.
            ASSERT_EQ(::chown(QFile::encodeName(socket).constData(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(ownerOf(socket), handedOver ? ::geteuid() : otherUid);

        ProbeProcess client(probe(), {instanceKey, u"quillmar://start"_s});
        ASSERT_EQ(client.firstLine().toStdString(), "primary")
            << "the other user's listener took the URL";
        ProbeProcess copy(probe(), {instanceKey, u"quillmar://stop"_s});
        EXPECT_EQ(copy.firstLine().toStdString(), "forwarded");
        EXPECT_EQ(client.waitForLines(2).join(u'|').toStdString(), "primary|url quillmar://stop");
    }
}

// Another user holds a lock file where the lock goes, or left one there.
TEST_F(OtherUserTest, aLockFileOfAnotherUserDoesNotHoldTheClientBack) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "left behind");
        const QString instanceKey = key() + (held ? u"-held"_s : u"-left"_s);
        const QString lock = SingleInstance(instanceKey).lockPath();
        // The holder ends when its standard input closes, with the test.
        std::optional<ProbeProcess> holder;
        if (held) {
            holder.emplace(u"setpriv"_s, asOtherUser({u"flock"_s, lock, u"sh"_s, u"-c"_s,
                                                      u"echo held; read x"_s}));
            ASSERT_EQ(holder->firstLine().toStdString(), "held");
        } else {
            ProbeProcess touch(u"setpriv"_s, asOtherUser({u"touch"_s, lock}));
            ASSERT_TRUE(touch.process.waitForFinished(kWaitMs));
        }
        ASSERT_EQ(ownerOf(lock), otherUid);

        ProbeProcess client(probe(), {instanceKey, u"quillmar://start"_s});
        ASSERT_EQ(client.firstLine().toStdString(), "primary");
        ProbeProcess copy(probe(), {instanceKey, u"quillmar://stop"_s});
        EXPECT_EQ(copy.firstLine().toStdString(), "forwarded");
        EXPECT_EQ(client.waitForLines(2).join(u'|').toStdString(), "primary|url quillmar://stop");
    }
}

// Another user connects to the running copy (its socket opened to everyone here, as a weaker
// system might leave it): nothing it sends is acknowledged or applied.
TEST_F(OtherUserTest, aCopyOfAnotherUserIsNotHeard) {
    SingleInstance primary(key());
    ASSERT_EQ(primary.claim(QString()), SingleInstance::Role::Primary);
    Received received(primary);
    ASSERT_EQ(::chmod(QFile::encodeName(primary.serverName()).constData(), 0777), 0);

    ProbeProcess other(u"setpriv"_s, asOtherUser({path(u"probe"_s), u"--send"_s,
                                                  primary.serverName(), u"quillmar://start"_s}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return other.process.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(other.firstLine().toStdString(), "dropped");

    const auto mine = connectTo(primary);
    send(*mine, "quillmar://stop\n");
    ASSERT_TRUE(acknowledged(*mine));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.lines.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received.lines.join(u'|').toStdString(), "url quillmar://stop");
}

}  // namespace
}  // namespace quillmar
