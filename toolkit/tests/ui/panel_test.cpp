// Panels carve the screen: bars as tall as their content (measured a frame late), a
// left panel of its width, the central panel taking the rest; fills and one-pixel borders.
#include "harness.h"

#include "ui/panel.h"

#include <gtest/gtest.h>
#include <imgui.h>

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
    l.left = panels.left(LEFT, 200, {{}, {1, 2, 3, 255}, {4, 5, 6, 255}}, [](ui::Ui&) {});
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

}  // namespace
