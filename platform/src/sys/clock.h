// Wall-clock and monotonic time, read through one replaceable source so tests
// can fix the time a log line or a deadline sees.
#pragma once

#include <chrono>
#include <cstdint>

namespace sys {

// Nanoseconds since 1970-01-01 UTC, negative before it (CLOCK_REALTIME).
std::chrono::nanoseconds unix_time_precise();

// Whole seconds since 1970 rounded down; any time before 1970 gives 0.
std::uint64_t unix_seconds();

// Nanoseconds from an arbitrary fixed start that never goes back (CLOCK_MONOTONIC):
// for elapsed times and deadlines, never for dates.
std::chrono::nanoseconds monotonic_now();

// Whole milliseconds from the monotonic reading `since` to now, for logs; a clock that went
// back gives 0.
std::uint64_t elapsed_ms(std::chrono::nanoseconds since);

// Where the two readings above come from. The system clocks serve unless a test
// installs its own source with ScopedClock.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual std::chrono::nanoseconds realtime() = 0;
    virtual std::chrono::nanoseconds monotonic() = 0;
};

// Installs `source` process-wide for its lifetime and restores the previous one.
// The source must outlive the guard and be safe to call from every thread that
// reads the time meanwhile.
class ScopedClock {
public:
    explicit ScopedClock(ClockSource& source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    ClockSource* previous_;
};

}  // namespace sys
