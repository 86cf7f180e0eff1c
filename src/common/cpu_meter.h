#pragma once
// Processor time per named step of the client's work, summed over the whole run: what a profile
// of tracking attributes to the grab, the encoders, the upload and the drawing. Each measurement
// reads the calling thread's own CPU clock twice (well under a microsecond each), so the meters
// stay on in release builds; quillmar-footprint reads them through QUILLMAR_CPU_PROFILE.
//
//   static CpuMeter& meter = cpuMeter("png encode");
//   const CpuScope scope(meter);

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <time.h>
#endif

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace quillmar {

struct CpuMeter {
    explicit CpuMeter(std::string_view meterName) : name(meterName) {}

    const std::string name;
    std::atomic<std::int64_t> nanoseconds{0};
    std::atomic<std::int64_t> runs{0};
};

namespace detail {

struct CpuMeters {
    std::mutex mutex;
    std::deque<CpuMeter> meters;  // a deque never moves what it holds
};

inline CpuMeters& cpuMeters() {
    static CpuMeters meters;
    return meters;
}

}  // namespace detail

// The meter called `name`, made on first use; the reference stays valid for the whole run.
inline CpuMeter& cpuMeter(std::string_view name) {
    detail::CpuMeters& all = detail::cpuMeters();
    const std::lock_guard lock(all.mutex);
    for (CpuMeter& meter : all.meters) {
        if (meter.name == name) {
            return meter;
        }
    }
    return all.meters.emplace_back(name);
}

// Processor time the calling thread has used, user and system.
inline std::int64_t threadCpuNanoseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) == 0) {
        return 0;
    }
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) * 100;
#else
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
}

// Adds the thread's processor time between construction and destruction to `meter`.
class CpuScope {
public:
    explicit CpuScope(CpuMeter& meter) : meter_(meter), start_(threadCpuNanoseconds()) {}
    ~CpuScope() {
        meter_.nanoseconds.fetch_add(threadCpuNanoseconds() - start_, std::memory_order_relaxed);
        meter_.runs.fetch_add(1, std::memory_order_relaxed);
    }
    CpuScope(const CpuScope&) = delete;
    CpuScope& operator=(const CpuScope&) = delete;

private:
    CpuMeter& meter_;
    std::int64_t start_;
};

// One line per meter, in the order the meters were made: name, runs and nanoseconds, separated
// by tabs.
inline std::string cpuMeterReport() {
    detail::CpuMeters& all = detail::cpuMeters();
    const std::lock_guard lock(all.mutex);
    std::string report;
    for (const CpuMeter& meter : all.meters) {
        report += meter.name + '\t' + std::to_string(meter.runs.load()) + '\t' +
                  std::to_string(meter.nanoseconds.load()) + '\n';
    }
    return report;
}

}  // namespace quillmar
