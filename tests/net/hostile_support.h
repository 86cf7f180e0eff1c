#pragma once
// What the hostile-server tests measure around one exchange: the threads and sockets the process
// holds, its peak resident size, and how steadily the caller's event loop keeps ticking.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "net/mget.h"
#include "net/network_client.h"

namespace quillmar::hostile {

inline constexpr qint64 kMiB = 1024 * 1024;
// The largest cap (the photo's 8 MiB) with room for Qt's and OpenSSL's buffers, far below the
// 100 MiB that an uncapped read holds.
inline constexpr qint64 kMaxPeakGrowthBytes = 40 * kMiB;
// Under AddressSanitizer freed memory waits in quarantine and shadow memory comes on top, so the
// resident size says nothing about what the client holds; the memory bound is checked only in
// builds without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentSizeMeansHeld = false;
#else
inline constexpr bool kResidentSizeMeansHeld = true;
#endif
inline constexpr int kTickMs = 25;
// Generous for a loaded machine, yet well below the trickle's three seconds.
inline constexpr qint64 kMaxTickGapMs = 1'000;
inline constexpr int kWaitMs = 90'000;

struct ProcessResources {
    int threads = 0;
    int sockets = 0;
};

inline ProcessResources currentResources() {
    ProcessResources resources;
    resources.threads = static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                             .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                             .size());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.rfind("socket:", 0) == 0) {
            ++resources.sockets;
        }
    }
    return resources;
}

// A thread that QThread::wait() has seen finish may still be leaving the kernel's task list
// (Qt's threads are detached), so counts are taken once they held still for a while.
inline ProcessResources steadyResources() {
    using namespace std::chrono_literals;
    constexpr auto kStill = 200ms;
    constexpr auto kLongest = 10s;
    const auto end = std::chrono::steady_clock::now() + kLongest;
    ProcessResources last = currentResources();
    auto stillSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - stillSince < kStill) {
        std::this_thread::sleep_for(10ms);
        const ProcessResources now = currentResources();
        if (now.threads != last.threads || now.sockets != last.sockets) {
            last = now;
            stillSince = std::chrono::steady_clock::now();
        }
    }
    return last;
}

inline qint64 statusKiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':'))) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Starts a new peak (VmHWM) at the current resident size; false where the kernel refuses.
inline bool resetPeakRss() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

template <class T>
bool awaitOnEventLoop(const QFuture<T>& future);

// The network client's thread and its manager's HTTP thread stand for the whole run; one request
// that fails at once makes both before anything is counted.
inline void startNetworkThreads() {
    static const bool started =
        awaitOnEventLoop(mget(QStringLiteral("https://127.0.0.1:1/")).then([](auto) { return 0; }));
    (void)started;
}

// Every request ends, and what was left for deletion goes, before resources are counted. Events
// are handled first, so no timer can start new work between the wait and the count.
inline void settle() {
    startNetworkThreads();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
    QTRY_VERIFY_WITH_TIMEOUT(network::requestsInFlight() == 0, kWaitMs);
    QThreadPool::globalInstance()->waitForDone(kWaitMs);
}

// Ticks on the caller's event loop and keeps the longest gap between ticks.
class TickWatch {
public:
    TickWatch() {
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    qint64 longestGapMs() const { return std::max(longest, clock.elapsed() - last); }
    qint64 elapsedMs() const { return clock.elapsed(); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// Runs the event loop, as the client's UI thread does, until the future is done.
template <class T>
bool awaitOnEventLoop(const QFuture<T>& future) {
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
    EXPECT_TRUE(future.isFinished()) << "no result within " << kWaitMs << " ms";
    return future.isFinished();
}

// Measures one exchange: made just before it starts, checked once it has ended.
class ExchangeMeasure {
public:
    ExchangeMeasure() {
        settle();
        before = steadyResources();
        rssBeforeKiB = statusKiB("VmRSS");
        peakReset = resetPeakRss();
        ticks.emplace();
    }

    // The event loop kept ticking, the peak resident size stayed below the bound, and once every
    // worker has ended the threads and sockets are as before. `longExchange`: the exchange was
    // meant to outlast the tick bound, so a short one would leave the tick check empty.
    void expectClean(const std::string& what, bool longExchange) {
        const qint64 longestGap = ticks->longestGapMs();
        const qint64 elapsed = ticks->elapsedMs();
        const qint64 peakGrowth = (statusKiB("VmHWM") - rssBeforeKiB) * 1024;
        settle();
        const ProcessResources after = steadyResources();
        EXPECT_LT(longestGap, kMaxTickGapMs) << what << ": the event loop stalled";
        if (longExchange) {
            EXPECT_GE(elapsed, kMaxTickGapMs) << what;
        }
        if (peakReset && kResidentSizeMeansHeld) {
            EXPECT_LT(peakGrowth, kMaxPeakGrowthBytes) << what << ": peak resident size grew";
        }
        EXPECT_EQ(after.threads, before.threads) << what << ": threads left behind";
        EXPECT_EQ(after.sockets, before.sockets) << what << ": sockets left behind";
    }

private:
    ProcessResources before;
    qint64 rssBeforeKiB = 0;
    bool peakReset = false;
    // Starts once the counts are taken: the waiting for them is no stall of the exchange.
    std::optional<TickWatch> ticks;
};

}  // namespace quillmar::hostile
