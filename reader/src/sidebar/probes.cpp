/*
 * Keeps the latest exists-and-size answer for each recent file without the frame ever waiting on
 * the file system. step drains the answers sent over the channel and, while the tab is shown, lets
 * sweep start a detached thread for each path not yet in flight, each thread running
 * run_sidebar_job. Those threads get only copies of the probe, path, sender and repaint handle, so
 * results_, in_flight_ and probed_ are touched by step's caller alone.
 */
#include "sidebar/probes.h"

#include "sys/thread.h"

#include <algorithm>
#include <utility>

namespace sidebar {

void run_sidebar_job(ProbeFunction probe, std::filesystem::path path, sys::Sender<ProbeResult> sender,
                     ui::RepaintHandle repaint) {
    const ProbeOutcome outcome = probe(path);
    // A closed window has dropped its receiver: no frame to ask for.
    if (sender.send({std::move(path), outcome})) repaint.request();
}

RecentProbes::RecentProbes(ProbeFunction probe) : RecentProbes(probe, sys::channel<ProbeResult>()) {}

RecentProbes::RecentProbes(ProbeFunction probe, std::pair<sys::Sender<ProbeResult>, sys::Receiver<ProbeResult>> ends)
    : probe_(probe), sender_(std::move(ends.first)), receiver_(std::move(ends.second)) {}

std::optional<ProbeOutcome> RecentProbes::outcome(const std::filesystem::path& path) const {
    const auto it = results_.find(path);
    return it == results_.end() ? std::nullopt : std::optional(it->second);
}

void RecentProbes::step(const std::vector<std::filesystem::path>& recent, bool shown, std::chrono::nanoseconds now,
                        const ui::RepaintHandle& repaint) {
    drain(recent);
    // Hiding the tab, or having no probe function, clears shown_before_ so the next shown frame
    // sweeps at once; answers are drained above either way, so in_flight_ still empties.
    if (!shown || probe_ == nullptr) {
        shown_before_ = false;
        return;
    }
    const bool was_shown = std::exchange(shown_before_, true);
    // A clock gone backwards counts as a recent sweep: the list and the tab still decide.
    const bool recent_sweep = last_sweep_ && now - *last_sweep_ < SWEEP_PERIOD;
    if (!last_sweep_ || !recent_sweep || !was_shown || recent != probed_) sweep(recent, now, repaint);
    // last_sweep_ is set by now: either it already was, or the sweep just above set it. Example: a
    // sweep 3 s ago gives a wait of 2 s, and a sweep in this very frame gives 5 s.
    const std::chrono::nanoseconds elapsed = now - *last_sweep_;
    const std::chrono::nanoseconds wait =
        elapsed < std::chrono::nanoseconds(0) ? std::chrono::nanoseconds(SWEEP_PERIOD)
                                              : std::max(std::chrono::nanoseconds(0), SWEEP_PERIOD - elapsed);
    repaint.request_after(wait);
}

void RecentProbes::drain(const std::vector<std::filesystem::path>& recent) {
    for (;;) {
        sys::Received<ProbeResult> r = receiver_.try_recv();
        if (r.status != sys::RecvStatus::Value) break;
        // Erased before the list check, so a path that left the list and came back can be probed
        // again.
        in_flight_.erase(r.value->path);
        // An answer for a path that left the list meanwhile is dropped.
        if (std::find(recent.begin(), recent.end(), r.value->path) != recent.end())
            results_[std::move(r.value->path)] = r.value->outcome;
    }
}

void RecentProbes::sweep(const std::vector<std::filesystem::path>& recent, std::chrono::nanoseconds now,
                         const ui::RepaintHandle& repaint) {
    // Answers for paths that left the list are dropped; paths still listed keep their old answer
    // until the new one arrives.
    std::erase_if(results_, [&](const auto& entry) {
        return std::find(recent.begin(), recent.end(), entry.first) == recent.end();
    });
    probed_ = recent;
    last_sweep_ = now;
    for (const std::filesystem::path& path : recent) {
        // A probe still blocked is not started twice.
        if (in_flight_.contains(path)) continue;
        sys::SpawnResult started = sys::spawn_thread(
            "recent-probe", [probe = probe_, path, sender = sender_, repaint]() mutable {
                run_sidebar_job(probe, std::move(path), std::move(sender), std::move(repaint));
            });
        // Not started: probed again at the next sweep.
        if (!started.ok()) continue;
        // Detached, as nothing here waits for a probe; the path is marked in flight only once its
        // thread has really started.
        started.thread.detach();
        in_flight_.insert(path);
    }
}

}  // namespace sidebar
