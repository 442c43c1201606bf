// Whether the recent files still exist, and their sizes, asked on short-lived threads: the
// file system may block for a long time (a network share gone away), the window never does.
// While the recent-files tab is shown, every recent file is probed when the tab appears, when
// the list changes and every 5 seconds; the answers come back over a channel.
#pragma once

#include "sidebar/probe.h"
#include "sys/channel.h"
#include "ui/repaint.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sidebar {

// Blocks for as long as the file system takes; only probe threads call it.
using ProbeFunction = ProbeOutcome (*)(const std::filesystem::path&);

struct ProbeResult {
    std::filesystem::path path;
    ProbeOutcome outcome;
};

inline constexpr std::chrono::seconds SWEEP_PERIOD{5};

// The body of a "recent-probe" thread: probes `path`, sends the answer and asks for a frame,
// unless the window is gone (the send fails).
void run_sidebar_job(ProbeFunction probe, std::filesystem::path path, sys::Sender<ProbeResult> sender,
                     ui::RepaintHandle repaint);

class RecentProbes {
  public:
    explicit RecentProbes(ProbeFunction probe);

    // The frame's step: takes the answers that came, then, while the tab is `shown`, starts a
    // sweep when one is due and asks for the frame of the next. `now` is a monotonic reading.
    void step(const std::vector<std::filesystem::path>& recent, bool shown, std::chrono::nanoseconds now,
              const ui::RepaintHandle& repaint);

    // The latest answer for `path`; none before its first.
    std::optional<ProbeOutcome> outcome(const std::filesystem::path& path) const;
    bool in_flight(const std::filesystem::path& path) const { return in_flight_.contains(path); }
    std::size_t in_flight_count() const { return in_flight_.size(); }
    std::size_t result_count() const { return results_.size(); }

  private:
    RecentProbes(ProbeFunction probe, std::pair<sys::Sender<ProbeResult>, sys::Receiver<ProbeResult>> ends);
    void drain(const std::vector<std::filesystem::path>& recent);
    void sweep(const std::vector<std::filesystem::path>& recent, std::chrono::nanoseconds now,
               const ui::RepaintHandle& repaint);

    ProbeFunction probe_;
    sys::Sender<ProbeResult> sender_;
    sys::Receiver<ProbeResult> receiver_;
    // std::filesystem::path compares component by component.
    std::map<std::filesystem::path, ProbeOutcome> results_;
    std::set<std::filesystem::path> in_flight_;
    std::vector<std::filesystem::path> probed_;  // the list as the last sweep saw it
    std::optional<std::chrono::nanoseconds> last_sweep_;
    bool shown_before_ = false;
};

}  // namespace sidebar
