/*
 * Reads wall-clock and monotonic time from the source a ScopedClock installed, falling back to
 * clock_gettime when none is set. The guard swaps the process-wide pointer in and puts the one it
 * replaced back on destruction, so nested guards unwind in reverse order.
 */
#include "sys/clock.h"

#include <atomic>
#include <time.h>

namespace sys {

namespace {

std::atomic<ClockSource*> g_source{nullptr};

std::chrono::nanoseconds read_clock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds unix_time_precise() {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->realtime();
    return read_clock(CLOCK_REALTIME);
}

std::uint64_t unix_seconds() {
    auto t = unix_time_precise();
    // A negative reading, meaning a time before 1970, becomes 0 instead of wrapping in the
    // unsigned cast.
    if (t.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

std::chrono::nanoseconds monotonic_now() {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->monotonic();
    return read_clock(CLOCK_MONOTONIC);
}

std::uint64_t elapsed_ms(std::chrono::nanoseconds since) {
    const std::chrono::nanoseconds d = monotonic_now() - since;
    return d.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count())
                         : 0;
}

ScopedClock::ScopedClock(ClockSource& source)
    : previous_(g_source.exchange(&source, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_source.store(previous_, std::memory_order_release); }

}  // namespace sys
