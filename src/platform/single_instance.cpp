#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

namespace quillmar {

using namespace Qt::Literals::StringLiterals;

namespace {

// A running copy acknowledges each line with this byte once it has the line.
constexpr char kAcknowledgement = '\x06';
// Longer lines are no start-up URL: the connection is dropped.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// How long a copy waits for the running one to take its URL; a stopped copy never answers.
constexpr int kForwardTimeoutMs = 3000;
// Another copy holds the lock for at most one forward.
constexpr int kLockTimeoutMs = 3 * kForwardTimeoutMs;
// A connection without a complete line by then no longer holds up the ones behind it.
constexpr int kLineTimeoutMs = 3 * kForwardTimeoutMs;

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

SingleInstance::Role SingleInstance::claim(const QString& url) {
    if (endpoint_.serverName.isEmpty()) {
        return Role::Failed;
    }
    // Without the lock, two copies could both fail to connect and both listen, the second
    // removing the first one's socket. A lock file of another user would keep every start of
    // this user's client waiting and then without forwarding: it goes.
    if (!removeForeignEntry(endpoint_.lockPath)) {
        return Role::Failed;
    }
    QLockFile lock(endpoint_.lockPath);
    if (!lock.tryLock(kLockTimeoutMs)) {
        return Role::Failed;
    }
    return connectElseListen(url);
}

SingleInstance::Role SingleInstance::connectElseListen(const QString& url) {
    // Another user's listener is no running copy of this user's client: its URL must not go
    // there, and this copy must not end without a window. Its socket is taken over like a dead
    // copy's.
    if (!removeForeignEntry(endpoint_.serverName)) {
        return Role::Failed;
    }
    QLocalSocket socket;
    socket.connectToServer(endpoint_.serverName);
    if (socket.waitForConnected(kForwardTimeoutMs)) {
        if (!peerIsThisUser(socket, LocalEnd::Connecting)) {
            socket.abort();
            return listen() ? Role::Primary : Role::Failed;
        }
        return forward(socket, url) ? Role::Forwarded : Role::Failed;
    }
    // Only a missing socket or one nobody listens on (left by a killed copy) may be replaced; a
    // copy that is busy or stopped must keep its socket.
    const QLocalSocket::LocalSocketError error = socket.error();
    if (error != QLocalSocket::ServerNotFoundError &&
        error != QLocalSocket::ConnectionRefusedError) {
        return Role::Failed;
    }
    return listen() ? Role::Primary : Role::Failed;
}

bool SingleInstance::forward(QLocalSocket& socket, const QString& url) {
    letPeerTakeForeground(socket);
    QByteArray line = url.toUtf8();
    line.replace('\n', QByteArray()).append('\n');
    const QDeadlineTimer deadline(kForwardTimeoutMs);
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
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
