/*
 * Checks that a repaint handle keeps only its earliest wished deadline and wakes the loop when
 * that deadline moves closer, that requests made through copies on other threads reach the
 * original, that texture handles are freed only when the manager frees released ones after the
 * last copy is dropped, and that animate_bool moves toward its flag at the given rate while asking
 * for frames only until it arrives.
 */
#include "ui/repaint.h"
#include "ui/texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ui::RepaintHandle::Clock;

TEST(Repaint, EarliestDeadlineWinsAndOnlyExpiredOnesAreSatisfied) {
    ui::RepaintHandle h;
    std::atomic<int> wakes{0};
    h.set_waker([&] { ++wakes; });
    EXPECT_FALSE(h.due(Clock::now()));
    EXPECT_EQ(h.deadline(), std::nullopt);

    // The first request sets a deadline where there was none and the 50 ms one moves it closer,
    // which accounts for the two wakes; the 20 s request neither moves it nor wakes.
    h.request_after(10s);
    auto later = *h.deadline();
    h.request_after(50ms);
    auto sooner = *h.deadline();
    EXPECT_LT(sooner, later);
    h.request_after(20s);  // a later wish changes nothing
    EXPECT_EQ(*h.deadline(), sooner);
    EXPECT_FALSE(h.due(Clock::now()));
    // A check at exactly the deadline counts as due.
    EXPECT_TRUE(h.due(sooner));

    h.frame_started(sooner - 1ms);  // a frame before the deadline keeps it
    EXPECT_EQ(*h.deadline(), sooner);
    h.frame_started(sooner);
    EXPECT_EQ(h.deadline(), std::nullopt);
    EXPECT_EQ(wakes.load(), 2) << "woken when a deadline moved closer";
}

TEST(Repaint, RequestsFromManyThreadsReachTheLoop) {
    ui::RepaintHandle h;
    std::atomic<int> wakes{0};
    h.set_waker([&] { ++wakes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy = h] {
            for (int i = 0; i < 100; ++i) copy.notifier()();
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(h.due(Clock::now()));
    EXPECT_EQ(wakes.load(), 400);
    h.frame_started(Clock::now());
    EXPECT_FALSE(h.due(Clock::now()));
}

TEST(Textures, ReleasedHandlesAreFreedOnlyAfterTheFrame) {
    ui::NullTextureBackend backend;
    ui::TextureManager m(&backend);
    ui::ColorImage img;
    img.width = 2;
    img.height = 2;
    img.rgba.assign(16, 255);
    ui::TextureHandle a = m.alloc("quorvin-image-0", img, {});
    ui::TextureHandle b = m.alloc("quorvin-image-1", img, {});
    EXPECT_NE(a.id(), b.id());
    ui::TextureHandle a2 = a;  // copies share the texture
    EXPECT_EQ(backend.live(), 2u);
    // Assigning an empty handle drops only this reference; a2 still holds the texture.
    a = {};
    m.free_released();
    EXPECT_EQ(backend.live(), 2u) << "a copy still holds it";
    a2 = {};
    EXPECT_EQ(backend.live(), 2u) << "not before the frame ends";
    m.free_released();
    EXPECT_EQ(backend.live(), 1u);
    EXPECT_EQ(b.size(), (std::array<uint32_t, 2>{2, 2}));
}

}  // namespace

#include "ui/context.h"

namespace {

TEST(Animation, BoolFollowsItsFlagOverTheGivenTime) {
    struct Case { float seconds; double step; std::vector<float> want; };
    const Case cases[] = {
        {0.0f, 0.05, {0, 1, 1}},           // no animation time: jumps
        {0.2f, 0.05, {0, 0.25f, 0.5f}},    // a quarter per 50 ms
        {0.2f, 0.5, {0, 1, 1}},            // a long frame ends it at once
    };
    for (const Case& c : cases) {
        ui::Context ctx;
        const ui::Id id = ui::Id::from("overlay");
        // Frame 0 asks for false and later frames ask for true, so the value starts at 0 and then
        // climbs; with 0.2 s and 50 ms steps each frame adds 0.05 / 0.2 = 0.25, and a 0.5 s step
        // overshoots and is held at 1.
        double t = 1;
        std::vector<float> got;
        for (size_t i = 0; i < c.want.size(); ++i) {
            ui::RawInput raw;
            raw.time = t;
            raw.screen_rect = {{0, 0}, {100, 100}};
            ctx.begin_frame(std::move(raw));
            got.push_back(ctx.animate_bool(id, i > 0, c.seconds));
            // While the value has not reached its flag the context must have asked for another
            // frame, and once it arrives it must not.
            bool moving = got.back() != float(i > 0);
            EXPECT_EQ(ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()), moving) << "frames asked only while moving";
            ctx.end_frame();
            t += c.step;
        }
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4) << c.seconds << " frame " << i;
    }
}

}  // namespace
