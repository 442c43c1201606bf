// The reader's App driven as the window's loop drives it, headless: a frame runs when the last one
// asked for another, or when a repaint was requested (the loader thread's result, a deadline);
// in between the loop sleeps. What a user waits for is timed from a request made in a frame to the
// end of the frame that shows its answer.
#pragma once

#include "headless_app.h"
#include "sys/clock.h"
#include "ui/repaint.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace bench_support {

struct AppLoop : HeadlessApp {
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    std::uint64_t stalls = 0;
    std::chrono::nanoseconds idle{0};

    AppLoop() {
        ctx.repaint_handle().set_waker([this] {
            {
                std::lock_guard lock(mutex);
                wake = true;
            }
            woken.notify_one();
        });
    }
    ~AppLoop() { ctx.repaint_handle().set_waker(nullptr); }
    AppLoop(const AppLoop&) = delete;
    AppLoop& operator=(const AppLoop&) = delete;

    // One frame, `request` run in it before the App's update; whether it asked for another at once.
    bool frame(const std::function<void()>& request = {}) {
        {
            std::lock_guard lock(mutex);
            wake = false;  // a request made before this frame is answered by it
        }
        begin_frame();
        if (request) request();
        shell::Frame f;
        app->update(ctx, f);
        return ctx.end_frame().repaint;
    }

    // Sleeps until a repaint is due, as the window's loop waits for events. Where nothing is due or
    // pending at all the window would sleep until the user's next input: counted in `stalls`, and the
    // next frame runs at once, as if that input had come. The time slept while the shown document
    // waited for its paint goes to `idle`.
    void wait() {
        const ui::RepaintHandle repaint = ctx.repaint_handle();
        const std::chrono::nanoseconds start = sys::monotonic_now();
        {
            std::unique_lock lock(mutex);
            while (!wake && !repaint.due(ui::RepaintHandle::Clock::now())) {
                const auto deadline = repaint.deadline();
                if (!deadline) {
                    ++stalls;
                    break;
                }
                woken.wait_until(lock, *deadline);
            }
            wake = false;
        }
        if (app->document.loaded() != nullptr && !app->opening.pending) idle += sys::monotonic_now() - start;
    }

    // Runs `request` in a frame, then frames as the loop would until `done` holds after one (at
    // most `frames` of them); the time from the request to the end of that frame, or none.
    std::optional<std::chrono::nanoseconds> until(const std::function<void()>& request,
                                                  const std::function<bool()>& done, int frames = 100000) {
        const std::chrono::nanoseconds start = sys::monotonic_now();
        bool again = frame(request);
        for (int i = 0; !done(); ++i) {
            if (i == frames) return std::nullopt;
            if (!again) wait();
            again = frame();
        }
        return sys::monotonic_now() - start;
    }

    // Whether the last opening failed; its reason in `why`.
    bool failed(std::string& why) const {
        const auto* f = std::get_if<loading::DocumentState::Failed>(&app->document.state);
        if (f != nullptr) why = f->error;
        return f != nullptr;
    }

    // Whether the shown document's current page `page` has been painted by a frame.
    bool painted(std::uint32_t page) const {
        const loading::OpenDocument* open = app->document.loaded();
        if (open == nullptr || open->current_page != page) return false;
        const pageview::ReadyView* view = open->current_ready();
        return view != nullptr && view->frame_count > 0;
    }
};

}  // namespace bench_support
