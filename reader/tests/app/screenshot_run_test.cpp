// The screenshot steps of a scripted run, frame by frame on a headless context: the
// scale step, the window size, the capture asked for at the fifth counted frame, the
// layout's bounded hold, the give-up, the file written and the window closed.
#include "app/screenshot_run.h"

#include "shell/png.h"
#include "support/app_fixture.h"
#include "support/draw_raster.h"
#include "support/temp_dir.h"
#include "sys/worker_pool.h"
#include "ui/harness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using State = config::ScreenshotOutcome::State;

struct Commands {
    std::vector<ui::Vec2> sizes;
    std::vector<std::function<void(ui::ColorImage)>> shots;
    int closes = 0;
};

Commands commands_of(ui::FrameOutput& out) {
    Commands c;
    for (auto& cmd : out.commands) {
        if (auto* s = std::get_if<ui::vc::InnerSize>(&cmd)) c.sizes.push_back(s->size);
        if (auto* s = std::get_if<ui::vc::Screenshot>(&cmd)) c.shots.push_back(std::move(s->callback));
        if (std::holds_alternative<ui::vc::Close>(cmd)) ++c.closes;
    }
    return c;
}

ui::ColorImage image(std::uint32_t w, std::uint32_t h) {
    ui::ColorImage img;
    img.width = w;
    img.height = h;
    img.rgba.assign(std::size_t(w) * h * 4, 0x80);
    return img;
}

struct ScriptedRun {
    fixtures::TempDir dir;
    uitest::Harness h{{800, 600}};
    app::ScreenshotRun run;
    bool layout_settled = true;
    bool search_busy = false;

    explicit ScriptedRun(bool one_point_per_pixel, std::uint32_t w = 1000, std::uint32_t h = 800) {
        run.output = dir.path / "out.png";
        run.outcome = std::make_shared<config::ScreenshotOutcome>();
        run.status = std::make_shared<config::RunStatus>();
        run.width = w;
        run.height = h;
        run.one_point_per_pixel = one_point_per_pixel;
    }
    Commands frame() {
        ui::FrameOutput out = h.frame({}, [&](ui::Context& ctx) { app::screenshot_steps(run, ctx, layout_settled, search_busy); });
        return commands_of(out);
    }
    // Frames until one asks for the capture; how many that took.
    int frames_until_capture(Commands& c, int limit = 400) {
        for (int n = 1; n <= limit; ++n) {
            c = frame();
            if (!c.shots.empty()) return n;
        }
        return -1;
    }
};

TEST(ScreenshotRun, OnePointPerPixelOnAScaledDisplay) {
    ScriptedRun r(true);
    r.h.native_ppp = 1.5f;
    // The scale step alone: no size asked yet.
    Commands c = r.frame();
    EXPECT_TRUE(c.sizes.empty());
    EXPECT_TRUE(r.run.scale_fixed);
    EXPECT_EQ(r.h.ctx.pixels_per_point(), 1.0f);
    // The first counted frame asks for the window's size in physical pixels.
    c = r.frame();
    ASSERT_EQ(c.sizes.size(), 1u);
    EXPECT_EQ(c.sizes[0], (ui::Vec2{1000, 800}));
    EXPECT_EQ(r.run.settled_frames, 1u);
    // The capture is asked for at the fifth counted frame, once.
    EXPECT_EQ(r.frames_until_capture(c), 4);
    EXPECT_EQ(r.run.settled_frames, app::CAPTURE_FRAME);
    EXPECT_TRUE(r.frame().shots.empty());

    // The image arrives through the callback; the next frame writes it and closes.
    c.shots[0](image(1000, 800));
    EXPECT_TRUE(r.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()));
    c = r.frame();
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(r.run.outcome->state(), State::Written);
    std::ifstream in(r.run.output, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = shell::png_decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1000u);
    EXPECT_EQ(decoded->rgba, image(1000, 800).rgba);
    // Every later frame asks again for the window to close, and writes nothing more.
    EXPECT_EQ(r.frame().closes, 1);
    EXPECT_EQ(r.run.outcome->state(), State::Written);
}

TEST(ScreenshotRun, WithoutOnePointPerPixelTheSizeIsInPointsOfTheDisplay) {
    ScriptedRun r(false, 1280, 800);
    r.h.native_ppp = 1.5f;
    const Commands c = r.frame();
    ASSERT_EQ(c.sizes.size(), 1u);
    EXPECT_FLOAT_EQ(c.sizes[0].x, 1280 / 1.5f);
    EXPECT_FLOAT_EQ(c.sizes[0].y, 800 / 1.5f);
    EXPECT_FALSE(r.run.scale_fixed);
}

TEST(ScreenshotRun, ACaptureThatNeverComesIsGivenUpAtTheLastFrame) {
    ScriptedRun r(false);
    Commands c;
    ASSERT_EQ(r.frames_until_capture(c), 5);
    int frames = 5;
    while (r.run.outcome->state() == State::NotTaken && frames < 400) {
        c = r.frame();
        ++frames;
    }
    EXPECT_EQ(frames, 125);
    EXPECT_EQ(c.closes, 1);
    EXPECT_TRUE(c.shots.empty());
    EXPECT_EQ(r.run.outcome->take().failure, "screenshot not delivered after 125 frames");
}

TEST(ScreenshotRun, ALayoutThatNeverSettlesHoldsTheCaptureBack120FramesAtMost) {
    ScriptedRun r(false);
    r.layout_settled = false;
    Commands c;
    // The first frame is counted whatever the layout; 120 waits; then four more counted frames.
    EXPECT_EQ(r.frames_until_capture(c), 1 + 120 + 4);
    EXPECT_EQ(r.run.layout_waits, app::MAX_LAYOUT_WAITS);

    ScriptedRun settled_late(false);
    settled_late.layout_settled = false;
    for (int i = 0; i < 10; ++i) settled_late.frame();
    settled_late.layout_settled = true;
    EXPECT_EQ(settled_late.frames_until_capture(c), 4);
    EXPECT_EQ(settled_late.run.layout_waits, 9u);
}

TEST(ScreenshotRun, ALongSearchSpendsNoneOfTheLayoutsFrames) {
    // The search's hit is scrolled to and laid out after the search; the capture waits for that.
    ScriptedRun r(false);
    r.layout_settled = false;
    r.frame();
    r.search_busy = true;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(r.frame().shots.empty()) << "frame " << i << " of the search";
    r.search_busy = false;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(r.frame().shots.empty()) << "frame " << i << " after the search";
    EXPECT_EQ(r.run.layout_waits, 10u);
    r.layout_settled = true;
    Commands c;
    EXPECT_EQ(r.frames_until_capture(c), 4);
}

// A --find run of the App: the rich document, its "third" on the last page, a window of
// 1000x700 points at one pixel each.
struct FindRun {
    fixtures::AppFixture f;
    app::App* a = nullptr;
    ui::FrameOutput out;

    explicit FindRun(sys::WorkerPool* pool) {
        app::AppStart start;
        start.find = "third";
        start.scripted_run = fixtures::scripted(f.dir.path / "shot.png");
        start.scripted_run->width = 1000;
        start.scripted_run->height = 700;
        a = &f.make_with(fixtures::rich_document(), std::move(start));
        a->search.pool = pool;
    }
    // A frame; true when it asks for the capture.
    bool frame() {
        out = f.frame();
        return std::any_of(out.commands.begin(), out.commands.end(),
                           [](const ui::ViewportCommand& c) { return std::holds_alternative<ui::vc::Screenshot>(c); });
    }
    // What the last frame drew.
    gfx::ColorImage picture() {
        return fixtures::rasterize(*out.draw_data, *f.h.ctx.text().fonts, {{0, 0}, {1000, 700}});
    }
};

// A pool whose one worker is held until the pool goes, so the search's own task sends nothing.
struct HeldPool {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    sys::WorkerPool pool{"held", 1};
    HeldPool() {
        pool.post(1, [this](std::size_t) {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return open; });
        });
    }
    ~HeldPool() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

std::size_t differing_pixels(const gfx::ColorImage& a, const gfx::ColorImage& b) {
    if (a.width != b.width || a.height != b.height) return std::size_t(a.width) * a.height;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        n += std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i) ? 0 : 1;
    return n;
}

// The search's hit and its end reach the window at any frame after the start-up search,
// together or apart: the frame whose capture is asked for is the window at rest, its last
// page scrolled to the hit and the hit highlighted, whatever the order.
TEST(ScreenshotRun, AFindRunCapturesTheHitShownWhateverFrameTheSearchEndsIn) {
    // The window at rest after a run on the process's pool: the reference.
    FindRun rest(nullptr);
    int frames = 0;
    while (!rest.frame() && ++frames < 400) {
    }
    ASSERT_LT(frames, 400) << "no capture asked for";
    for (int i = 0; i < 10; ++i) rest.frame();
    const app::App& done = *rest.a;
    ASSERT_TRUE(done.search.current_hit);
    const find::Hit hit = *done.search.current_hit;
    ASSERT_EQ(done.document.loaded()->current_page, 2u);
    const pageview::ReadyView* shown = done.document.loaded()->current_ready();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->current_hit, hit) << "the page at rest highlights the hit";
    ASSERT_EQ(shown->hits.size(), 1u);
    const gfx::ColorImage at_rest = rest.picture();

    struct Order {
        int hits, end;  // the frame after the search's start that each first reaches
    };
    const Order orders[] = {{1, 1}, {1, 2}, {1, 3}, {1, 6}, {2, 2}, {2, 4}, {3, 3}, {4, 9}, {1, 20}};
    for (const Order& order : orders) {
        SCOPED_TRACE("hits in frame " + std::to_string(order.hits) + ", end in frame " + std::to_string(order.end));
        HeldPool held;
        FindRun run(&held.pool);
        app::App& a = *run.a;
        for (int i = 0; i < 10 && !a.search.state; ++i) ASSERT_FALSE(run.frame()) << "captured before the search";
        ASSERT_TRUE(a.search.state) << "the start-up search never started";
        // The messages its task would send, now the test's to time.
        auto [tx, rx] = sys::channel<find::SearchMessage>();
        a.search.state->receiver = std::move(rx);
        std::uint64_t range = 0;
        while (a.search.state->ranges[range].end_offset <= hit.start) ++range;
        const std::uint64_t tasks = a.search.state->workers_alive;
        bool captured = false;
        for (int frame = 1; frame <= 40 && !captured; ++frame) {
            if (frame == order.hits) tx.send({find::SearchMessage::Kind::Hits, range, {hit}, 0, std::nullopt});
            if (frame == order.end) {
                tx.send({find::SearchMessage::Kind::Finished, range, {}, 0, std::nullopt});
                for (std::uint64_t t = 0; t < tasks; ++t) tx.send(find::SearchMessage{});
            }
            captured = run.frame();
            if (captured) {
                EXPECT_GE(frame, order.end) << "the capture overtook the search";
                EXPECT_EQ(a.document.loaded()->current_page, 2u);
                const std::size_t off = differing_pixels(run.picture(), at_rest);
                EXPECT_EQ(off, 0u) << "the captured frame is not the window at rest";
                if (off != 0) {
                    fixtures::write_picture("find_run_captured", run.picture());
                    fixtures::write_picture("find_run_at_rest", at_rest);
                }
            }
        }
        EXPECT_TRUE(captured) << "no capture asked for";
    }
}

TEST(ScreenshotRun, FailuresEndTheRunWithTheirText) {
    // The output folder does not exist.
    ScriptedRun missing(false);
    missing.run.output = missing.dir.path / "no-such-folder" / "out.png";
    Commands c;
    ASSERT_GT(missing.frames_until_capture(c), 0);
    c.shots[0](image(4, 4));
    EXPECT_EQ(missing.frame().closes, 1);
    EXPECT_EQ(missing.run.outcome->take().failure, missing.run.output.string() + ": No such file or directory");

    // The renderer could not read the window back.
    ScriptedRun unread(false);
    ASSERT_GT(unread.frames_until_capture(c), 0);
    c.shots[0](ui::ColorImage{});
    unread.frame();
    EXPECT_EQ(unread.run.outcome->take().failure, "the window could not be read back: 1000x800 pixels");
    EXPECT_FALSE(std::filesystem::exists(unread.run.output));

    // A window larger than any capture fails on the first counted frame, asking for no size.
    ScriptedRun huge(false, 60000, 200);
    c = huge.frame();
    EXPECT_TRUE(c.sizes.empty());
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(huge.run.outcome->take().failure,
              "the window is too large to capture: 60000x200 pixels, at most 16384 on a side");
}

TEST(ScreenshotRun, TheImageSlotKeepsTheLatestImage) {
    auto slot = std::make_shared<app::CapturedImage>();
    ui::RepaintHandle repaint;
    auto deliver = app::screenshot_received(slot, repaint);
    deliver(image(1, 1));
    deliver(image(2, 3));
    EXPECT_TRUE(repaint.due(ui::RepaintHandle::Clock::now()));
    const auto taken = slot->take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, 2u);
    EXPECT_FALSE(slot->take());
}

TEST(ScreenshotRun, RunStatusKeepsTheFirstMessageOfAScriptedRunOnly) {
    app::ScreenshotRun run;
    run.status = std::make_shared<config::RunStatus>();
    std::optional<app::ScreenshotRun> scripted = run;
    app::report_run_status(scripted, "first");
    app::report_run_status(scripted, "second");
    EXPECT_EQ(run.status->take(), "first");
    // Outside a scripted run there is no slot to write.
    app::report_run_status(std::nullopt, "ignored");
    EXPECT_EQ(run.status->take(), std::nullopt);
}

}  // namespace
