/*
 * Drives a vertical ScrollArea through a test harness, one frame at a time. Page places a 400 ×
 * 300 ImGui window without padding, sets the area's offset, reset and bar options from its fields,
 * and lays out a 100-wide column of the given height. It records the viewport, the screen row
 * where content begins and the area's output, so the tests can compare the offset asked, the one
 * painted and the one kept. The cases cover clamping to content minus viewport, wheel input
 * reaching only the hovered area, forgetting state, an offset that is painted once before it is
 * corrected, and animated scrolling with velocity.
 */
#include "harness.h"

#include "ui/scroll_area.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

using uitest::Harness;
using uitest::move;

const ui::Id PAGE = ui::Id::from("page");

// A page of `height` points in a 400 × 300 area at (0,0); records what the area saw.
struct Page {
    float height = 2000;
    std::optional<float> set_offset;
    bool reset = false;
    std::optional<bool> bar;  // by default the area decides
    ui::Rect viewport;
    float painted_top = 0;  // where the content's first row landed on screen
    ui::ScrollAreaOutput out;

    // The window title is built from the id's value, so pages with different ids get separate
    // windows and separate scroll state.
    void show(ui::Context& ctx, ui::Id id = PAGE, ImVec2 at = {0, 0}) {
        ctx.ensure_imgui_frame();
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin(std::to_string(id.value()).c_str(), nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ui::Ui ui(ctx);
        ui::ScrollArea area = ui::ScrollArea::vertical(id);
        if (set_offset) area.vertical_scroll_offset(*set_offset);
        area.reset_state(reset);
        if (bar) area.bar_shown(*bar);
        out = area.show(ui, [&](ui::Ui& content, ui::Rect vp) {
            viewport = vp;
            // Content is drawn shifted up by the offset, so the first row lands at minus the
            // offset on screen.
            painted_top = ImGui::GetCursorScreenPos().y;
            content.allocate_space({100, height});
        });
        ImGui::End();
    }
};

TEST(ScrollArea, SetOffsetTakesEffectInTheSameFrame) {
    struct Case { float height; float asked; float shown; };
    const Case cases[] = {
        {2000, 300, 300},
        {2000, 5000, 1700},  // clamped to content − viewport
        {2000, -20, 0},
        {100, 50, 0},        // nothing to scroll
    };
    for (const Case& c : cases) {
        Harness h;
        Page page;
        page.height = c.height;
        auto body = [&](ui::Context& ctx) { page.show(ctx); };
        // The area is shown and settled before the offset is asked, so the request meets an area
        // that already holds state.
        h.settle(body);
        page.set_offset = c.asked;
        h.frame({}, body);
        EXPECT_FLOAT_EQ(page.out.offset.y, c.shown) << c.asked;
        EXPECT_FLOAT_EQ(page.viewport.min.y, c.shown) << c.asked;
        EXPECT_FLOAT_EQ(page.painted_top, -c.shown) << c.asked;
        EXPECT_FLOAT_EQ(page.out.content_size.y, c.height);
        // Remembered for the next frame.
        page.set_offset.reset();
        h.frame({}, body);
        EXPECT_FLOAT_EQ(page.out.offset.y, c.shown);
    }
}

TEST(ScrollArea, WheelScrollsOnlyTheHoveredArea) {
    struct Case { ui::Pos2 pointer; float left; float right; };
    const Case cases[] = {
        {{100, 100}, 100, 0},  // over the left area: two lines of 50 points
        {{500, 100}, 0, 100},
        {{100, 500}, 0, 0},    // over neither
    };
    for (const Case& c : cases) {
        Harness h({900, 600});
        Page left, right;
        auto body = [&](ui::Context& ctx) {
            left.show(ctx, ui::Id::from("left"), {0, 0});
            right.show(ctx, ui::Id::from("right"), {420, 0});
        };
        // The pointer moves in its own frame first, so hover is known before the wheel event
        // arrives; the right window spans x 420–820, and y 500 lies below both 300-high windows.
        h.frame({move(c.pointer)}, body);
        h.settle(body);
        h.frame({ui::ev::MouseWheel{{0, -2}, ui::WheelUnit::Line, {}}}, body);
        EXPECT_FLOAT_EQ(left.out.offset.y, c.left);
        EXPECT_FLOAT_EQ(right.out.offset.y, c.right);
    }
}

TEST(ScrollArea, ResetStateForgetsTheOffset) {
    Harness h;
    Page page;
    auto body = [&](ui::Context& ctx) { page.show(ctx); };
    page.set_offset = 400;
    h.settle(body);
    page.set_offset.reset();
    page.reset = true;
    h.frame({}, body);
    EXPECT_FLOAT_EQ(page.out.offset.y, 0);
}

TEST(ScrollArea, AnOffsetItCannotKeepIsShownWhereItStaysInAFrameAskedAtOnce) {
    struct Case {
        const char* what;
        float height, then_height;  // the content before and in the frame that sets the offset
        bool reset;
        float asked, painted, kept;
    };
    // The kept offset is content minus viewport: 2000 − 300 = 1700, and after shrinking 1800 − 300
    // = 1500; an offset already within range is kept as painted.
    const Case cases[] = {
        {"past the last screenful, the content forgotten", 2000, 2000, true, 1900, 1900, 1700},
        {"the content shrunk under the offset", 2000, 1800, false, 1700, 1700, 1500},
        {"the last screenful", 2000, 2000, false, 1700, 1700, 1700},
        {"within the content", 2000, 2000, false, 300, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Page page;
        page.height = c.height;
        page.bar = true;  // as a caller that knows the content's height
        auto body = [&](ui::Context& ctx) { page.show(ctx); };
        h.settle(body);
        page.height = c.then_height;
        page.reset = c.reset;
        page.set_offset = c.asked;
        h.frame({}, body);
        EXPECT_FLOAT_EQ(page.painted_top, -c.painted);
        // A further frame is asked exactly when the painted offset differs from the one that will
        // be kept, so the correction is drawn without waiting for input.
        EXPECT_EQ(h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()), c.painted != c.kept);
        page.reset = false;
        page.set_offset.reset();
        h.frame({}, body);
        EXPECT_FLOAT_EQ(page.painted_top, -c.kept);
        // Once corrected, the area must stop asking for frames.
        EXPECT_FALSE(h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now())) << "at rest";
    }
}

TEST(ScrollArea, AnimatedScrollMovesWithVelocityThenRests) {
    Harness h;
    Page page;
    auto body = [&](ui::Context& ctx) { page.show(ctx); };
    // With a 0.2 s animation time and 0.05 passed per frame, one frame lands the scroll partway,
    // and the ten frames that follow carry it well past the animation's end.
    h.ctx.set_scroll_animation_time(0.2f);
    h.settle(body);
    ui::scroll_by(h.ctx, PAGE, {0, 600}, true);
    auto out = h.frame({}, body, 0.05);
    EXPECT_GT(h.ctx.scroll_state(PAGE).velocity.y, 0) << "moving";
    EXPECT_TRUE(h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now())) << "frames asked while moving";
    float mid = page.out.offset.y;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 600);
    for (int i = 0; i < 10; ++i) h.frame({}, body, 0.05);
    EXPECT_FLOAT_EQ(page.out.offset.y, 600);
    EXPECT_FLOAT_EQ(h.ctx.scroll_state(PAGE).velocity.y, 0);

    // Without animation the scroll lands at once.
    ui::scroll_by(h.ctx, PAGE, {0, -100}, false);
    // Animated scrolling has come to rest, so a scroll_by without animation moves the offset from
    // 600 to 500 within a single frame.
    h.frame({}, body);
    EXPECT_FLOAT_EQ(page.out.offset.y, 500);
}

}  // namespace
