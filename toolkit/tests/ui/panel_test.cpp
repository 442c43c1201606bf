// Panels carve the screen: bars as tall as their content (measured a frame late), a
// left panel of its width, the central panel taking the rest; fills and one-pixel borders.
#include "harness.h"

#include "ui/panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

namespace {

using uitest::Harness;

const ui::Id TOP = ui::Id::from("top"), BOTTOM = ui::Id::from("bottom"), LEFT = ui::Id::from("left"),
             MIDDLE = ui::Id::from("middle");

struct Layout {
    ui::Rect top, bottom, left, central, body_max;
    ui::Pos2 second_line;  // where the top panel's second line began
};

Layout show(ui::Context& ctx) {
    Layout l;
    ui::PanelLayout panels(ctx);
    const ui::PanelFrame bar{{16, 16, 8, 8}, {255, 255, 255, 255}, {226, 224, 218, 255}};
    l.top = panels.top(TOP, bar, [&](ui::Ui& ui) {
        ui.allocate_space({100, 20});
        const ImVec2 at = ImGui::GetCursorScreenPos();
        l.second_line = {at.x, at.y};
        ui.allocate_space({100, 10});
    });
    l.bottom = panels.bottom(BOTTOM, bar, [&](ui::Ui& ui) { ui.allocate_space({50, 14}); });
    l.left = panels.left(LEFT, 200, {200, 300}, {{}, {1, 2, 3, 255}, {4, 5, 6, 255}}, [](ui::Ui&) {});
    l.central = panels.central(MIDDLE, {{}, {244, 243, 239, 255}, {}}, [&](ui::Ui& ui) { l.body_max = ui.max_rect(); });
    return l;
}

TEST(Panels, CarveTheScreenInTheOrderShown) {
    Harness h({800, 600});
    Layout l;
    // The bars know their content's height from the frame before; the first frame asks for another.
    h.frame({}, [&](ui::Context& ctx) { l = show(ctx); });
    EXPECT_TRUE(h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()));
    h.frame({}, [&](ui::Context& ctx) { l = show(ctx); });
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_EQ(l.top, (ui::Rect{{0, 0}, {800, 8 + 20 + spacing + 10 + 8}}));
    EXPECT_EQ(l.bottom, (ui::Rect{{0, 600 - 30}, {800, 600}}));
    EXPECT_EQ(l.left, (ui::Rect{{0, l.top.max.y}, {200, 570}}));
    EXPECT_EQ(l.central, (ui::Rect{{200, l.top.max.y}, {800, 570}}));
    EXPECT_EQ(l.body_max, l.central);
    // Every line of a panel starts at its left margin.
    EXPECT_EQ(l.second_line.x, 16);
}

// The draw lists hold each panel's fill over its rectangle and its border on the inner edge.
TEST(Panels, FillAndBorderOnTheEdgeFacingTheRest) {
    Harness h({800, 600});
    h.native_ppp = 2;
    Layout l;
    for (int i = 0; i < 2; ++i) h.frame({}, [&](ui::Context& ctx) { l = show(ctx); });
    h.frame({}, [&](ui::Context& ctx) { l = show(ctx); });
    ImDrawData* data = ImGui::GetDrawData();
    bool top_border = false, left_border = false;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawVert& v : list->VtxBuffer) {
            // Half a point is one device pixel at this scale.
            if (v.col == IM_COL32(226, 224, 218, 255) && v.pos.y >= l.top.max.y - 0.5f && v.pos.y <= l.top.max.y)
                top_border = true;
            if (v.col == IM_COL32(4, 5, 6, 255) && v.pos.x >= 199.5f && v.pos.x <= 200) left_border = true;
        }
    }
    EXPECT_TRUE(top_border);
    EXPECT_TRUE(left_border);
}

// The left panel's width: the caller's until dragged, then the dragged one; always in range.
TEST(Panels, LeftPanelDraggedByItsEdgeWithinItsRange) {
    Harness h({800, 600});
    ui::WidthRange range{200, 400};
    float start = 280;
    ui::Rect left, central;
    const auto body = [&](ui::Context& ctx) {
        ui::PanelLayout panels(ctx);
        left = panels.left(LEFT, start, range, {{}, {1, 2, 3, 255}, {4, 5, 6, 255}}, [](ui::Ui&) {});
        // The central panel, shown after the left one, must not take the handle's right half.
        central = panels.central(MIDDLE, {{}, {244, 243, 239, 255}, {}}, [](ui::Ui& ui) {
            ui.interact(ui.max_rect(), ui::Id::from("page"), ui::Sense::click_and_drag());
        });
    };
    h.settle(body);
    EXPECT_EQ(left.width(), 280);
    EXPECT_EQ(central.min.x, 280);
    EXPECT_FALSE(h.ctx.panel_width(LEFT));

    // Grabbed 2 points right of the edge (over the central panel), dragged to x = 330.
    h.frame({uitest::move({282, 300})}, body);
    h.frame({uitest::press({282, 300}, true)}, body);
    h.frame({uitest::move({310, 300})}, body);
    h.frame({uitest::move({330, 300})}, body);
    h.frame({uitest::press({330, 300}, false)}, body);
    h.settle(body);
    EXPECT_EQ(left.width(), 330);
    EXPECT_EQ(central.min.x, 330);
    EXPECT_EQ(h.ctx.panel_width(LEFT), 330);
    // Once dragged, the caller's width no longer counts.
    start = 250;
    h.settle(body);
    EXPECT_EQ(left.width(), 330);

    // Dragged far past either end, it stops at the range.
    struct Case { float to, width; };
    for (const Case c : {Case{700, 400}, Case{20, 200}}) {
        const float edge = left.max.x;
        h.frame({uitest::move({edge - 1, 300})}, body);
        h.frame({uitest::press({edge - 1, 300}, true)}, body);
        h.frame({uitest::move({(edge + c.to) / 2, 300})}, body);
        h.frame({uitest::move({c.to, 300})}, body);
        h.frame({uitest::press({c.to, 300}, false)}, body);
        h.settle(body);
        EXPECT_EQ(left.width(), c.width) << c.to;
    }

    // A narrower range holds the remembered width in it; the width set by the caller is taken.
    range = {200, 260};
    h.settle(body);
    EXPECT_EQ(left.width(), 200);
    h.ctx.set_panel_width(LEFT, 240);
    h.settle(body);
    EXPECT_EQ(left.width(), 240);
    range = {200, 220};
    h.settle(body);
    EXPECT_EQ(left.width(), 220);
}

// Away from the edge, a press in the panel or the central panel resizes nothing.
TEST(Panels, PressesAwayFromTheEdgeLeaveTheWidth) {
    Harness h({800, 600});
    ui::Rect left;
    const auto body = [&](ui::Context& ctx) {
        ui::PanelLayout panels(ctx);
        left = panels.left(LEFT, 280, {200, 400}, {{}, {1, 2, 3, 255}, {4, 5, 6, 255}}, [](ui::Ui&) {});
        panels.central(MIDDLE, {{}, {244, 243, 239, 255}, {}}, [](ui::Ui&) {});
    };
    h.settle(body);
    for (const float x : {270.0f, 290.0f}) {
        h.frame({uitest::move({x, 300})}, body);
        h.frame({uitest::press({x, 300}, true)}, body);
        h.frame({uitest::move({x + 50, 300})}, body);
        h.frame({uitest::press({x + 50, 300}, false)}, body);
        h.settle(body);
        EXPECT_EQ(left.width(), 280) << x;
    }
    EXPECT_FALSE(h.ctx.panel_width(LEFT));
}

// A field of the top bar asks for the keyboard in the frame other panels come back (as
// full-screen reading ends): their windows take no focus from it.
TEST(Panels, PanelsThatAppearLeaveTheKeyboardToTheFieldThatAskedForIt) {
    struct Case {
        const char* what;
        bool bottom, left;
    };
    const Case cases[] = {{"a bottom bar", true, false}, {"a left panel and its edge", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h({800, 600});
        bool shown = false, ask = false;
        std::string text;
        const auto body = [&](ui::Context& ctx) {
            ui::PanelLayout panels(ctx);
            panels.top(TOP, {}, [&](ui::Ui&) {
                if (ask) ImGui::SetKeyboardFocusHere();
                ask = false;
                ImGui::InputText("##field", &text);
            });
            if (shown && c.bottom) panels.bottom(BOTTOM, {}, [](ui::Ui& ui) { ui.allocate_space({50, 14}); });
            if (shown && c.left) panels.left(LEFT, 200, {200, 300}, {}, [](ui::Ui&) {});
            panels.central(MIDDLE, {}, [](ui::Ui&) {});
        };
        h.settle(body);
        shown = ask = true;
        h.settle(body);
        EXPECT_TRUE(h.ctx.wants_keyboard_input());
    }
}

}  // namespace
