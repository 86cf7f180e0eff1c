#include "fake_clock.h"

#include <vector>

namespace quillmar {

class ManualClock::Handle final : public PeriodicTimer {
public:
    Handle(ManualClock& clock, int id) : clock_(clock), id_(id) {}
    ~Handle() override { clock_.timers_.erase(id_); }

private:
    ManualClock& clock_;
    int id_;
};

ManualClock::ManualClock(QDateTime start) : start_(std::move(start)) {}

QDateTime ManualClock::localNow() const {
    return start_.addMSecs(nowMs_);
}

std::unique_ptr<PeriodicTimer> ManualClock::startPeriodic(std::chrono::milliseconds period,
                                                          TickHandler onTick) {
    const int id = nextId_++;
    timers_.emplace(id, Entry{nowMs_, period.count(), 0, std::move(onTick)});
    return std::make_unique<Handle>(*this, id);
}

void ManualClock::advanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
        nowMs_ += 1000;
        fireDue();
    }
}

void ManualClock::jumpSeconds(int seconds) {
    nowMs_ += std::int64_t{seconds} * 1000;
    fireDue();
}

void ManualClock::fireDue() {
    // A handler may cancel or start timers, so each one is looked up again before it fires.
    std::vector<int> ids;
    for (const auto& [id, entry] : timers_) {
        ids.push_back(id);
    }
    for (int id : ids) {
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            continue;
        }
        const std::int64_t tick = (nowMs_ - it->second.createdMs) / it->second.periodMs;
        if (tick > it->second.lastTick) {
            it->second.lastTick = tick;
            TickHandler handler = it->second.onTick;
            handler(tick);
        }
    }
}

}  // namespace quillmar
