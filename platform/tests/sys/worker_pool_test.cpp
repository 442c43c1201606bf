#include "sys/sys.h"
#include "sys/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Looks again every millisecond until `done` holds; false after a minute. Only a broken pool
// takes that long: a loaded machine may well keep a worker, which runs below the caller's
// priority, from its turn for seconds.
template <class Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SysWorkerPool, EveryTaskRunsOnceWhateverThePoolSize) {
    for (unsigned workers : {0u, 1u, 3u}) {
        sys::WorkerPool pool("test", workers);
        EXPECT_EQ(pool.size(), workers);
        for (std::size_t count : {0u, 1u, 2u, 5u, 100u}) {
            std::vector<std::atomic<int>> runs(count);
            const unsigned threads = pool.run(count, [&](std::size_t k) { runs[k].fetch_add(1); });
            for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << workers << " " << count << " " << k;
            EXPECT_LE(threads, std::min<std::size_t>(count, workers + 1));
            EXPECT_EQ(threads == 0, count == 0);
        }
    }
}

// Each task waits until every thread of the pool is inside one: only a pool
// whose workers all take part at once gets past it.
TEST(SysWorkerPool, WorkersAndTheCallerRunTogetherUnderTheirNames) {
    sys::WorkerPool pool("test", 3);
    ASSERT_EQ(pool.size(), 3u);
    unsigned inside = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::string> names;
    bool all_met = true;
    const unsigned threads = pool.run(4, [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++inside;
        arrived.notify_all();
        // Only a pool that never runs all four at once reaches the cap.
        all_met = arrived.wait_for(lock, 120s, [&] { return inside == 4; }) && all_met;
        names.insert(sys::thread_name());
    });
    EXPECT_TRUE(all_met);
    EXPECT_EQ(threads, 4u);
    EXPECT_EQ(names, (std::set<std::string>{sys::thread_name(), "test-1", "test-2", "test-3"}));
}

TEST(SysWorkerPool, SeveralCallersAndNestedBatchesAllFinish) {
    sys::WorkerPool pool("test", 2);
    std::atomic<int> total{0};
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < 4; ++c) {
            callers.emplace_back([&] {
                for (int round = 0; round < 20; ++round) {
                    // Each task runs a batch of its own: the caller's part keeps it
                    // going when both workers are taken.
                    pool.run(3, [&](std::size_t) { pool.run(3, [&](std::size_t) { total.fetch_add(1); }); });
                }
            });
        }
    }
    EXPECT_EQ(total.load(), 4 * 20 * 3 * 3);
}

TEST(SysWorkerPool, TheFirstFailureIsRethrownOnceAllTasksEnded) {
    sys::WorkerPool pool("test", 3);
    std::atomic<int> ended{0};
    try {
        pool.run(8, [&](std::size_t k) {
            std::this_thread::sleep_for(1ms);
            ended.fetch_add(1);
            if (k % 3 == 1) throw std::runtime_error("task " + std::to_string(k));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(ended.load(), 8);
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
    }
    // The pool is still whole afterwards.
    std::atomic<int> runs{0};
    pool.run(5, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 5);
}

TEST(SysWorkerPool, TheSharedPoolHasAWorkerPerProcessorButOne) {
    sys::WorkerPool& pool = sys::worker_pool();
    EXPECT_EQ(&pool, &sys::worker_pool());
    EXPECT_EQ(pool.size(), std::max(1u, sys::processor_count() - 1));
}


namespace posting {

// A gate the test opens: tasks block on it, so the poster's return is seen before any ends.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Owned by the task; counts its destruction so the test sees the pool let it go.
struct Owned {
    std::shared_ptr<std::atomic<int>> gone;
    explicit Owned(std::shared_ptr<std::atomic<int>> g) : gone(std::move(g)) {}
    Owned(const Owned&) = default;
    Owned(Owned&& o) noexcept : gone(std::move(o.gone)) {}
    ~Owned() {
        if (gone) gone->fetch_add(1);
    }
};

TEST(SysWorkerPool, PostReturnsAtOnceRunsEveryTaskOnWorkersOnlyThenDropsTheTask) {
    sys::WorkerPool pool("post", 3);
    Gate gate;
    std::vector<std::atomic<int>> runs(7);
    std::atomic<int> on_caller{0};
    auto gone = std::make_shared<std::atomic<int>>(0);
    const auto caller = std::this_thread::get_id();
    const unsigned workers = pool.post(7, [&, owned = Owned(gone)](std::size_t k) {
        gate.wait();
        if (std::this_thread::get_id() == caller) on_caller.fetch_add(1);
        runs[k].fetch_add(1);
    });
    // Every task is still blocked: post did not wait for one.
    EXPECT_EQ(workers, 7u) << "every task runs, late ones as workers come free";
    EXPECT_EQ(gone->load(), 0);
    gate.release();
    EXPECT_TRUE(eventually([&] { return gone->load() != 0; }));
    EXPECT_EQ(gone->load(), 1) << "the task is destroyed once, after its last run";
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k;
    EXPECT_EQ(on_caller.load(), 0);
}

// Busy workers must leave the window's thread its turn; the caller taking part keeps its own.
TEST(SysWorkerPool, WorkersRunBelowTheCallersPriority) {
    sys::WorkerPool pool("nice", 2);
    const auto priority_here = [] {
        return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    };
    const int caller = priority_here();
    std::vector<int> seen(4, caller);
    std::vector<std::thread::id> by(4);
    pool.run(4, [&](std::size_t k) {
        seen[k] = priority_here();
        by[k] = std::this_thread::get_id();
    });
    for (std::size_t k = 0; k < seen.size(); ++k) {
        if (by[k] == std::this_thread::get_id()) {
            EXPECT_EQ(seen[k], caller) << k;
        } else {
            EXPECT_GT(seen[k], caller) << k;
        }
    }
    const int posted = [&] {
        std::atomic<int> p{-100};
        pool.post(1, [&](std::size_t) { p = priority_here(); });
        EXPECT_TRUE(eventually([&] { return p.load() != -100; }));
        return p.load();
    }();
    EXPECT_GT(posted, caller);
}

// A pool made by a thread that already runs below normal priority puts its workers lower still.
TEST(SysWorkerPool, WorkersStayBelowACallerStartedNice) {
    int caller = 0;
    std::vector<int> seen;
    std::thread maker([&] {
        const auto self = static_cast<id_t>(syscall(SYS_gettid));
        // Past the pool's own step, where a fixed niceness would not be below.
        setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) + 6);
        caller = getpriority(PRIO_PROCESS, self);
        sys::WorkerPool pool("nicer", 2);
        // Posted work runs on the workers only.
        std::atomic<int> posted{-100};
        pool.post(1, [&](std::size_t) { posted = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); });
        eventually([&] { return posted.load() != -100; });
        if (posted.load() != -100) seen.push_back(posted.load());
    });
    maker.join();
    ASSERT_LT(caller, 19) << "the test thread is already at the lowest priority";
    ASSERT_FALSE(seen.empty());
    for (const int s : seen) EXPECT_GT(s, caller);
}

TEST(SysWorkerPool, PostOnAPoolWithoutWorkersRunsNothing) {
    sys::WorkerPool pool("post", 0);
    std::atomic<int> runs{0};
    EXPECT_EQ(pool.post(4, [&](std::size_t) { runs.fetch_add(1); }), 0u);
    EXPECT_EQ(pool.post(0, [&](std::size_t) { runs.fetch_add(1); }), 0u);
    EXPECT_EQ(runs.load(), 0);
}

// A caller's batch finishes even while every worker is held by posted tasks, and the
// posted tasks still run when the pool ends (its destructor lets them finish).
TEST(SysWorkerPool, RunFinishesWhileWorkersAreHeldByPostedTasks) {
    Gate gate;
    std::atomic<int> posted_runs{0};
    {
        sys::WorkerPool pool("post", 2);
        EXPECT_EQ(pool.post(2, [&](std::size_t) {
            gate.wait();
            posted_runs.fetch_add(1);
        }), 2u);
        std::atomic<int> runs{0};
        pool.run(5, [&](std::size_t) { runs.fetch_add(1); });
        EXPECT_EQ(runs.load(), 5);
        EXPECT_EQ(posted_runs.load(), 0);
        gate.release();
    }
    EXPECT_EQ(posted_runs.load(), 2);
}

TEST(SysWorkerPool, AThrowingPostedTaskEndsOnlyItself) {
    sys::WorkerPool pool("post", 2);
    std::atomic<int> runs{0};
    pool.post(4, [&](std::size_t k) {
        runs.fetch_add(1);
        if (k == 1) throw std::runtime_error("posted");
    });
    EXPECT_TRUE(eventually([&] { return runs.load() == 4; }));
    EXPECT_EQ(runs.load(), 4);
    // The pool still works.
    std::atomic<int> more{0};
    pool.run(3, [&](std::size_t) { more.fetch_add(1); });
    EXPECT_EQ(more.load(), 3);
}

}  // namespace posting

}  // namespace
