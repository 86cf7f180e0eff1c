#pragma once
// Clock on Qt timers and the system's local time.

#include "platform/clock.h"

namespace quillmar {

class QtClock final : public Clock {
public:
    QDateTime localNow() const override;

    // The tick number is max(previous + 1, elapsed / period): a late loop skips numbers, an early
    // timer event never repeats one.
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                 TickHandler onTick) override;
};

}  // namespace quillmar
