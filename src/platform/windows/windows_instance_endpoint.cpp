// The single-instance pipe on Windows: named after the user's SID, so each user's client has its
// own, open to that user only (QLocalServer::UserAccessOption); the lock in the user's own
// temporary folder. Both ends ask Windows which process is at the other end and whose it is.

#include <QDir>
#include <QLocalSocket>

#include "platform/instance_endpoint.h"
#include "platform/windows/user_identity.h"
#include "platform/windows/window_activation.h"

namespace quillmar {

InstanceEndpoint instanceEndpoint(const QString& /*key*/, const QString& name) {
    const Result<std::wstring> sid = windows::currentUserSid();
    if (!sid) {
        return {};
    }
    const QString pipe = name + u'-' + QString::fromStdWString(*sid);
    return {pipe, QDir::tempPath() + u'/' + pipe + QStringLiteral(".lock")};
}

bool removeForeignEntry(const QString& /*path*/) {
    // The lock is in the user's profile, which other users cannot write to.
    return true;
}

std::unique_ptr<EndpointClaim> claimEndpoint(InstanceEndpoint& /*endpoint*/) {
    return std::make_unique<EndpointClaim>();
}

bool peerIsThisUser(const QLocalSocket& socket, LocalEnd end) {
    return windows::pipePeerIsCurrentUser(
        static_cast<std::uintptr_t>(socket.socketDescriptor()),
        end == LocalEnd::Listening ? windows::PipeEnd::Server : windows::PipeEnd::Client);
}

void letPeerTakeForeground(const QLocalSocket& socket) {
    windows::allowPipeServerForeground(static_cast<std::uintptr_t>(socket.socketDescriptor()));
}

}  // namespace quillmar
