// One running copy per key: the running copy's queue of incoming lines (in this process, with raw
// sockets), then real processes that forward, die, start together and hang.

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <memory>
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
    QString key() const { return QString::fromStdString(dir_.path().string()) + u"/folder"_s; }

private:
    testing::TempDir dir_;
};

TEST_F(SingleInstanceTest, serverNameIsDerivedFromTheKey) {
    const QString name = SingleInstance(key()).serverName();
    EXPECT_EQ(name.size(), 9 + 16);
    EXPECT_TRUE(name.startsWith(u"quillmar-"_s)) << name.toStdString();
    for (const QChar c : name.mid(9)) {
        EXPECT_TRUE(QStringView(u"0123456789abcdef").contains(c)) << name.toStdString();
    }
    EXPECT_EQ(SingleInstance(key()).serverName(), name);
    EXPECT_NE(SingleInstance(key() + u'2').serverName(), name);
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
    const QString socketPath = QDir::tempPath() + u'/' + SingleInstance(key()).serverName();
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

TEST_F(SingleInstanceTest, aHungPrimaryMakesTheNextCopyFail) {
    ProbeProcess hung(probe(), {key(), QString()});
    ASSERT_EQ(hung.firstLine(), u"primary"_s);
    ASSERT_EQ(::kill(static_cast<pid_t>(hung.process.processId()), SIGSTOP), 0);

    ProbeProcess copy(probe(), {key(), u"quillmar://start"_s});
    ASSERT_TRUE(copy.process.waitForFinished(kWaitMs)) << "the copy waits for ever";
    EXPECT_EQ(copy.firstLine(), u"failed"_s);
    EXPECT_EQ(copy.process.exitCode(), 1);
    ::kill(static_cast<pid_t>(hung.process.processId()), SIGCONT);
}

}  // namespace
}  // namespace quillmar
