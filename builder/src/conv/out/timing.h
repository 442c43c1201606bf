// Stage timings of conversions: eight process-wide counters of nanoseconds,
// each holding its stage's own time without the stages nested in it. Off
// unless QUORVIN_TIMINGS is exactly "1" (read once per process); nothing
// reports them, a profiler or a debugger reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace conv::out {

inline constexpr unsigned kStageCount = 8;

namespace stage {
inline constexpr unsigned ReadPage = 0;
inline constexpr unsigned HtmlPage = 1;      // and 2
inline constexpr unsigned HtmlWalk = 2;
inline constexpr unsigned Conversion = 3;    // the entry, from the date through the driver
inline constexpr unsigned Assembly = 4;      // and 6, inside the writer
inline constexpr unsigned NameRecords = 5;
inline constexpr unsigned AssemblyTail = 6;
inline constexpr unsigned Packing = 7;
}  // namespace stage

// Times its scope as one stage; the stop runs however the scope is left.
class StageTimer {
public:
    explicit StageTimer(unsigned stage);
    ~StageTimer();
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    unsigned stage_;
    bool on_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t saved_total_ = 0;
};

// Whether a value of QUORVIN_TIMINGS turns the timings on: "1" exactly.
bool timings_switch(std::optional<std::string_view> value);

// The nanoseconds counted for a stage so far.
std::uint64_t stage_nanoseconds(unsigned stage);

// Tests only: the switch forced on or off (nothing: back to the environment's),
// another clock (nullptr: the monotonic clock), the counters back to 0.
namespace testing {
void force_timings(std::optional<bool> on);
void set_clock(std::uint64_t (*now)());
void reset_counters();
}  // namespace testing

}  // namespace conv::out
