#pragma once
// The operating system's side of the single-instance rule (single_instance.h): where the socket
// and its lock live, so that no other user can reach or take them, and who is at the other end
// of a connection. One implementation per operating system.

#include <QString>
#include <memory>

class QLocalSocket;

namespace quillmar {

struct InstanceEndpoint {
    // What QLocalServer listens on and QLocalSocket connects to (a full socket path on Linux, a
    // pipe name on Windows). Empty when this user has no private place for it.
    QString serverName;
    QString lockPath;
};

// The endpoint of the instance named `key` (the client's folder), whose socket takes `name`.
// Linux: in $XDG_RUNTIME_DIR when that is a folder of this user, else in the client's folder
// itself (created 0700 when missing). Windows: a pipe whose name carries the user's SID (and the
// token claimEndpoint stored, once another user held that name), the lock in the user's own
// temporary folder.
InstanceEndpoint instanceEndpoint(const QString& key, const QString& name);

// Removes what stands at `path` if another user owns it. The endpoint's folder is this user's,
// so such an entry can only be a squatter's or a leftover, and must neither stop nor steer this
// user's client. False when one is there and cannot be removed.
bool removeForeignEntry(const QString& path);

// Holds the listening name for this process from just before QLocalServer listens on it until
// the server is gone, where another user could otherwise create that name first and have this
// user's copies connect to it. On Windows it is the pipe's first instance, made with a DACL for
// this user alone and kept busy by a client end of its own, so copies reach only the server's
// instances. When another user holds the name, `endpoint.serverName` is moved to a name with a
// random token kept in the user's profile, which instanceEndpoint() gives every later copy. Null
// when no name can be held, and when the name is held by this user's own running copy (or it
// cannot be told whose it is): this copy must not listen. On Linux the socket's folder is the
// user's own, and the claim holds nothing.
class EndpointClaim {
public:
    virtual ~EndpointClaim() = default;
};
std::unique_ptr<EndpointClaim> claimEndpoint(InstanceEndpoint& endpoint);

enum class LocalEnd { Listening, Connecting };

// Whether the process at the other end of the connected `socket` runs as this user; `end` says
// which end `socket` is.
bool peerIsThisUser(const QLocalSocket& socket, LocalEnd end);

// Called by a copy that hands its URL to the running one through the connected `socket`: where
// the system keeps a copy started in the background from bringing its window to the front (the
// foreground rules of Windows), this copy, which the user just started, passes its turn on.
void letPeerTakeForeground(const QLocalSocket& socket);

}  // namespace quillmar
