#pragma once
// One running client per user and documents folder. A copy started while another runs hands its
// start-up URL to the running copy through a local socket and ends; the running copy applies the
// URLs in the order the copies connected. A socket left by a killed copy is cleaned up, and the
// "connect, else listen" decision is taken under a lock file, so two copies started at the same
// moment end with exactly one running.
//
// The socket and the lock live where only this user can put them (instance_endpoint.h), and both
// ends check who the other is: a listener of another user counts as no running copy (its socket
// is taken over), a connection from another user is dropped unheard, and a lock file another
// user left is removed.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

#include "platform/instance_endpoint.h"

namespace quillmar {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this copy listens: it is the running client
        Forwarded,  // a running copy took the URL: this copy ends with status 0
        Failed,     // neither worked (the socket cannot be created, the running copy does not
                    // answer): run without forwarding
    };

    // `key` names the instance (the client's folder path); copies with the same key share one.
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Forwards `url` (may be empty: the running copy then only comes to the front) when a copy
    // runs, else starts listening.
    Role claim(const QString& url);

    // Where the socket and the lock are (derived from the key and the user); exposed for tests.
    // Empty when this user has no private place for them: claim() then fails.
    QString serverName() const { return endpoint_.serverName; }
    QString lockPath() const { return endpoint_.lockPath; }

Q_SIGNALS:
    // A URL forwarded by another copy (never empty), in the order the copies connected.
    void urlReceived(const QString& url);
    // Another copy was started: the window should come to the front.
    void activationRequested();

private:
    struct Pending;
    Role connectElseListen(const QString& url);
    static bool forward(QLocalSocket& socket, const QString& url);
    bool listen();
    void onNewConnection();
    void read(Pending& pending);
    void drop(Pending& pending);
    void release(QLocalSocket& socket);
    void deliverReady();

    QString key_;
    InstanceEndpoint endpoint_;
    std::unique_ptr<EndpointClaim> claim_;
    std::unique_ptr<QLocalServer> server_;
    std::deque<std::shared_ptr<Pending>> pending_;
};

}  // namespace quillmar
