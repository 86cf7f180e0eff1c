#pragma once
// The one network client. A single QNetworkAccessManager on a thread of its own serves every
// request (mpost, the version check, the photo); each request fulfils a QPromise, so callers get
// a QFuture and nothing blocks. Proxies and their sign-ins are answered here, once; the
// reachability probe runs here too.

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "net/http_exchange.h"

namespace quillmar {

struct ProxyCredentials {
    QString user;
    QString password;
};

// Called with nothing when the user declined.
using ProxyCredentialsAnswer = std::function<void(std::optional<ProxyCredentials>)>;
// Asked on `context`'s thread with the proxy's "host:port"; must call `answer` once, on that
// thread, now or later.
using ProxyCredentialsAsker =
    std::function<void(const QString& proxy, const ProxyCredentialsAnswer& answer)>;

// Installs the one place that asks the user for a proxy's user name and password. Without it, a
// proxy that wants them ends the request with proxyCredentialsRefusedText().
void setProxyCredentialsAsker(QObject* context, ProxyCredentialsAsker asker);

// Ends the client: requests under way are aborted (their futures end without a result) and later
// ones end at once; the idle thread is left to the end of the process. Runs by itself when the
// application object goes. False when the thread did not get to it within a few seconds (stuck
// in a system call such as a proxy lookup).
bool shutdownNetwork();

namespace network {

// Runs `work` on the network thread (dropped once the client has stopped).
void post(std::function<void()> work);

// Requests sent and not yet ended, for tests that count what a finished request leaves behind.
int requestsInFlight();

// On the network thread only: one request, its exchange passed to `done` there.
void send(HttpRequest request, std::function<void(HttpExchange)> done);

// On the network thread only: true when a TCP connection, without proxy, to the first hop
// (net/reachability.h) is made within 3 seconds, or when there is no hop to ask; false at once
// when the operating system says there is no network.
void probe(std::function<void(bool)> done);

// A future fulfilled by what `start` passes to its `finish`, with `start` run on the network
// thread. The future ends without a result if the client stops first.
template <class T>
QFuture<T> run(std::function<void(std::function<void(T)> finish)> start) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    post([promise, start = std::move(start)] {
        start([promise](T value) {
            promise->addResult(std::move(value));
            promise->finish();
        });
    });
    return future;
}

}  // namespace network
}  // namespace quillmar
