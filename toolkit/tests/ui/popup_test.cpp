// Popups opened by id, the narrowed clip, the interaction holding the press.
#include "harness.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

using uitest::Harness;
using uitest::key;
using uitest::press;

const ui::Id MENU = ui::Id::from("menu");

TEST(Popup, ShowsItsContentsOnlyBetweenOpeningAndClosing) {
    Harness h;
    bool open_it = false;
    int drawn = 0;
    bool shown = false;
    // The flag is cleared right after use, so open_popup is called in one frame only.
    auto body = Harness::in_window([&](ui::Context&) {
        if (open_it) ui::open_popup(MENU);
        open_it = false;
        shown = ui::show_popup(MENU, [&] { ++drawn; });
    });
    h.settle(body);
    EXPECT_FALSE(shown);
    EXPECT_EQ(drawn, 0);

    open_it = true;
    h.frame({}, body);
    EXPECT_TRUE(shown);
    h.settle(body);
    EXPECT_TRUE(shown) << "stays open without being opened again";
    // More than one draw shows the contents ran on each of several frames while the popup stayed
    // open.
    EXPECT_GT(drawn, 1);

    // Escape is pressed in one frame and released in the next.
    h.frame({key(ui::Key::Escape, true)}, body);
    h.frame({key(ui::Key::Escape, false)}, body);
    h.settle(body);
    EXPECT_FALSE(shown) << "Escape closes it";
    const int after_close = drawn;
    h.frame({}, body);
    // Once closed, a further frame does not run the contents.
    EXPECT_EQ(drawn, after_close);
}

TEST(Popup, OpeningAsksForTheFrameThatShowsIt) {
    // ImGui measures a window that appears in a hidden frame: without another frame a menu
    // opened by a click would stay unseen until the next input.
    Harness h;
    bool open_it = false;
    auto body = Harness::in_window([&](ui::Context&) {
        if (open_it) ui::open_popup(MENU);
        open_it = false;
        (void)ui::show_popup(MENU, [] { ImGui::TextUnformatted("Renommer"); });
    });
    // True when the context's repaint handle asks for a frame now.
    const auto due = [&] { return h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()); };
    h.settle(body);
    ASSERT_FALSE(due());
    open_it = true;
    h.frame({}, body);
    EXPECT_TRUE(due()) << "the frame that shows the menu";
    h.frame({}, body);
    EXPECT_FALSE(due()) << "shown: no more frames";
}

TEST(Popup, AnotherIdStaysClosed) {
    Harness h;
    bool other = true;
    auto body = Harness::in_window([&](ui::Context&) {
        ui::open_popup(MENU);
        // with("other") derives a different id, so opening MENU leaves that popup closed.
        other = ui::show_popup(MENU.with("other"), [] {});
        (void)ui::show_popup(MENU, [] {});
    });
    h.settle(body);
    EXPECT_FALSE(other);
}

TEST(ClipScope, NarrowsTheClipWhileItLivesThenRestoresIt) {
    Harness h;
    ui::Rect before, inside, after;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui ui(ctx);
        before = ui.clip_rect();
        {
            // The scope narrows the clip when it is constructed, and the previous clip is back
            // once it is destroyed.
            const ui::ClipScope clip({{100, 50}, {300, 120}});
            inside = ui.clip_rect();
        }
        after = ui.clip_rect();
    });
    h.frame({}, body);
    EXPECT_EQ(inside, (ui::Rect{{100, 50}, {300, 120}}));
    EXPECT_EQ(after, before);
}

TEST(Ui, IsActiveWhileTheInteractionHoldsThePress) {
    Harness h;
    const ui::Id area = ui::Id::from("area");
    bool active = false, other_active = false;
    auto body = Harness::in_window([&](ui::Context& ctx) {
        ui::Ui ui(ctx);
        (void)ui.interact({{10, 10}, {200, 200}}, area, ui::Sense::click_and_drag());
        active = ui.is_active(area);
        other_active = ui.is_active(area.with("x"));
    });
    h.settle(body);
    EXPECT_FALSE(active);
    // The pointer moves and presses in the same frame; the active state is read after the frame
    // that follows.
    h.frame({uitest::move({50, 50}), press({50, 50}, true)}, body);
    h.frame({}, body);
    EXPECT_TRUE(active);
    EXPECT_FALSE(other_active);
    // The release frees the press, and the next frame reports the area as inactive again.
    h.frame({press({50, 50}, false)}, body);
    h.frame({}, body);
    EXPECT_FALSE(active);
}

}  // namespace
