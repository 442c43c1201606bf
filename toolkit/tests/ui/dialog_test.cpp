// Dialog windows sit where they are anchored, as large as their content, after one frame
// of measuring; the progress bar takes the width it is given and a button's height.
#include "harness.h"

#include "ui/dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace {

using uitest::Harness;

const ui::Id DIALOG = ui::Id::from("dialog");

struct Shown {
    ui::Rect window, content, bar, button;
};

Shown show(ui::Context& ctx, ui::Vec2 offset, const char* title = "Ouverture") {
    Shown s;
    s.window = ui::dialog_window(ctx, DIALOG, {title, offset}, [&](ui::Ui& ui) {
        s.content = ui.allocate_space({200, 30});
        s.bar = ui::progress_bar(ui, 320, 0.5f, "1.0 / 2.0 Mo");
        ImGui::Button("Annuler");
        s.button = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    });
    return s;
}

TEST(DialogWindow, MeasuresOnceThenSitsAtItsAnchorAroundItsContent) {
    Harness h({800, 600});
    Shown s;
    h.frame({}, [&](ui::Context& ctx) { s = show(ctx, {0, -90}); });
    EXPECT_EQ(s.window, ui::Rect::nothing()) << "the first frame only measures";
    EXPECT_TRUE(h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now()));
    h.frame({}, [&](ui::Context& ctx) { s = show(ctx, {0, -90}); });
    ASSERT_TRUE(s.window.is_positive());
    EXPECT_NEAR(ui::center(s.window).x, 400, 0.5);
    EXPECT_NEAR(ui::center(s.window).y, 300 - 90, 0.5);
    // The widest content (the bar) plus the padding on both sides.
    EXPECT_NEAR(s.window.width(), 320 + 2 * (s.bar.min.x - s.window.min.x), 0.5);
    EXPECT_GT(s.bar.min.x, s.window.min.x);
    EXPECT_LT(s.button.max.y, s.window.max.y);
    // The title row comes before the body.
    EXPECT_GT(s.content.min.y, s.window.min.y + ImGui::GetTextLineHeight());
    const auto node = h.ctx.access().find(ui::AccessRole::Window, "Ouverture");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->rect, s.window);

    // Anchored: the window follows the screen's centre and its offset, never the pointer.
    h.resize({1000, 700});
    h.frame({uitest::press(ui::center(s.window), true), uitest::move({10, 10})},
            [&](ui::Context& ctx) { s = show(ctx, {30, 40}); });
    h.frame({uitest::press({10, 10}, false)}, [&](ui::Context& ctx) { s = show(ctx, {30, 40}); });
    EXPECT_NEAR(ui::center(s.window).x, 530, 0.5);
    EXPECT_NEAR(ui::center(s.window).y, 390, 0.5);
}

TEST(DialogWindow, NoTitleRowWithoutATitle) {
    Harness h({800, 600});
    Shown s;
    for (int i = 0; i < 2; ++i) h.frame({}, [&](ui::Context& ctx) { s = show(ctx, {}, ""); });
    EXPECT_NEAR(s.content.min.y - s.window.min.y, s.bar.min.x - s.window.min.x, 0.5) << "padding alone above";
    EXPECT_FALSE(h.ctx.access().find(ui::AccessRole::Window, "").has_value());
}

TEST(ProgressBar, GivenWidthAndAButtonsHeight) {
    Harness h({800, 600});
    Shown s;
    for (int i = 0; i < 2; ++i) h.frame({}, [&](ui::Context& ctx) { s = show(ctx, {}); });
    EXPECT_FLOAT_EQ(s.bar.width(), 320);
    EXPECT_FLOAT_EQ(s.bar.height(), s.button.height());
    EXPECT_TRUE(h.ctx.access().find(ui::AccessRole::Label, "1.0 / 2.0 Mo").has_value());
}

}  // namespace
