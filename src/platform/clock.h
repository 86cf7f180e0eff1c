#pragma once
// Local time and periodic ticks.

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillmar {

// A running periodic timer; destroying it cancels it, and no tick is delivered afterwards.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
};

class Clock {
public:
    // `tick` counts whole periods since the timer was created (the first tick is 1). A late event
    // loop skips numbers: ticks that were missed are counted but not delivered.
    using TickHandler = std::function<void(std::int64_t tick)>;

    virtual ~Clock() = default;
    virtual QDateTime localNow() const = 0;
    virtual std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                         TickHandler onTick) = 0;
};

}  // namespace quillmar
