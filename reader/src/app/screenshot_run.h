// The scripted screenshot run: the window settles, is captured at a known frame and
// written as a PNG file, and closes; the outcome goes back to the program entry through
// the slots it made.
#pragma once

#include "config/run_outcome.h"
#include "ui/context.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// The image the toolkit's screenshot callback hands over, until a frame takes it.
class CapturedImage {
public:
    // Replaces any image still there.
    void put(ui::ColorImage image);
    // The image, leaving the slot empty.
    std::optional<ui::ColorImage> take();

private:
    std::mutex mutex_;
    std::optional<ui::ColorImage> image_;
};

// The frame counted as settled at which the capture is asked for, the one at which a
// capture that never came is given up, and the most frames the page layout may hold it back.
inline constexpr std::uint32_t CAPTURE_FRAME = 5;
inline constexpr std::uint32_t CAPTURE_GIVE_UP_FRAME = 125;
inline constexpr std::uint32_t MAX_LAYOUT_WAITS = 120;
// The longest window side a capture is made of; renderers commonly draw no larger.
inline constexpr std::uint32_t MAX_CAPTURE_SIDE = 16384;

// Present in the App exactly in a --screenshot run.
struct ScreenshotRun {
    std::filesystem::path output;
    std::shared_ptr<CapturedImage> captured_image = std::make_shared<CapturedImage>();
    std::shared_ptr<config::ScreenshotOutcome> outcome;
    std::shared_ptr<config::RunStatus> status;
    std::uint32_t width = 1280;   // the window, physical pixels
    std::uint32_t height = 800;
    std::uint32_t settled_frames = 0;
    std::uint32_t layout_waits = 0;
    bool one_point_per_pixel = false;  // --window or --content-only
    bool content_only = false;
    bool scale_fixed = false;
    bool capture_requested = false;
};

// The toolkit's screenshot callback: keeps the image in `slot` and asks for a frame.
// It holds only the slot and the repaint handle, so it may outlive the App.
std::function<void(ui::ColorImage)> screenshot_received(std::shared_ptr<CapturedImage> slot,
                                                        ui::RepaintHandle repaint);

// The screenshot steps of one frame, the frame's last. `layout_settled`: the page shown
// needs no further frame to be complete; `search_busy`: a find request is pending, a
// search runs or the --find text waits for its frame.
void screenshot_steps(ScreenshotRun& run, ui::Context& ctx, bool layout_settled, bool search_busy = false);

// Hands `message` to the run status in a --screenshot run (the first message stays);
// outside such a run nothing happens.
void report_run_status(const std::optional<ScreenshotRun>& run, const std::string& message);

}  // namespace app
