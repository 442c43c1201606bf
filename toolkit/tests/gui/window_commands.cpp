// Drives a real window through the shell's commands and checks each one from the next
// frames: clipboard round trip, inner size, full screen on and off, a repaint asked
// from another thread while the loop sleeps, and close.
#include "shell/app.h"
#include "ui/context.h"

#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The text copied in step 0 and compared in step 1 through ImGui's clipboard; any changed byte of
// its multi-byte characters makes the comparison fail.
const char* const CLIP = "Presse-papiers : « œuvre » — Ёж";

// Runs one step per frame: next() or a direct increment moves step_ on, fail() and wait() end a
// step with a message, and main learns the outcome only through on_exit copying failure and
// finished into its references.
class Steps final : public shell::Application {
  public:
    Steps(std::string& failure_out, bool& finished_out) : failure_out_(failure_out), finished_out_(finished_out) {}
    std::string failure;
    bool finished = false;
    std::thread waker;

    // main reads these references only after run_native returns.
    void on_exit() override {
        failure_out_ = failure;
        finished_out_ = finished;
    }

    // Joins the step-4 thread so it never outlives the object whose woken_ it sets.
    ~Steps() override {
        if (waker.joinable()) waker.join();
    }

    void update(ui::Context& ctx, shell::Frame&) override {
        ctx.ensure_imgui_frame();
        ui::Vec2 screen = ctx.input().screen_rect.size();
        // Keeps only the first failure and asks for a close; it returns void so a case can write
        // "return fail(...)".
        auto fail = [&](const std::string& why) {
            if (failure.empty()) failure = "step " + std::to_string(step_) + ": " + why;
            ctx.send_viewport_cmd(ui::vc::Close{});
        };
        // Half-pixel tolerance: 319.7 × 240.2 counts as 320 × 240, while 319.4 does not.
        auto size_is = [&](float w, float h) { return std::abs(screen.x - w) < 0.5f && std::abs(screen.y - h) < 0.5f; };
        ++frames_;
        switch (step_) {
            case 0:
                ctx.set_pixels_per_point(1);
                ctx.copy_text(CLIP);
                next(ctx);
                break;
            case 1:
                if (std::string(ImGui::GetClipboardText()) != CLIP) return fail(std::string("clipboard gave ") + ImGui::GetClipboardText());
                ctx.send_viewport_cmd(ui::vc::InnerSize{{320, 240}});
                next(ctx);
                break;
            case 2:
                // A size command shows in some later frame, so a mismatch polls through wait()
                // instead of failing at once.
                if (!size_is(320, 240)) return wait(ctx, "inner size " + std::to_string(screen.x) + "x" + std::to_string(screen.y));
                ctx.send_viewport_cmd(ui::vc::Fullscreen{true});
                next(ctx);
                break;
            case 3:
                // value_or(false) treats an unknown full-screen state as not yet full screen; the
                // 1600 × 1200 size must also be seen.
                if (!ctx.viewport().fullscreen.value_or(false) || !size_is(1600, 1200)) return wait(ctx, "full screen");
                ctx.send_viewport_cmd(ui::vc::Fullscreen{false});
                next(ctx);
                break;
            case 4:
                // Here value_or(true) makes an unknown state count as still full screen, so the
                // step waits for a known false and 320 × 240 again.
                if (ctx.viewport().fullscreen.value_or(true) || !size_is(320, 240)) return wait(ctx, "back from full screen");
                // Now sleep: only another thread's request may bring the next frame.
                idle_frames_ = frames_;
                // woken_ is set before request(), so the frame the request brings already sees it.
                waker = std::thread([h = ctx.repaint_handle(), this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    woken_ = true;
                    h.request();
                });
                // Advanced without next(), whose repaint request would give the loop a reason to
                // run and spoil the idle check.
                ++step_;
                break;
            case 5:
                if (!woken_) {
                    // The loop may run the follow-up frame of earlier input, but it must not spin.
                    if (frames_ - idle_frames_ > 3) return fail("frames run without input or request");
                    break;
                }
                finished = true;
                ctx.send_viewport_cmd(ui::vc::Close{});
                break;
        }
    }

  private:
    // Each step starts with a fresh wait budget and an immediate frame, since no input will arrive
    // to drive it.
    void next(ui::Context& ctx) {
        ++step_;
        waited_ = 0;
        ctx.request_repaint();
    }
    // After 120 frames in one step it fails with the step's description; otherwise the next frame
    // comes 10 ms later, so a step gets at least about 1.2 s.
    void wait(ui::Context& ctx, const std::string& what) {
        if (++waited_ > 120) {
            failure = "step " + std::to_string(step_) + ": " + what;
            ctx.send_viewport_cmd(ui::vc::Close{});
            return;
        }
        ctx.request_repaint_after(std::chrono::milliseconds(10));
    }
    std::string& failure_out_;
    bool& finished_out_;
    int step_ = 0, waited_ = 0, frames_ = 0, idle_frames_ = 0;
    // Atomic because the waker thread writes it while update reads it on the loop's thread.
    std::atomic<bool> woken_{false};
};

}  // namespace

// Returns 1 for a failed launch, a recorded failure, or a close before step 5 set finished; 0 only
// when every step passed.
int main() {
    shell::NativeOptions o;
    o.viewport.title = "commands";
    o.viewport.inner_size = {400, 300};
    o.vsync = false;
    std::string failure;
    bool finished = false;
    shell::LaunchResult r = shell::run_native("commands", o, [&](shell::CreationContext&) -> std::unique_ptr<shell::Application> {
        return std::make_unique<Steps>(failure, finished);
    });
    if (!r.ok()) {
        std::fprintf(stderr, "window_commands: launch failed: %s\n", r.error().text.c_str());
        return 1;
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "window_commands: %s\n", failure.c_str());
        return 1;
    }
    if (!finished) {
        std::fprintf(stderr, "window_commands: the window closed early\n");
        return 1;
    }
    std::printf("window commands checked\n");
    return 0;
}
