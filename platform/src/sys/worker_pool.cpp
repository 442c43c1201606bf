#include "sys/worker_pool.h"

#include <algorithm>

#include "sys/sys.h"

namespace sys {

WorkerPool::WorkerPool(std::string name, unsigned threads) {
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

void WorkerPool::work_on(Batch& batch, std::size_t k, std::unique_lock<std::mutex>& lock) {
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
    if (++batch.finished == batch.count) finished_.notify_all();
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
        // Wake only as many workers as there are tasks for besides the caller's.
        const std::size_t wake = std::min<std::size_t>(count - 1, workers_.size());
        for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
    }
    bool ran = false;
    while (batch.next < batch.count) {
        const std::size_t k = batch.next++;
        if (batch.next == batch.count) std::erase(open_, &batch);
        ran = true;
        work_on(batch, k, lock);
    }
    finished_.wait(lock, [&] { return batch.finished == batch.count; });
    const unsigned threads = batch.threads + (ran ? 1 : 0);
    const std::exception_ptr failure = batch.failure;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return threads;
}

void WorkerPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !open_.empty(); });
        if (open_.empty()) return;  // stopping, with nothing left to hand out
        // Batches only join at the back, so this one stays in front while it
        // has tasks to hand out; while one is unfinished, its caller waits.
        Batch& batch = *open_.front();
        ++batch.threads;
        do {
            const std::size_t k = batch.next++;
            if (batch.next == batch.count) open_.pop_front();
            work_on(batch, k, lock);
        } while (batch.next < batch.count);
    }
}

WorkerPool& worker_pool() {
    // Never destroyed: a worker may still be ending a task while the process
    // exits, and static destruction order would otherwise race it.
    static WorkerPool* pool = new WorkerPool("worker", std::max(1u, processor_count() - 1));
    return *pool;
}

}  // namespace sys
