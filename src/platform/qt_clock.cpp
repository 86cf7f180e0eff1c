#include "platform/qt_clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace quillmar {
namespace {

class QtPeriodicTimer final : public PeriodicTimer {
public:
    QtPeriodicTimer(std::chrono::milliseconds period, Clock::TickHandler onTick)
        : period_(std::max<std::int64_t>(1, period.count())), onTick_(std::move(onTick)) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(period);
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
        elapsed_.start();
        timer_.start();
    }

private:
    void fire() {
        tick_ = std::max<std::int64_t>(tick_ + 1, elapsed_.elapsed() / period_);
        onTick_(tick_);
    }

    QTimer timer_;
    QElapsedTimer elapsed_;
    std::int64_t period_;
    std::int64_t tick_ = 0;
    Clock::TickHandler onTick_;
};

}  // namespace

QDateTime QtClock::localNow() const {
    return QDateTime::currentDateTime();
}

std::unique_ptr<PeriodicTimer> QtClock::startPeriodic(std::chrono::milliseconds period,
                                                      TickHandler onTick) {
    return std::make_unique<QtPeriodicTimer>(period, std::move(onTick));
}

}  // namespace quillmar
