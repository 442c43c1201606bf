/*
 * Adds each timed scope's own nanoseconds to one of eight process-wide atomic counters. A
 * StageTimer zeroes a thread-local total of nested time when it starts. At its end it charges its
 * elapsed time minus that total to its stage. It then sets the total to the saved value plus its
 * whole elapsed time, so an enclosing timer subtracts it. The switch is read once, and tests may
 * force it or replace the clock.
 */
#include "conv/out/timing.h"

#include "sys/sys.h"

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

namespace conv::out {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::array<std::atomic<std::uint64_t>, kStageCount> g_counters{};
// -1: as the environment says; 0 or 1: forced by a test.
std::atomic<int> g_forced{-1};
std::atomic<std::uint64_t (*)()> g_clock{nullptr};
// The nanoseconds of the stages nested in the one running on this thread.
thread_local std::uint64_t t_running_total = 0;

bool environment_on() {
    static std::once_flag once;
    static bool on = false;
    // call_once makes the first timer on any thread read the variable; later changes to the
    // environment are never seen.
    std::call_once(once, [] {
        const auto value = sys::env("QUORVIN_TIMINGS");
        on = timings_switch(value ? std::optional<std::string_view>(*value) : std::nullopt);
    });
    return on;
}

bool timings_on() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    // The environment is read at the first timer even when a test forces the switch.
    const bool from_environment = environment_on();
    return forced < 0 ? from_environment : forced == 1;
}

std::uint64_t now() {
    if (const auto clock = g_clock.load(std::memory_order_relaxed)) return clock();
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

}  // namespace

bool timings_switch(std::optional<std::string_view> value) { return value && *value == "1"; }

StageTimer::StageTimer(unsigned stage) : stage_(stage) {
    if (stage_ >= kStageCount || !timings_on()) return;
    on_ = true;
    start_ = now();
    saved_total_ = t_running_total;
    t_running_total = 0;
}

// Example: an outer scope runs 100 ns around an inner one of 30 ns. The inner timer adds 30 to its
// stage and leaves the total at 30. The outer timer adds 70 to its own stage and restores its
// parent's total plus 100.
StageTimer::~StageTimer() {
    if (!on_) return;
    const std::uint64_t end = now();
    // A clock that runs backwards counts as zero time.
    const std::uint64_t elapsed = end >= start_ ? end - start_ : 0;
    const std::uint64_t own = elapsed > t_running_total ? elapsed - t_running_total : 0;
    g_counters[stage_].fetch_add(own, std::memory_order_relaxed);
    t_running_total = saturating_add(saved_total_, elapsed);
}

std::uint64_t stage_nanoseconds(unsigned stage) {
    return stage < kStageCount ? g_counters[stage].load(std::memory_order_relaxed) : 0;
}

namespace testing {

void force_timings(std::optional<bool> on) { g_forced.store(on ? (*on ? 1 : 0) : -1); }

void set_clock(std::uint64_t (*clock)()) { g_clock.store(clock); }

void reset_counters() {
    for (auto& c : g_counters) c.store(0);
}

}  // namespace testing

}  // namespace conv::out
