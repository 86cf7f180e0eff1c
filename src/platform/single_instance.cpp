#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace quillmar {

using namespace Qt::Literals::StringLiterals;

namespace {

// A running copy acknowledges each line with this byte once it has the line.
constexpr char kAcknowledgement = '\x06';
// Longer lines are no start-up URL: the connection is dropped.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// One try to connect; a running copy's socket accepts at once, even when the copy is busy.
constexpr int kConnectTimeoutMs = 3000;
// Another copy holds the lock only while it connects, or listens.
constexpr int kLockTimeoutMs = 3 * kConnectTimeoutMs;
// A connection without a complete line by then no longer holds up the ones behind it.
constexpr int kLineTimeoutMs = 3 * kConnectTimeoutMs;
// Between two tries while the running copy cannot be reached.
constexpr unsigned long kRetryPauseMs = 250;

int remainingMs(const QDeadlineTimer& deadline, int atMost) {
    return static_cast<int>(std::min<qint64>(deadline.remainingTime(), atMost));
}

}  // namespace

struct SingleInstance::Pending {
    enum class State { Reading, Complete, Dropped };

    QLocalSocket* socket = nullptr;
    QByteArray received;
    State state = State::Reading;
    QString line;
};

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), key_(std::move(key)) {
    const QByteArray digest =
        QCryptographicHash::hash(key_.toUtf8(), QCryptographicHash::Sha256).toHex();
    endpoint_ = instanceEndpoint(key_, u"quillmar-"_s + QString::fromLatin1(digest.left(16)));
}

SingleInstance::~SingleInstance() {
    // Sockets close while the server is destroyed; they must not call back into this object.
    if (server_ != nullptr) {
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
            socket->disconnect(this);
        }
    }
}

SingleInstance::Role SingleInstance::claim(const QString& url,
                                           const RunningCopyCheck& runningCopyExists,
                                           std::chrono::milliseconds window) {
    if (endpoint_.serverName.isEmpty()) {
        return Role::Failed;
    }
    // A lock file of another user would keep every start of this user's client waiting and then
    // without forwarding: it goes.
    if (!removeForeignEntry(endpoint_.lockPath)) {
        return Role::Failed;
    }
    const QDeadlineTimer deadline(window);
    for (;;) {
        switch (attempt(url, runningCopyExists, deadline)) {
            case Attempt::Primary:
                return Role::Primary;
            case Attempt::Forwarded:
                return Role::Forwarded;
            case Attempt::Failed:
                return Role::Failed;
            case Attempt::Again:
                break;
        }
        if (deadline.hasExpired()) {
            return Role::Undelivered;
        }
        QThread::msleep(kRetryPauseMs);
    }
}

SingleInstance::Attempt SingleInstance::attempt(const QString& url,
                                                const RunningCopyCheck& runningCopyExists,
                                                const QDeadlineTimer& deadline) {
    // Without the lock, two copies could both fail to connect and both listen, the second
    // removing the first one's socket. The lock is held for that decision only: a copy that
    // waits for the running one to answer must not keep later copies from queueing their URLs.
    QLockFile lock(endpoint_.lockPath);
    if (!lock.tryLock(std::max(0, remainingMs(deadline, kLockTimeoutMs)))) {
        return Attempt::Again;
    }
    // Another user's listener is no running copy of this user's client: its URL must not go
    // there, and this copy must not end without a window. Its socket is taken over like a dead
    // copy's.
    if (!removeForeignEntry(endpoint_.serverName)) {
        return Attempt::Failed;
    }
    QLocalSocket socket;
    socket.connectToServer(endpoint_.serverName);
    if (socket.waitForConnected(std::max(1, remainingMs(deadline, kConnectTimeoutMs)))) {
        if (!peerIsThisUser(socket, LocalEnd::Connecting)) {
            socket.abort();
            return listenUnlessRunning(runningCopyExists);
        }
        lock.unlock();
        // One connection and one line for the whole window: a copy that resumes reads the line
        // once, so the URL is never applied twice. A copy that goes away unanswered is tried
        // again.
        return forward(socket, url, deadline) ? Attempt::Forwarded : Attempt::Again;
    }
    // Only a missing socket, one nobody listens on (left by a killed copy) or one that refuses
    // this user (this user's own always lets this user in, so another user's) may be replaced. A
    // copy that is busy or stopped keeps its place.
    const QLocalSocket::LocalSocketError error = socket.error();
    if (error != QLocalSocket::ServerNotFoundError &&
        error != QLocalSocket::ConnectionRefusedError && error != QLocalSocket::SocketAccessError) {
        return Attempt::Again;
    }
    return listenUnlessRunning(runningCopyExists);
}

SingleInstance::Attempt SingleInstance::listenUnlessRunning(
    const RunningCopyCheck& runningCopyExists) {
    // A running copy that holds the folder but cannot be reached on this name (its socket is not
    // there yet, or is gone) is still the running copy: this one waits for it.
    if (runningCopyExists && runningCopyExists()) {
        return Attempt::Again;
    }
    return listen() ? Attempt::Primary : Attempt::Failed;
}

bool SingleInstance::forward(QLocalSocket& socket, const QString& url,
                             const QDeadlineTimer& deadline) {
    letPeerTakeForeground(socket);
    QByteArray line = url.toUtf8();
    line.replace('\n', QByteArray()).append('\n');
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(std::max(1, remainingMs(deadline, INT_MAX)))) {
            return false;
        }
    }
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(std::max(1, remainingMs(deadline, INT_MAX)))) {
            return false;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledgement;
}

bool SingleInstance::listen() {
    std::unique_ptr<EndpointClaim> claim = claimEndpoint(endpoint_);
    if (claim == nullptr) {
        return false;
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(endpoint_.serverName);
    if (!server->listen(endpoint_.serverName)) {
        return false;
    }
    claim_ = std::move(claim);
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    server_ = std::move(server);
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Only this user's copies may steer the client; another user's connection is closed
        // before a byte of it is read.
        if (!peerIsThisUser(*socket, LocalEnd::Listening)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto pending = std::make_shared<Pending>();
        pending->socket = socket;
        pending_.push_back(pending);
        const std::weak_ptr<Pending> weak = pending;
        connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
            if (auto alive = weak.lock()) {
                read(*alive);
            }
        });
        const auto dropUnfinished = [this, weak] {
            if (auto alive = weak.lock(); alive && alive->state == Pending::State::Reading) {
                drop(*alive);
            }
        };
        connect(socket, &QLocalSocket::disconnected, this, dropUnfinished);
        QTimer::singleShot(kLineTimeoutMs, socket, dropUnfinished);
        read(*pending);
    }
}

void SingleInstance::read(Pending& pending) {
    if (pending.state != Pending::State::Reading) {
        return;
    }
    pending.received += pending.socket->read(kMaxLineBytes + 1 - pending.received.size());
    const qsizetype end = pending.received.indexOf('\n');
    if (end < 0) {
        if (pending.received.size() > kMaxLineBytes) {
            drop(pending);
        }
        return;
    }
    pending.line = QString::fromUtf8(pending.received.left(end));
    pending.state = Pending::State::Complete;
    pending.socket->write(&kAcknowledgement, 1);
    pending.socket->flush();
    deliverReady();
}

void SingleInstance::drop(Pending& pending) {
    // The state changes first: abort() emits disconnected at once.
    pending.state = Pending::State::Dropped;
    pending.socket->abort();
    deliverReady();
}

void SingleInstance::release(QLocalSocket& socket) {
    socket.disconnect(this);
    if (socket.state() == QLocalSocket::UnconnectedState) {
        socket.deleteLater();
        return;
    }
    // Closing waits for the acknowledgement to be written.
    connect(&socket, &QLocalSocket::disconnected, &socket, &QObject::deleteLater);
    socket.disconnectFromServer();
}

void SingleInstance::deliverReady() {
    // Lines are delivered in the order the connections were accepted; one still being read holds
    // up those behind it.
    while (!pending_.empty() && pending_.front()->state != Pending::State::Reading) {
        const std::shared_ptr<Pending> done = pending_.front();
        pending_.pop_front();
        release(*done->socket);
        if (done->state != Pending::State::Complete) {
            continue;
        }
        if (done->line.isEmpty()) {
            Q_EMIT activationRequested();
        } else {
            Q_EMIT urlReceived(done->line);
        }
    }
}

}  // namespace quillmar
