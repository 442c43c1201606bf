// A context's two styles: the one of the system theme is in force and reaches ImGui at
// the next frame start; setting both slots makes the system theme irrelevant.
#include "harness.h"

#include "ui/style.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

TEST(Style, TheStyleInForceReachesImGuiAtTheNextFrame) {
    uitest::Harness h;
    EXPECT_EQ(h.ctx.system_theme(), ui::Theme::Light);
    EXPECT_EQ(h.ctx.style(), ui::Style::light());

    ui::Style s = ui::Style::dark();
    s.visuals.override_text_color = gfx::Color32{10, 20, 30, 255};
    s.visuals.window_rounding = gfx::CornerRadius::same(12);
    s.visuals.widgets.hovered.weak_bg_fill = {40, 50, 60, 255};
    // A slot that is not in force changes nothing ImGui draws with.
    h.ctx.set_style_of(ui::Theme::Dark, s);
    h.frame({}, [](ui::Context& ctx) { ctx.ensure_imgui_frame(); });
    EXPECT_NE(ImGui::GetStyle().WindowRounding, 12);

    h.ctx.set_styles(s);
    EXPECT_EQ(h.ctx.style_of(ui::Theme::Light), s);
    EXPECT_EQ(h.ctx.style_of(ui::Theme::Dark), s);
    h.frame({}, [](ui::Context& ctx) { ctx.ensure_imgui_frame(); });
    const ImGuiStyle& im = ImGui::GetStyle();
    EXPECT_EQ(im.WindowRounding, 12);
    EXPECT_EQ(im.Colors[ImGuiCol_Text].x, 10 / 255.0f);
    EXPECT_EQ(im.Colors[ImGuiCol_ButtonHovered].z, 60 / 255.0f);
    // Buttons at rest have no background.
    EXPECT_EQ(im.Colors[ImGuiCol_Button].w, ui::Style::dark().visuals.widgets.inactive.weak_bg_fill.a / 255.0f);
}

TEST(Style, WeakTextIsHalfwayToThePanel) {
    ui::Visuals v = ui::Visuals::light();
    v.override_text_color = gfx::Color32{0, 0, 0, 255};
    v.panel_fill = {200, 100, 50, 255};
    EXPECT_EQ(v.weak_text_color(), (gfx::Color32{100, 50, 25, 255}));
}

TEST(Context, CommandsSentBetweenFramesGoOutWithTheNext) {
    uitest::Harness h;
    h.ctx.send_viewport_cmd(ui::vc::Maximized{true});
    ui::FrameOutput out = h.frame({}, [](ui::Context&) {});
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ui::vc::Maximized>(out.commands.front()));
    EXPECT_TRUE(h.frame({}, [](ui::Context&) {}).commands.empty());
}

}  // namespace
