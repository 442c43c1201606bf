#include "sys/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sys/sys.h"

namespace sys {

namespace {

// How long a worker that ran out of tasks, and a caller waiting for its batch,
// look for what they wait for before sleeping: a batch often follows the last
// within microseconds (the steps of one job), and a wake through the kernel
// costs tens of them.
constexpr std::chrono::microseconds kSpin{100};

constexpr int kWorkerNice = 5;
constexpr int kLowestNice = 19;

template <class F>
bool spin_until(F done) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 0;; ++i) {
        if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
        if (i % 64 == 63 && std::chrono::steady_clock::now() >= until) return false;
    }
}

}  // namespace

WorkerPool::WorkerPool(std::string name, unsigned threads) {
    open_.reserve(64);
    workers_.reserve(threads);
    for (unsigned k = 1; k <= threads; ++k) {
        auto spawned = spawn_thread(name + "-" + std::to_string(k), [this] { worker_loop(); });
        if (!spawned.ok()) break;
        workers_.push_back(std::move(spawned.thread));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (Thread& t : workers_) t.join();
}

bool WorkerPool::work_on(Batch& batch, std::size_t k, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr failure;
    try {
        batch.call(batch.task, k);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !batch.failure) batch.failure = failure;
    // The caller may return, and the batch go, as soon as it sees the last task end.
    const bool last = batch.finished.fetch_add(1, std::memory_order_relaxed) + 1 == batch.count;
    if (batch.posted) return last;
    if (last) finished_.notify_all();
    return false;
}

unsigned WorkerPool::post_batch(std::size_t count, std::function<void(std::size_t)> task) {
    if (count == 0 || workers_.empty()) return 0;
    auto* batch = new Batch;
    batch->owned = std::move(task);
    batch->call = [](void* f, std::size_t k) { (*static_cast<std::function<void(std::size_t)>*>(f))(k); };
    batch->task = &batch->owned;
    batch->count = count;
    batch->posted = true;
    const std::size_t wake = std::min<std::size_t>(count, workers_.size());
    {
        std::lock_guard lock(mutex_);
        open_.push_back(batch);
        open_count_.store(open_.size(), std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
    return static_cast<unsigned>(count);
}

unsigned WorkerPool::run_batch(std::size_t count, void (*call)(void*, std::size_t), void* task) {
    if (count == 0) return 0;
    Batch batch;
    batch.call = call;
    batch.task = task;
    batch.count = count;
    std::unique_lock lock(mutex_);
    if (count > 1 && !workers_.empty()) {
        open_.push_back(&batch);
        open_count_.store(open_.size(), std::memory_order_relaxed);
        // Wake only as many workers as there are tasks for besides the caller's.
        const std::size_t wake = std::min<std::size_t>(count - 1, workers_.size());
        for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
    }
    bool ran = false;
    while (batch.next < batch.count) {
        const std::size_t k = batch.next++;
        if (batch.next == batch.count) {
            std::erase(open_, &batch);
            open_count_.store(open_.size(), std::memory_order_relaxed);
        }
        ran = true;
        work_on(batch, k, lock);
    }
    if (batch.finished.load(std::memory_order_relaxed) != batch.count) {
        lock.unlock();
        spin_until([&] { return batch.finished.load(std::memory_order_relaxed) == batch.count; });
        // Taken again before the batch goes: a worker lets go of the lock only
        // once it is done with the batch.
        lock.lock();
    }
    finished_.wait(lock, [&] { return batch.finished.load(std::memory_order_relaxed) == batch.count; });
    const unsigned threads = batch.threads + (ran ? 1 : 0);
    const std::exception_ptr failure = batch.failure;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return threads;
}

void WorkerPool::worker_loop() {
    // Workers yield to the window's thread when the cores are all busy: a search on every core
    // must not make the frames wait. Alone on the machine they run as fast as before.
    // Below the thread that made the pool, whatever its own niceness: a fixed value would put the
    // workers level with (or above) a program started with `nice`.
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(inherited + kWorkerNice, kLowestNice));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (open_.empty() && !stopping_) {
            lock.unlock();
            spin_until([&] { return open_count_.load(std::memory_order_relaxed) != 0; });
            lock.lock();
        }
        work_.wait(lock, [&] { return stopping_ || !open_.empty(); });
        if (open_.empty()) return;  // stopping, with nothing left to hand out
        // Batches only join at the back, so this one stays in front while it
        // has tasks to hand out; while one is unfinished, its caller waits.
        Batch& batch = *open_.front();
        ++batch.threads;
        bool ended = false;
        do {
            const std::size_t k = batch.next++;
            if (batch.next == batch.count) {
                open_.erase(open_.begin());
                open_count_.store(open_.size(), std::memory_order_relaxed);
            }
            ended = work_on(batch, k, lock);
        } while (!ended && batch.next < batch.count);
        if (ended) {
            // The task's captures may take other locks as they go.
            lock.unlock();
            delete &batch;
            lock.lock();
        }
    }
}

WorkerPool& worker_pool() {
    // Never destroyed: a worker may still be ending a task while the process
    // exits, and static destruction order would otherwise race it.
    static WorkerPool* pool = new WorkerPool("worker", std::max(1u, processor_count() - 1));
    return *pool;
}

}  // namespace sys
