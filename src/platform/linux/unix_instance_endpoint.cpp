// The single-instance socket and lock on Linux: in the user's runtime folder, or the client's own
// folder, never in the shared temporary folder; the peer's user from the kernel (SO_PEERCRED).

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>

#include "platform/instance_endpoint.h"

namespace quillmar {
namespace {

// A folder (links followed) that this user owns: only this user, and root, can put or remove
// entries in it, and this user can remove whatever another one left there.
bool isOwnFolder(const QString& path) {
    struct stat status {};
    return QDir::isAbsolutePath(path) &&
           ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

// The client's folder, made as the box store makes it (0700) when this copy comes first.
bool makeOwnFolder(const QString& path) {
    const QString folder = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(folder) || !QDir().mkpath(QFileInfo(folder).path())) {
        return false;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return isOwnFolder(folder);
}

}  // namespace

InstanceEndpoint instanceEndpoint(const QString& key, const QString& name) {
    // The runtime folder's rules: only an absolute path counts.
    QString folder = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!isOwnFolder(folder)) {
        folder = QDir::cleanPath(key);
        if (!makeOwnFolder(folder)) {
            return {};
        }
    }
    const QString socket = folder + u'/' + name;
    return {socket, socket + QStringLiteral(".lock")};
}

bool removeForeignEntry(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(file.constData(), &status) != 0) {
        return errno == ENOENT;
    }
    return status.st_uid == ::geteuid() || ::unlink(file.constData()) == 0 || errno == ENOENT;
}

std::unique_ptr<EndpointClaim> claimEndpoint(InstanceEndpoint& /*endpoint*/) {
    // The socket's folder is this user's own: nobody else can put a socket there first.
    return std::make_unique<EndpointClaim>();
}

bool peerIsThisUser(const QLocalSocket& socket, LocalEnd /*end*/) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    return descriptor >= 0 &&
           ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

void letPeerTakeForeground(const QLocalSocket& /*socket*/) {
    // X11 and Wayland have no foreground rule a copy could pass on.
}

}  // namespace quillmar
