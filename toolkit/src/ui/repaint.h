// Asking for a frame from any thread. The shell installs a waker that interrupts its
// wait for events; worker threads get a handle, never the context.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ui {

class RepaintHandle {
  public:
    using Clock = std::chrono::steady_clock;

    RepaintHandle();
    // Asks for a frame as soon as possible.
    void request() const;
    // Asks for a frame no later than `delay` from now (the earliest deadline wins).
    void request_after(std::chrono::nanoseconds delay) const;
    // A one-shot notifier: calling it asks for one frame.
    std::function<void()> notifier() const;

    // For the event loop: whether a frame is due now, and the earliest pending deadline.
    bool due(Clock::time_point now) const;
    std::optional<Clock::time_point> deadline() const;
    // Clears what the frame about to run satisfies.
    void frame_started(Clock::time_point now) const;
    // The shell's way to wake its wait; callable from any thread.
    void set_waker(std::function<void()> waker) const;

  private:
    struct State {
        std::atomic<bool> now{false};
        std::atomic<int64_t> deadline_ns{INT64_MAX};
        std::mutex waker_mutex;
        std::function<void()> waker;
    };
    void wake() const;
    std::shared_ptr<State> s_;
};

}  // namespace ui
