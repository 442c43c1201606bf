#include "sys/sys.h"
#include "sys/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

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

}  // namespace
