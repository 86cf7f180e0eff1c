// The single-instance pipe on Windows: named after the user's SID, so each user's client has its
// own, open to that user only; the lock in the user's own temporary folder. Before Qt listens, the
// pipe's first instance is made here (instance_pipe.h), so that a pipe another user created under
// the same name first is never joined; that user's pipe sends the client to a name with a token
// kept in its profile. Both ends ask Windows which process is at the other end and whose it is.

#include <QDir>
#include <QLocalSocket>

#include "platform/instance_endpoint.h"
#include "platform/windows/instance_pipe.h"
#include "platform/windows/user_identity.h"
#include "platform/windows/window_activation.h"

namespace quillmar {
namespace {

class PipeEndpointClaim final : public EndpointClaim {
public:
    explicit PipeEndpointClaim(std::unique_ptr<windows::PipeClaim> pipe) : pipe_(std::move(pipe)) {}

private:
    std::unique_ptr<windows::PipeClaim> pipe_;
};

}  // namespace

InstanceEndpoint instanceEndpoint(const QString& /*key*/, const QString& name) {
    const Result<std::wstring> sid = windows::currentUserSid();
    if (!sid) {
        return {};
    }
    const QString plain = name + u'-' + QString::fromStdWString(*sid);
    QString pipe = plain;
    // A token stored by a copy that met another user's pipe under the plain name: every copy of
    // this user meets under the token's name from then on.
    if (const Result<std::filesystem::path> file = windows::pipeTokenFile(plain.toStdWString())) {
        if (const std::optional<std::wstring> token = windows::readPipeToken(*file)) {
            pipe = QString::fromStdWString(windows::tokenPipeName(plain.toStdWString(), *token));
        }
    }
    // The lock keeps the plain name, so copies that found the token and copies that came just
    // before it was stored share it.
    return {pipe, QDir::tempPath() + u'/' + plain + QStringLiteral(".lock")};
}

bool removeForeignEntry(const QString& /*path*/) {
    // The lock is in the user's profile, which other users cannot write to.
    return true;
}

std::unique_ptr<EndpointClaim> claimEndpoint(InstanceEndpoint& endpoint) {
    std::wstring name = endpoint.serverName.toStdWString();
    // Needed only when another user holds the name; without it, no token name can be made then.
    const Result<std::filesystem::path> tokenFile =
        windows::pipeTokenFile(windows::plainPipeName(name));
    std::unique_ptr<windows::PipeClaim> pipe =
        windows::claimInstancePipe(name, tokenFile ? *tokenFile : std::filesystem::path());
    if (pipe == nullptr) {
        return nullptr;
    }
    endpoint.serverName = QString::fromStdWString(name);
    return std::make_unique<PipeEndpointClaim>(std::move(pipe));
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
