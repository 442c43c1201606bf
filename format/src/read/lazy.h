// A run-once cell for the lazily computed tables of a Document: the first caller
// computes, concurrent callers wait for it, and everyone then reads the same
// stored result, failures included (a failed table is never computed again).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "read/error.h"

namespace qr::read {

// T may be incomplete where the cell is declared; it must be complete where
// get() or preset() is called (the module that computes the table).
template <class T>
class Lazy {
public:
    Lazy() = default;
    Lazy(const Lazy&) = delete;
    Lazy& operator=(const Lazy&) = delete;

    // The stored result, computing it with compute() on first use. compute() must
    // not use this same cell. A mutex rather than std::call_once: if compute()
    // ever throws (out of memory), the next caller retries instead of hanging.
    template <class F>
    const Result<T>& get(F&& compute) const {
        if (!ready_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            if (!ready_.load(std::memory_order_relaxed)) {
                cell_ = std::make_shared<const Result<T>>(compute());
                ready_.store(true, std::memory_order_release);
            }
        }
        return *cell_;
    }

    // Fills the cell before the owner is shared (values known at construction).
    // Returns false, leaving the cell unchanged, when it was already filled.
    bool preset(Result<T> value) {
        std::lock_guard lock(mutex_);
        if (ready_.load(std::memory_order_relaxed)) return false;
        cell_ = std::make_shared<const Result<T>>(std::move(value));
        ready_.store(true, std::memory_order_release);
        return true;
    }

    // Whether the table has been computed (or preset).
    bool filled() const { return ready_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    mutable std::atomic<bool> ready_{false};
    // shared_ptr so the cell can be declared, and destroyed, where T is incomplete.
    mutable std::shared_ptr<const Result<T>> cell_;
};

}  // namespace qr::read
