// A pool of named worker threads, started once and kept for the process's
// life, on which a caller runs a batch of tasks and waits for all of them. The
// caller works on its own batch too, so a batch always finishes even when every
// worker is busy with other callers' batches (or the pool has no worker at all),
// and a task may itself run a batch. Several callers may use one pool at once.
// A caller that must not wait (the UI thread) posts its batch instead: only the
// workers run it, and the pool owns the task until its last run ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "sys/thread.h"

namespace sys {

class WorkerPool {
public:
    // Starts `threads` workers named "<name>-1", "<name>-2", ...; a worker that
    // cannot start leaves the pool smaller.
    WorkerPool(std::string name, unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Lets the workers finish the batches under way, then joins them.
    ~WorkerPool();

    // Workers that started.
    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

    // Runs task(k) once for every k in [0, count) on the workers and the calling
    // thread, and returns once all have ended. Tasks are handed out in order of
    // k, one at a time. When tasks throw, the first exception caught is rethrown
    // here after all have ended. Returns how many threads ran a task, the
    // caller's included.
    template <class F>
    unsigned run(std::size_t count, F&& task) {
        static_assert(std::is_invocable_v<F&, std::size_t>, "a task takes its index");
        auto call = [](void* f, std::size_t k) { (*static_cast<std::remove_reference_t<F>*>(f))(k); };
        return run_batch(count, call, static_cast<void*>(&task));
    }

    // Hands task(k) for every k in [0, count) to the workers and returns at once;
    // the caller neither waits nor takes part. Tasks start in order of k as
    // workers come free, so a late one may start after others have ended. The
    // task is destroyed on a worker once its last run ends. Returns how many
    // runs will happen: count, or 0 when the pool has no worker (then nothing
    // runs). A task must catch what it throws: nobody would be told, so what
    // escapes is dropped.
    template <class F>
    unsigned post(std::size_t count, F task) {
        static_assert(std::is_invocable_v<F&, std::size_t>, "a task takes its index");
        return post_batch(count, std::function<void(std::size_t)>(std::move(task)));
    }

private:
    struct Batch {
        void (*call)(void*, std::size_t) = nullptr;
        void* task = nullptr;
        std::size_t count = 0;
        std::size_t next = 0;                    // the next task to hand out
        std::atomic<std::size_t> finished{0};    // tasks ended (changed under the lock)
        unsigned threads = 0;                    // workers that ran a task of it
        std::exception_ptr failure;
        std::function<void(std::size_t)> owned;  // a posted batch's task; the batch is on the heap
        bool posted = false;
    };

    unsigned run_batch(std::size_t count, void (*call)(void*, std::size_t), void* task);
    unsigned post_batch(std::size_t count, std::function<void(std::size_t)> task);
    // Runs task k of a batch outside the lock; the caller holds `lock` on entry and exit.
    // True when it ended the last task of a posted batch, which the caller then deletes
    // outside the lock, touching it no more.
    bool work_on(Batch& batch, std::size_t k, std::unique_lock<std::mutex>& lock);
    void worker_loop();

    std::mutex mutex_;
    std::condition_variable work_;      // a batch has tasks to hand out, or the pool stops
    std::condition_variable finished_;  // a task of some batch ended
    // Batches with tasks not yet handed out, oldest first. Room for many is kept
    // from the start: handing out a batch allocates nothing.
    std::vector<Batch*> open_;
    std::atomic<std::size_t> open_count_{0};  // open_.size(), for looking without the lock
    bool stopping_ = false;
    std::vector<Thread> workers_;
};

// The process's pool: one worker per processor but one (the caller works too),
// at least one, named "worker-<k>", started on first use. Shared by everything
// that spreads work over the processors.
WorkerPool& worker_pool();

}  // namespace sys
