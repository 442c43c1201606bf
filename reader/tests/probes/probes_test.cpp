// The recent files' probes on a scratch folder, the clock moved by hand: sweeps when the tab
// appears, when the list changes and every 5 seconds; a blocked probe is never doubled; answers
// for paths that left the list are dropped; a closed window asks for no frame. The probes need
// no window, so the ThreadSanitizer tree runs these too.
#include "sidebar/probes.h"

#include "main/path_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sidebar::ProbeOutcome;
using sidebar::RecentProbes;

// A probe whose paths named "blocked…" wait until released; every call is counted per path.
// Each probe that stops at the gate and each answer sent (through the repaint handle's waker)
// counts as an event, for the test to wait on.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::map<fs::path, int> calls;
    int returned = 0;
    int waiting = 0;  // probes stopped at the gate
    std::uint64_t events = 0;

    void event() {
        {
            std::lock_guard lock(mutex);
            ++events;
        }
        changed.notify_all();
    }
    std::uint64_t events_now() {
        std::lock_guard lock(mutex);
        return events;
    }
    int waiting_now() {
        std::lock_guard lock(mutex);
        return waiting;
    }
    // Waits for an event after the `seen` one; false when none came in a minute.
    bool wait_event(std::uint64_t seen) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return events != seen; });
    }

    int calls_of(const fs::path& p) {
        std::lock_guard lock(mutex);
        return calls[p];
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    void wait_returned(int n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, [&] { return returned >= n; });
    }
};
Gate* gate = nullptr;

ProbeOutcome gated_probe(const fs::path& p) {
    {
        std::unique_lock lock(gate->mutex);
        ++gate->calls[p];
        if (p.filename().string().starts_with("blocked") && !gate->open) {
            ++gate->waiting;
            ++gate->events;
            gate->changed.notify_all();
            gate->changed.wait(lock, [] { return gate->open; });
            --gate->waiting;
        }
    }
    const ProbeOutcome found = main_::path_is_file(p);
    // Notified under the lock: the gate may go as soon as the last probe returned.
    std::lock_guard lock(gate->mutex);
    ++gate->returned;
    gate->changed.notify_all();
    return found;
}

struct Probes {
    fixtures::TempDir dir;
    Gate g;
    RecentProbes probes{gated_probe};
    ui::RepaintHandle repaint;
    std::chrono::nanoseconds now = 100s;

    Probes() {
        gate = &g;
        repaint.set_waker([this] { g.event(); });
    }
    ~Probes() {
        // No probe thread reaches the gate through the waker once this returns.
        repaint.set_waker(nullptr);
        g.release();
        // The probe threads are detached: they must be done with the gate before it goes.
        std::unique_lock lock(g.mutex);
        g.changed.wait_for(lock, 20s, [&] {
            int started = 0;
            for (const auto& [p, n] : g.calls) started += n;
            return g.returned >= started;
        });
    }

    fs::path file(const std::string& name, std::size_t size) {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }
    void step(const std::vector<fs::path>& recent, bool shown = true) { probes.step(recent, shown, now, repaint); }
    // Frames at the same moment until no probe of `recent` but the blocked ones is in flight,
    // and those wait at the gate: one frame after each answer or arrival at the gate, never
    // a guess of how long a thread takes to be scheduled.
    void settle(const std::vector<fs::path>& recent, std::size_t still_blocked = 0) {
        for (;;) {
            const std::uint64_t seen = g.events_now();
            step(recent);
            if (probes.in_flight_count() <= still_blocked &&
                static_cast<std::size_t>(g.waiting_now()) >= still_blocked)
                return;
            if (!g.wait_event(seen)) break;
        }
        FAIL() << "probes still in flight";
    }
    // How long until the frame asked for; none when no frame was asked for.
    std::optional<std::chrono::nanoseconds> asked_in() const {
        const auto d = repaint.deadline();
        if (!d) return std::nullopt;
        return *d - ui::RepaintHandle::Clock::now();
    }
};

TEST(RecentProbes, ADeletedFileTurnsMissingAtTheNextSweepWithoutInput) {
    Probes t;
    const fs::path book = t.file("livre.pdb", 1234), other = t.file("autre.pdb", 7);
    const std::vector<fs::path> recent{book, other};
    t.settle(recent);
    EXPECT_EQ(t.probes.outcome(book), ProbeOutcome::regular(1234));
    EXPECT_EQ(t.probes.outcome(other), ProbeOutcome::regular(7));
    // The next sweep is asked for: 5 seconds after this one.
    ASSERT_TRUE(t.asked_in());
    EXPECT_GT(*t.asked_in(), 4s);
    EXPECT_LE(*t.asked_in(), 5s);

    fs::remove(book);
    t.now += 3s;
    t.step(recent);
    EXPECT_EQ(t.g.calls_of(book), 1) << "no sweep before 5 seconds";
    t.now += 2s;
    t.settle(recent);
    EXPECT_EQ(t.g.calls_of(book), 2);
    EXPECT_EQ(t.probes.outcome(book), ProbeOutcome::missing());
    EXPECT_EQ(t.probes.outcome(other), ProbeOutcome::regular(7));
}

TEST(RecentProbes, FoldersAndPipesAreMissing) {
    Probes t;
    const fs::path folder = t.dir.path / "dossier", fifo = t.dir.path / "tube";
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<fs::path> recent{folder, fifo, t.dir.path / "absent.pdb"};
    t.settle(recent);
    for (const fs::path& p : recent) EXPECT_EQ(t.probes.outcome(p), ProbeOutcome::missing()) << p;
}

TEST(RecentProbes, ABlockedProbeIsNotStartedAgainWhileTheOthersKeepTheirSweeps) {
    Probes t;
    const fs::path blocked = t.dir.path / "blocked.pdb", book = t.file("livre.pdb", 10);
    const std::vector<fs::path> recent{blocked, book};
    t.settle(recent, 1);
    for (int sweep = 2; sweep <= 4; ++sweep) {
        t.now += 5s;
        t.settle(recent, 1);
        EXPECT_EQ(t.g.calls_of(book), sweep);
        EXPECT_EQ(t.g.calls_of(blocked), 1);
        EXPECT_TRUE(t.probes.in_flight(blocked));
        EXPECT_FALSE(t.probes.outcome(blocked));
    }
    t.g.release();
    t.settle(recent);
    EXPECT_EQ(t.probes.outcome(blocked), ProbeOutcome::missing());
    // Once answered, it is probed again at the next sweep.
    t.now += 5s;
    t.settle(recent);
    EXPECT_EQ(t.g.calls_of(blocked), 2);
}

TEST(RecentProbes, SweepsWhenTheTabComesBackOrTheListChanges) {
    Probes t;
    const fs::path a = t.file("a.pdb", 1), b = t.file("b.pdb", 2);
    t.settle({a, b});
    EXPECT_EQ(t.g.calls_of(a), 1);

    // Hidden then shown again a second later: a sweep at once.
    t.now += 1s;
    t.step({a, b}, false);
    t.step({a, b});
    t.settle({a, b});
    EXPECT_EQ(t.g.calls_of(a), 2);

    // Hidden, the tab neither sweeps nor asks for frames; stored answers stay.
    t.repaint.frame_started(ui::RepaintHandle::Clock::now() + 1h);
    t.now += 10s;
    t.step({a, b}, false);
    EXPECT_EQ(t.g.calls_of(a), 2);
    EXPECT_FALSE(t.asked_in());
    EXPECT_EQ(t.probes.outcome(b), ProbeOutcome::regular(2));

    // A changed list sweeps at once and forgets what left it; the clock went backwards, so
    // the next sweep is asked for 5 seconds on.
    t.step({a, b});
    t.settle({a, b});
    t.now -= 3s;
    t.step({a});
    EXPECT_EQ(t.probes.result_count(), 1u);
    EXPECT_FALSE(t.probes.outcome(b));
    t.settle({a});
    EXPECT_EQ(t.g.calls_of(a), 4);
    t.now -= 1s;
    t.step({a});
    EXPECT_EQ(t.g.calls_of(a), 4) << "no sweep when the time since the last cannot be told";
    ASSERT_TRUE(t.asked_in());
    EXPECT_GT(*t.asked_in(), 4s);

    // Cleared, the list empties the answers at the next sweep.
    t.step({});
    EXPECT_EQ(t.probes.result_count(), 0u);
}

TEST(RecentProbes, AnAnswerForAPathThatLeftTheListIsDropped) {
    Probes t;
    const fs::path blocked = t.dir.path / "blocked.pdb", book = t.file("livre.pdb", 10);
    t.settle({blocked, book}, 1);
    t.step({book});
    t.g.release();
    t.settle({book});
    EXPECT_FALSE(t.probes.in_flight(blocked));
    EXPECT_FALSE(t.probes.outcome(blocked));
    EXPECT_EQ(t.probes.result_count(), 1u);
}

// A window that closed while its probes ran: their answers go nowhere and ask for no frame.
TEST(RecentProbes, ProbesEndingAfterTheWindowClosedAskForNoFrame) {
    Probes t;
    std::vector<fs::path> recent;
    for (int i = 0; i < 10; ++i) recent.push_back(t.dir.path / ("blocked-" + std::to_string(i) + ".pdb"));
    ui::RepaintHandle repaint;
    {
        RecentProbes closing(gated_probe);
        closing.step(recent, true, t.now, repaint);
        EXPECT_EQ(closing.in_flight_count(), 10u);
        repaint.frame_started(ui::RepaintHandle::Clock::now() + 1h);
    }
    t.g.release();
    t.g.wait_returned(10);
    // The sends come after the probes returned: give them time to ask, wrongly, for a frame.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(repaint.due(ui::RepaintHandle::Clock::now()));
    EXPECT_FALSE(repaint.deadline());
}

TEST(RecentProbes, TheJobSendsItsAnswerAndAsksForAFrameOnlyWhenReceived) {
    Probes t;
    const fs::path book = t.file("livre.pdb", 3);
    auto [sender, receiver] = sys::channel<sidebar::ProbeResult>();
    ui::RepaintHandle repaint;
    sidebar::run_sidebar_job(main_::path_is_file, book, sender, repaint);
    EXPECT_TRUE(repaint.due(ui::RepaintHandle::Clock::now()));
    sys::Received<sidebar::ProbeResult> got = receiver.try_recv();
    ASSERT_EQ(got.status, sys::RecvStatus::Value);
    EXPECT_EQ(got.value->path, book);
    EXPECT_EQ(got.value->outcome, ProbeOutcome::regular(3));

    repaint.frame_started(ui::RepaintHandle::Clock::now());
    { auto gone = std::move(receiver); }
    sidebar::run_sidebar_job(main_::path_is_file, book, sender, repaint);
    EXPECT_FALSE(repaint.due(ui::RepaintHandle::Clock::now()));
}

}  // namespace
