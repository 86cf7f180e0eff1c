#include "net/network_pool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace quillmar {
namespace {

// Every request ends by its deadline, so this many threads bound the requests that can be
// under way at once; more wait in the queue.
constexpr int kMaxNetworkThreads = 16;
constexpr int kIdleThreadExpiryMs = 30'000;

}  // namespace

QThreadPool& networkPool() {
    // Never destroyed: destroying a pool waits for its running requests, which would hold up the
    // exit of the process by up to a request deadline.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("quillmar-network"));
        created->setMaxThreadCount(kMaxNetworkThreads);
        created->setExpiryTimeout(kIdleThreadExpiryMs);
        return created;
    }();
    return *pool;
}

void flushDeferredDeletes() {
    // A waiting caller may run a queued worker itself; its own thread's event loop does this.
    if (QCoreApplication::instance() != nullptr &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace quillmar
