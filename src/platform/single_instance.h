#pragma once
// One running client per user and documents folder. A copy started while another runs hands its
// start-up URL to the running copy through a local socket and ends; the running copy applies the
// URLs in the order the copies connected. A socket left by a killed copy is cleaned up, and the
// "connect, else listen" decision is taken under a lock file, so two copies started at the same
// moment end with exactly one running. A running copy that is slow to answer (a busy machine, a
// stopped process) is waited for, up to a bounded window: the copy never becomes a second
// running client beside it.
//
// The socket and the lock live where only this user can put them (instance_endpoint.h), and both
// ends check who the other is: a listener of another user counts as no running copy (its socket
// is taken over), a connection from another user is dropped unheard, and a lock file another
// user left is removed.

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "platform/instance_endpoint.h"

namespace quillmar {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,      // this copy listens: it is the running client
        Forwarded,    // a running copy took the URL: this copy ends with status 0
        Undelivered,  // a running copy exists but did not take the URL within the delivery
                      // window (it is stopped or very busy): this copy ends without a window
        Failed,       // the rule cannot work here (no private place for the socket, or it cannot
                      // be created): run without forwarding
    };

    // Whether a running copy exists even though its socket does not answer (for the client:
    // whether the box's lock is held). A copy becomes the running one only when this says no.
    using RunningCopyCheck = std::function<bool()>;

    // How long a copy keeps trying to hand its URL to a running copy that is slow to answer.
    static constexpr std::chrono::milliseconds kDeliveryWindow{20'000};

    // `key` names the instance (the client's folder path); copies with the same key share one.
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Forwards `url` (may be empty: the running copy then only comes to the front) when a copy
    // runs, else starts listening. A running copy that does not answer at once is given until
    // `window` has passed; without `runningCopyExists`, a copy whose socket nobody listens on
    // counts as gone.
    Role claim(const QString& url, const RunningCopyCheck& runningCopyExists = {},
               std::chrono::milliseconds window = kDeliveryWindow);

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
    enum class Attempt { Primary, Forwarded, Again, Failed };
    Attempt attempt(const QString& url, const RunningCopyCheck& runningCopyExists,
                    const QDeadlineTimer& deadline);
    static bool forward(QLocalSocket& socket, const QString& url, const QDeadlineTimer& deadline);
    Attempt listenUnlessRunning(const RunningCopyCheck& runningCopyExists);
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
