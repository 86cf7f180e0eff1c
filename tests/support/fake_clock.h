#pragma once
// A clock that moves only when the test says so. Ticks are delivered synchronously from the
// advance calls, numbered like the real timer's: whole periods since the timer was created.

#include <map>

#include "platform/clock.h"

namespace quillmar {

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));

    QDateTime localNow() const override;
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                 TickHandler onTick) override;

    // One period after another, every tick delivered.
    void advanceSeconds(int seconds);
    // A late event loop: time moves by `seconds` at once and each timer gets one tick, its
    // number skipping those in between.
    void jumpSeconds(int seconds);

    std::int64_t elapsedMs() const { return nowMs_; }
    int activeTimers() const { return static_cast<int>(timers_.size()); }

private:
    struct Entry {
        std::int64_t createdMs;
        std::int64_t periodMs;
        std::int64_t lastTick;
        TickHandler onTick;
    };
    class Handle;

    void fireDue();

    QDateTime start_;
    std::int64_t nowMs_ = 0;
    int nextId_ = 0;
    std::map<int, Entry> timers_;
};

}  // namespace quillmar
