/*
 * Keeps repaint requests in state shared by every copy of a handle, so a notifier can ask for a
 * frame from any thread. The state holds a "now" flag and the earliest deadline in nanoseconds
 * since the clock's epoch, with INT64_MAX meaning none. The loop asks due() and deadline(), then
 * calls frame_started() to clear what the frame satisfied. wake() runs the installed waker under a
 * mutex.
 */
#include "ui/repaint.h"

namespace ui {

namespace {
int64_t to_ns(RepaintHandle::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

RepaintHandle::RepaintHandle() : s_(std::make_shared<State>()) {}

void RepaintHandle::request() const {
    s_->now.store(true, std::memory_order_release);
    wake();
}

void RepaintHandle::request_after(std::chrono::nanoseconds delay) const {
    if (delay <= std::chrono::nanoseconds::zero()) {
        request();
        return;
    }
    int64_t t = to_ns(Clock::now()) + delay.count();
    int64_t cur = s_->deadline_ns.load(std::memory_order_acquire);
    // Retries until the stored deadline is no later than `t`, so only the earliest is kept. A
    // stored 50 ms with t at 30 ms stores 30 ms.
    while (t < cur && !s_->deadline_ns.compare_exchange_weak(cur, t, std::memory_order_acq_rel)) {
    }
    // The loop may be sleeping until a later deadline: let it recompute.
    if (t < cur) wake();
}

std::function<void()> RepaintHandle::notifier() const {
    RepaintHandle h = *this;
    return [h] { h.request(); };
}

bool RepaintHandle::due(Clock::time_point now) const {
    return s_->now.load(std::memory_order_acquire) || s_->deadline_ns.load(std::memory_order_acquire) <= to_ns(now);
}

std::optional<RepaintHandle::Clock::time_point> RepaintHandle::deadline() const {
    int64_t d = s_->deadline_ns.load(std::memory_order_acquire);
    // INT64_MAX is the "no deadline" mark.
    if (d == INT64_MAX) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(d)));
}

void RepaintHandle::frame_started(Clock::time_point now) const {
    s_->now.store(false, std::memory_order_release);
    int64_t cur = s_->deadline_ns.load(std::memory_order_acquire);
    // Only an expired deadline is satisfied by this frame; a later one stays.
    while (cur <= to_ns(now) && !s_->deadline_ns.compare_exchange_weak(cur, INT64_MAX, std::memory_order_acq_rel)) {
    }
}

void RepaintHandle::set_waker(std::function<void()> waker) const {
    std::lock_guard lock(s_->waker_mutex);
    s_->waker = std::move(waker);
}

void RepaintHandle::wake() const {
    std::lock_guard lock(s_->waker_mutex);
    // The waker runs while the mutex is held, so set_waker cannot replace it mid-call.
    if (s_->waker) s_->waker();
}

}  // namespace ui
