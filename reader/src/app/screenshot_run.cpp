#include "app/screenshot_run.h"

#include "shell/png.h"

#include <fmt/format.h>

#include <algorithm>

namespace app {

void CapturedImage::put(ui::ColorImage image) {
    std::optional<ui::ColorImage> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::exchange(image_, std::move(image));
}

std::optional<ui::ColorImage> CapturedImage::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(image_, std::nullopt);
}

std::function<void(ui::ColorImage)> screenshot_received(std::shared_ptr<CapturedImage> slot,
                                                        ui::RepaintHandle repaint) {
    return [slot = std::move(slot), repaint = std::move(repaint)](ui::ColorImage image) {
        slot->put(std::move(image));
        repaint.request();
    };
}

void report_run_status(const std::optional<ScreenshotRun>& run, const std::string& message) {
    if (run && run->status) run->status->report(message);
}

void screenshot_steps(ScreenshotRun& run, ui::Context& ctx, bool layout_settled, bool search_busy) {
    // Busy: the page layout may hold the capture back, for a bounded number of frames.
    // The layout's frames are counted only once the search is done: a long search would
    // spend them all, and the page it jumps to would be captured half laid out.
    bool busy = search_busy;
    if (!layout_settled && run.layout_waits < MAX_LAYOUT_WAITS) {
        busy = true;
        if (run.settled_frames > 0 && !search_busy) ++run.layout_waits;
    }
    // Once the outcome is known, only closing is left.
    if (run.outcome->state() != config::ScreenshotOutcome::State::NotTaken) {
        ctx.send_viewport_cmd(ui::vc::Close{});
        return;
    }
    // One point per physical pixel, whatever the display's scale.
    if (run.one_point_per_pixel && !run.scale_fixed) {
        run.scale_fixed = true;
        ctx.set_pixels_per_point(1);
        ctx.request_repaint();
        return;
    }
    if (run.settled_frames == 0) {
        // The window's size in physical pixels, whatever the scale came to; a size no
        // renderer can draw ends the run without a capture.
        const std::uint32_t side = ctx.max_texture_side() > 0 ? std::min(MAX_CAPTURE_SIDE, ctx.max_texture_side())
                                                              : MAX_CAPTURE_SIDE;
        if (run.width > side || run.height > side) {
            run.outcome->set_failed(fmt::format("the window is too large to capture: {}x{} pixels, at most {} on a side",
                                                run.width, run.height, side));
            ctx.send_viewport_cmd(ui::vc::Close{});
            return;
        }
        const float ppp = ctx.pixels_per_point();
        ctx.send_viewport_cmd(ui::vc::InnerSize{{float(run.width) / ppp, float(run.height) / ppp}});
    } else if (busy) {
        // Settling: the layout still works, so the capture waits.
        ctx.request_repaint();
        return;
    }
    // Settled: the frames since the size was set count towards the capture.
    ++run.settled_frames;
    // The capture, once the renderer has delivered it.
    std::optional<ui::ColorImage> image = run.captured_image->take();
    if (!image) {
        // Not delivered yet: ask for it once, and give up after a bounded number of frames.
        if (run.settled_frames < CAPTURE_GIVE_UP_FRAME) {
            if (run.settled_frames >= CAPTURE_FRAME && !run.capture_requested) {
                run.capture_requested = true;
                ctx.send_viewport_cmd(
                    ui::vc::Screenshot{screenshot_received(run.captured_image, ctx.repaint_handle())});
            }
            ctx.request_repaint();
            return;
        }
        run.outcome->set_failed(fmt::format("screenshot not delivered after {} frames", run.settled_frames));
        ctx.send_viewport_cmd(ui::vc::Close{});
        return;
    }
    // Written through a temporary file, so a failure leaves any older file whole.
    if (image->width == 0 || image->height == 0) {
        run.outcome->set_failed(fmt::format("the window could not be read back: {}x{} pixels", run.width, run.height));
    } else if (std::optional<std::string> failure = shell::png_encode(run.output.native(), *image)) {
        run.outcome->set_failed(std::move(*failure));
    } else {
        run.outcome->set_written();
    }
    ctx.send_viewport_cmd(ui::vc::Close{});
}

}  // namespace app
