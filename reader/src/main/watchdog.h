// The watchdog of a --screenshot run: a run that has not ended after
// WATCHDOG_SECONDS is stopped with exit code 1, however far it got.
#pragma once

#include <chrono>

namespace main_ {

inline constexpr int WATCHDOG_SECONDS = 30;

// The body of the watchdog thread: sleeps `delay` (WATCHDOG_SECONDS outside
// tests), then logs and prints "screenshot run still alive after 30 s; exiting",
// flushes standard output and ends the process at once with exit code 1.
[[noreturn]] void screenshot_watchdog(std::chrono::nanoseconds delay);

// Starts screenshot_watchdog on a thread of its own, never joined: the end of
// the process ends it. A thread that cannot be started leaves the run without one.
void start_watchdog(std::chrono::nanoseconds delay = std::chrono::seconds(WATCHDOG_SECONDS));

}  // namespace main_
