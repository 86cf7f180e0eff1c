#include "net/network_client.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <vector>

#include "common/cpu_meter.h"
#include "net/http_reply_rules.h"
#include "net/net_config.h"
#include "net/proxy_challenge.h"
#include "net/reachability.h"
#include "net/version_check.h"
#include "quillmar/build_config.h"

namespace quillmar {
namespace {

constexpr std::chrono::milliseconds kProbeTimeout{3'000};
// How long the client waits for a proxy's answer to its own CONNECT.
constexpr std::chrono::milliseconds kPreflightTimeout{10'000};
// A proxy's answer is remembered this long; then the next request asks again.
constexpr std::chrono::minutes kVerdictLifetime{5};
// How long the system's proxy for one address is taken as known.
constexpr std::chrono::seconds kSystemProxyLifetime{60};
// How long the end of the run waits for the network thread to stop its work; a thread stuck in a
// system call (a proxy lookup) is left to the end of the process.
constexpr std::chrono::seconds kStopWait{3};
// A proxy's answer to CONNECT is a status line and a few headers.
constexpr qsizetype kMaxPreflightBytes = 16 * 1024;

std::atomic<int> inFlight{0};

bool isLoopbackHost(const QString& host) {
    const QHostAddress address(host);
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
           (!address.isNull() && address.isLoopback());
}

// The proxy of the configured mode; loopback always goes direct.
class ClientProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const NetConfig config = netConfig();
        if (isLoopbackHost(query.peerHostName()) || config.proxyMode == ProxyMode::None) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        if (config.proxyMode == ProxyMode::Manual) {
            const QUrl& url = config.proxyUrl;
            return {QNetworkProxy(QNetworkProxy::HttpProxy, url.host(),
                                  static_cast<quint16>(url.port()), url.userName(),
                                  url.password())};
        }
        // The system's answer may take seconds (PAC, WPAD): it is asked once a minute per
        // scheme, host and port, not for every request and probe.
        const QString key = query.url().scheme() + u'|' + query.peerHostName() + u'|' +
                            QString::number(query.peerPort());
        const auto known = cache_.constFind(key);
        if (known != cache_.constEnd() && !known->expiry.hasExpired()) {
            return known->proxies;
        }
        QList<QNetworkProxy> proxies = systemProxyForQuery(query);
        if (proxies.isEmpty()) {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
        }
        cache_.insert(key, Known{proxies, QDeadlineTimer(kSystemProxyLifetime)});
        return proxies;
    }

private:
    struct Known {
        QList<QNetworkProxy> proxies;
        QDeadlineTimer expiry;
    };
    // Used on the network thread only.
    QHash<QString, Known> cache_;
};

bool isHop(const QNetworkProxy& proxy) {
    return proxy.type() == QNetworkProxy::HttpProxy ||
           proxy.type() == QNetworkProxy::HttpCachingProxy ||
           proxy.type() == QNetworkProxy::Socks5Proxy;
}

QString keyOf(const QNetworkProxy& proxy) {
    return proxy.hostName() + u':' + QString::number(proxy.port());
}

// "host:port" as it goes into a CONNECT line, IPv6 addresses in brackets.
QByteArray authority(const QUrl& url) {
    const QString host = url.host();
    const QString bracketed = host.contains(u':') ? u'[' + host + u']' : host;
    return (bracketed + u':' + QString::number(url.port(443))).toUtf8();
}

// What the client knows of one proxy.
struct ProxyState {
    std::optional<ProxyVerdict> verdict;
    QDeadlineTimer verdictExpiry;
    std::vector<std::function<void(ProxyVerdict)>> awaitingVerdict;
    // From the dialog: kept in memory for the run only.
    std::optional<ProxyCredentials> credentials;
    bool credentialsOffered = false;
    bool declined = false;
    std::vector<std::function<void(bool)>> awaitingCredentials;
};

struct AskerHolder {
    QMutex mutex;
    QPointer<QObject> context;
    ProxyCredentialsAsker asker;
};

AskerHolder& askerHolder() {
    static AskerHolder holder;
    return holder;
}

// One request in flight.
struct Flight {
    HttpRequest request;
    std::function<void(HttpExchange)> done;
    Cut cut = Cut::None;
    bool retried = false;
};

class NetworkClient : public QObject {
public:
    void send(HttpRequest request, std::function<void(HttpExchange)> done);
    void probe(std::function<void(bool)> done);
    void stop();

private:
    QNetworkAccessManager& manager();
    QNetworkProxy proxyFor(const QUrl& url);
    std::optional<HostPort> proxyHop(const QUrl& url);
    void withVerdict(const QNetworkProxy& proxy, const QUrl& target,
                     std::function<void(ProxyVerdict)> then);
    void askProxy(const QNetworkProxy& proxy, const QUrl& target);
    void settleVerdict(const QString& key, std::optional<ProxyVerdict> verdict);
    void start(const std::shared_ptr<Flight>& flight);
    void finished(QNetworkReply* reply, const std::shared_ptr<Flight>& flight);
    bool askForCredentials(const QString& key, std::function<void(bool)> then);
    void credentialsAnswered(const QString& key, std::optional<ProxyCredentials> credentials);
    void answerProxyAuthentication(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    void connectOnce(const HostPort& hop, std::function<void(bool)> done);

    QNetworkAccessManager* manager_ = nullptr;
    ClientProxyFactory* factory_ = nullptr;  // owned by manager_
    QHash<QString, ProxyState> proxies_;
    bool stopped_ = false;
};

QNetworkAccessManager& NetworkClient::manager() {
    if (manager_ == nullptr) {
        manager_ = new QNetworkAccessManager(this);
        factory_ = new ClientProxyFactory;
        manager_->setProxyFactory(factory_);
        // Replies are the client's to delete, each when its flight has ended.
        manager_->setAutoDeleteReplies(false);
        connect(manager_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                &NetworkClient::answerProxyAuthentication);
    }
    return *manager_;
}

QNetworkProxy NetworkClient::proxyFor(const QUrl& url) {
    manager();
    return factory_->queryProxy(QNetworkProxyQuery(url)).value(0);
}

std::optional<HostPort> NetworkClient::proxyHop(const QUrl& url) {
    const QNetworkProxy proxy = proxyFor(url);
    if (!isHop(proxy)) {
        return std::nullopt;
    }
    return HostPort{proxy.hostName(), proxy.port()};
}

void NetworkClient::send(HttpRequest request, std::function<void(HttpExchange)> done) {
    if (stopped_) {
        done(failedExchange(QStringLiteral("İstek başarısız: istemci kapanıyor")));
        return;
    }
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        done(failedExchange(QStringLiteral("Geçersiz adres: ") + request.url.toString()));
        return;
    }
    ++inFlight;
    auto counted = [done = std::move(done)](HttpExchange exchange) {
        --inFlight;
        done(std::move(exchange));
    };
    auto flight = std::make_shared<Flight>(Flight{std::move(request), std::move(counted)});
    const QNetworkProxy proxy = proxyFor(flight->request.url);
    // Without the system's sign-on an NTLM proxy would make Qt loop: its demands are learnt
    // first, by one CONNECT of the client's own.
    const bool learnFirst = !build::kSystemProxySignOn &&
                            proxy.type() == QNetworkProxy::HttpProxy &&
                            flight->request.url.scheme() == QStringLiteral("https");
    if (!learnFirst) {
        start(flight);
        return;
    }
    withVerdict(proxy, flight->request.url, [this, flight](ProxyVerdict verdict) {
        if (verdict != ProxyVerdict::Unanswerable) {
            start(flight);
            return;
        }
        HttpExchange refused = failedExchange(proxySchemeUnsupportedText());
        refused.outcome = HttpExchange::Outcome::ProxyRefused;
        flight->done(std::move(refused));
    });
}

void NetworkClient::withVerdict(const QNetworkProxy& proxy, const QUrl& target,
                                std::function<void(ProxyVerdict)> then) {
    ProxyState& state = proxies_[keyOf(proxy)];
    if (state.verdict && !state.verdictExpiry.hasExpired()) {
        then(*state.verdict);
        return;
    }
    state.awaitingVerdict.push_back(std::move(then));
    if (state.awaitingVerdict.size() == 1) {
        askProxy(proxy, target);
    }
}

// One CONNECT, read up to the end of the answer's headers, then closed: never more than one
// request to the proxy, whatever it answers.
void NetworkClient::askProxy(const QNetworkProxy& proxy, const QUrl& target) {
    const QString key = keyOf(proxy);
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    auto* timer = new QTimer(socket);
    auto head = std::make_shared<QByteArray>();
    const auto settle = [this, socket, key](std::optional<ProxyVerdict> verdict) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        settleVerdict(key, verdict);
    };
    connect(socket, &QTcpSocket::connected, socket, [socket, target] {
        const QByteArray where = authority(target);
        socket->write("CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\n\r\n");
    });
    connect(socket, &QTcpSocket::readyRead, socket, [socket, head, settle] {
        head->append(socket->read(kMaxPreflightBytes - head->size()));
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0 && head->size() < kMaxPreflightBytes) {
            return;
        }
        const std::optional<ProxyChallenge> challenge = parseProxyChallenge(head->left(end));
        settle(challenge ? std::optional(judgeProxy(*challenge, build::kSystemProxySignOn))
                         : std::nullopt);
    });
    // A proxy that cannot be reached, or does not answer, is the request's own failure to meet.
    connect(socket, &QTcpSocket::errorOccurred, socket, [settle] { settle(std::nullopt); });
    connect(timer, &QTimer::timeout, socket, [settle] { settle(std::nullopt); });
    timer->setSingleShot(true);
    timer->start(kPreflightTimeout);
    socket->connectToHost(proxy.hostName(), proxy.port());
}

void NetworkClient::settleVerdict(const QString& key, std::optional<ProxyVerdict> verdict) {
    ProxyState& state = proxies_[key];
    state.verdict = verdict;
    state.verdictExpiry.setRemainingTime(kVerdictLifetime);
    const auto waiting = std::exchange(state.awaitingVerdict, {});
    for (const auto& then : waiting) {
        then(verdict.value_or(ProxyVerdict::Open));
    }
}

void NetworkClient::start(const std::shared_ptr<Flight>& flight) {
    const HttpRequest& request = flight->request;
    const QNetworkRequest built = buildNetworkRequest(request, netConfig());
    QNetworkReply* reply =
        request.method == "POST" ? manager().post(built, request.body) : manager().get(built);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, flight] {
        flight->cut = Cut::Deadline;
        reply->abort();
    });
    if (request.maxBodyBytes >= 0) {
        // Checked on every arrival, so no more than the limit plus one read is ever held.
        connect(reply, &QNetworkReply::downloadProgress, reply,
                [reply, flight](qint64 received, qint64 total) {
                    const qint64 limit = flight->request.maxBodyBytes;
                    if (flight->cut == Cut::None && (received > limit || total > limit)) {
                        flight->cut = Cut::TooLarge;
                        reply->abort();
                    }
                });
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, flight] { finished(reply, flight); });
    deadline->start(request.deadline);
}

void NetworkClient::finished(QNetworkReply* reply, const std::shared_ptr<Flight>& flight) {
    HttpExchange exchange = classifyReply(*reply, flight->cut);
    // Only the client's own connections go: Qt's own, such as the one that carries an abort to
    // its HTTP thread, must stay until the reply is deleted.
    QObject::disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    if (exchange.outcome == HttpExchange::Outcome::ProxyRefused && !flight->retried && !stopped_) {
        const QString key = keyOf(proxyFor(flight->request.url));
        const bool asking = askForCredentials(key, [this, flight, exchange](bool answered) {
            if (!answered || stopped_) {
                flight->done(exchange);
                return;
            }
            flight->retried = true;
            flight->cut = Cut::None;
            start(flight);
        });
        if (asking) {
            return;
        }
    }
    flight->done(std::move(exchange));
    if (inFlight.load() == 0 && manager_ != nullptr) {
        // Whatever Qt still holds once the last request has ended (the tail of a redirect loop,
        // a body it was still draining) goes with its HTTP thread, made again by the next request.
        manager_->clearConnectionCache();
    }
}

// False when nobody can be asked: no asker, or the user already said no during this run.
bool NetworkClient::askForCredentials(const QString& key, std::function<void(bool)> then) {
    ProxyState& state = proxies_[key];
    AskerHolder& holder = askerHolder();
    QMutexLocker lock(&holder.mutex);
    if (state.declined || holder.context == nullptr || !holder.asker) {
        return false;
    }
    state.awaitingCredentials.push_back(std::move(then));
    if (state.awaitingCredentials.size() > 1) {
        return true;  // one question at a time; its answer serves every request waiting
    }
    const QPointer<NetworkClient> self(this);
    ProxyCredentialsAnswer answer = [self, key](std::optional<ProxyCredentials> credentials) {
        network::post([self, key, credentials] {
            if (self) {
                self->credentialsAnswered(key, credentials);
            }
        });
    };
    QMetaObject::invokeMethod(
        holder.context,
        [asker = holder.asker, key, answer = std::move(answer)] { asker(key, answer); },
        Qt::QueuedConnection);
    return true;
}

void NetworkClient::credentialsAnswered(const QString& key,
                                        std::optional<ProxyCredentials> credentials) {
    ProxyState& state = proxies_[key];
    state.declined = !credentials;
    state.credentials = std::move(credentials);
    state.credentialsOffered = false;
    const auto waiting = std::exchange(state.awaitingCredentials, {});
    for (const auto& then : waiting) {
        then(state.credentials.has_value());
    }
}

// Qt asks here only when it has no cached sign-in for the proxy, or the one it sent was
// refused. Credentials from the dialog are offered once; asked again, they were refused and are
// forgotten, and the request ends (Qt would otherwise send them again and again).
void NetworkClient::answerProxyAuthentication(const QNetworkProxy& proxy,
                                              QAuthenticator* authenticator) {
    ProxyState& state = proxies_[keyOf(proxy)];
    if (!state.credentials) {
        return;
    }
    if (state.credentialsOffered) {
        state.credentials.reset();
        return;
    }
    authenticator->setUser(state.credentials->user);
    authenticator->setPassword(state.credentials->password);
    state.credentialsOffered = true;
}

void NetworkClient::probe(std::function<void(bool)> done) {
    static CpuMeter& meter = cpuMeter("reachability probe");
    const CpuScope cpu(meter);
    if (!networkPresent()) {
        done(false);
        return;
    }
    const NetConfig config = netConfig();
    ProbeRoute route;
    const QString site = signedInSite();
    route.installation = installationAddress(site);
    if (route.installation) {
        route.proxyForInstallation = proxyHop(QUrl(QStringLiteral("https://") + site + u'/'));
    } else {
        route.proxyForDownloadPage = proxyHop(QUrl(downloadPageUrl()));
        if (!config.probeOff) {
            route.publicProbe = HostPort{config.probeHost, config.probePort};
        }
    }
    const std::optional<HostPort> hop = firstHop(route);
    if (!hop) {
        done(true);  // "off", and nothing else to ask: the operating system has said yes
        return;
    }
    connectOnce(*hop, std::move(done));
}

// Nothing is sent: the connection is closed in both directions as soon as it is made.
void NetworkClient::connectOnce(const HostPort& hop, std::function<void(bool)> done) {
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    auto* timer = new QTimer(socket);
    const auto settle = [socket, done = std::move(done)](bool connected) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        done(connected);
    };
    connect(socket, &QTcpSocket::connected, socket, [settle] { settle(true); });
    connect(socket, &QTcpSocket::errorOccurred, socket, [settle] { settle(false); });
    connect(timer, &QTimer::timeout, socket, [settle] { settle(false); });
    timer->setSingleShot(true);
    timer->start(kProbeTimeout);
    socket->connectToHost(hop.host, hop.port);
}

void NetworkClient::stop() {
    stopped_ = true;
    if (manager_ != nullptr) {
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
            reply->disconnect(this);
            reply->abort();
        }
    }
    // What is still under way (replies, probes, questions to proxies) goes with its callbacks,
    // and so do the promises they hold: their futures end without a result.
    proxies_.clear();
    qDeleteAll(children());
    manager_ = nullptr;
    factory_ = nullptr;
}

// The client, its thread, and whether it has stopped.
struct ClientHolder {
    QMutex mutex;
    QThread* thread = nullptr;
    NetworkClient* client = nullptr;
    bool stopped = false;
    // Read on the network thread without the mutex.
    std::atomic<bool> stopping{false};
};

ClientHolder& clientHolder() {
    static ClientHolder holder;
    return holder;
}

// The running client, made at first use; null once it is stopping. Call with the mutex held.
NetworkClient* clientLocked(ClientHolder& holder) {
    if (holder.stopped) {
        return nullptr;
    }
    if (holder.client == nullptr && QCoreApplication::instance() != nullptr) {
        holder.thread = new QThread;
        holder.thread->setObjectName(QStringLiteral("quillmar-network"));
        holder.client = new NetworkClient;
        holder.client->moveToThread(holder.thread);
        holder.thread->start();
        qAddPostRoutine([] { (void)shutdownNetwork(); });
    }
    return holder.client;
}

// Only the network thread calls this; the pointer is set before that thread starts and cleared
// after it has ended.
NetworkClient* currentClient() {
    Q_ASSERT(QThread::currentThread() == clientHolder().thread);
    return clientHolder().client;
}

}  // namespace

void setProxyCredentialsAsker(QObject* context, ProxyCredentialsAsker asker) {
    AskerHolder& holder = askerHolder();
    const QMutexLocker lock(&holder.mutex);
    holder.context = context;
    holder.asker = std::move(asker);
}

bool shutdownNetwork() {
    ClientHolder& holder = clientHolder();
    QMutexLocker lock(&holder.mutex);
    if (holder.stopped) {
        return true;
    }
    holder.stopped = true;
    holder.stopping.store(true);
    NetworkClient* client = holder.client;
    lock.unlock();
    if (client == nullptr) {
        return true;
    }
    // Work still queued is skipped (post() wraps it), so the stop runs as soon as the thread is
    // free. The thread itself is left idle to the end of the process, as the system's own are:
    // a thread that ends runs the destructors of its thread_local objects, and with mingw-w64
    // those run on freed storage (GCC bug 80816), which hung the Windows client at exit.
    auto stopped = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        client,
        [client, stopped] {
            client->stop();
            stopped->release();
        },
        Qt::QueuedConnection);
    return stopped->tryAcquire(1, static_cast<int>(std::chrono::milliseconds(kStopWait).count()));
}

namespace network {

int requestsInFlight() {
    return inFlight.load();
}

void post(std::function<void()> work) {
    ClientHolder& holder = clientHolder();
    const QMutexLocker lock(&holder.mutex);
    if (NetworkClient* client = clientLocked(holder)) {
        QMetaObject::invokeMethod(
            client,
            [work = std::move(work)] {
                if (!clientHolder().stopping.load()) {
                    work();
                }
            },
            Qt::QueuedConnection);
    }
}

void send(HttpRequest request, std::function<void(HttpExchange)> done) {
    currentClient()->send(std::move(request), std::move(done));
}

void probe(std::function<void(bool)> done) {
    currentClient()->probe(std::move(done));
}

}  // namespace network

QFuture<HttpExchange> sendHttpRequest(HttpRequest request) {
    return network::run<HttpExchange>(
        [request = std::move(request)](std::function<void(HttpExchange)> finish) {
            network::send(request, std::move(finish));
        });
}

}  // namespace quillmar
