// The Qt tick source: numbers count whole periods since the timer was created, a blocked event
// loop makes them skip, and a destroyed timer stops.

#include "platform/qt_clock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace quillmar {
namespace {

using namespace std::chrono_literals;

TEST(QtClock, ticksIncreaseAndSkipWhenTheLoopIsLate) {
    QtClock clock;
    std::vector<std::int64_t> ticks;
    auto timer = clock.startPeriodic(20ms, [&](std::int64_t tick) { ticks.push_back(tick); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 2; }, 30000));
    EXPECT_GE(ticks.front(), 1);

    const std::size_t before = ticks.size();
    QThread::msleep(200);  // the event loop is held up for ten periods
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() > before; }, 30000));
    EXPECT_GE(ticks[before] - ticks[before - 1], 5);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GT(ticks[i], ticks[i - 1]);
    }

    timer.reset();
    const std::size_t stopped = ticks.size();
    QTest::qWait(100);
    EXPECT_EQ(ticks.size(), stopped);
}

// The first period's end is tick 1 (a capture every n ticks comes at the n-th period's end). The
// period is long enough that only a machine stalled for half a second would see tick 2 first.
TEST(QtClock, firstTickIsOneAfterOnePeriod) {
    QtClock clock;
    std::vector<std::int64_t> ticks;
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto timer = clock.startPeriodic(500ms, [&](std::int64_t tick) { ticks.push_back(tick); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ticks.empty(); }, 30000));
    EXPECT_EQ(ticks.front(), 1);
    EXPECT_GE(sinceStart.elapsed(), 450);
}

TEST(QtClock, localNowIsTheSystemsLocalTime) {
    const QDateTime now = QtClock().localNow();
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
    EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);
}

}  // namespace
}  // namespace quillmar
