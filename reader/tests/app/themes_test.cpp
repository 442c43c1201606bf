// The two themes: their palettes, the toolkit style they install in both slots, and
// the window's clear colour.
#include "app/themes.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>

namespace {

// Formats a colour as uppercase RRGGBB and appends "~" when alpha is not 255, so a colour that is
// not opaque stands out in the expected strings. Seven characters and the terminator fit in the
// buffer.
std::string hex(gfx::Color32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%s", c.r, c.g, c.b, c.a == 255 ? "" : "~");
    return buf;
}

// Each colour is followed by a space, hence the trailing space in the expected strings.
std::string all(const view::UiPalette& p) {
    std::string s;
    for (const gfx::Color32& c : p.colours) s += hex(c) + " ";
    return s;
}

TEST(Themes, PalettesHoldTheElevenOpaqueColoursOfEachTheme) {
    EXPECT_EQ(all(view::LIGHT_PALETTE),
              "F4F3EF FFFFFF FFFFFF 1C1C1A 5C5B57 A8A69F E2E0DA 0E6B5C E2F0EC FCE3A0 FFFFFF ");
    EXPECT_EQ(all(view::DARK_PALETTE),
              "141517 1B1D20 1F2124 E8E6E1 A9A7A1 6B6A66 2E3136 5CC9B2 1D3631 6B5512 0B1F1B ");
    // The palettes are compared by address: palette() returns the constants themselves.
    EXPECT_EQ(&view::palette(false), &view::LIGHT_PALETTE);
    EXPECT_EQ(&view::palette(true), &view::DARK_PALETTE);
}

TEST(Themes, ClearColourFollowsTheTheme) {
    // The light theme clears to opaque white.
    EXPECT_EQ(app::clear_color(false), (std::array<float, 4>{1, 1, 1, 1}));
    // The dark theme clears to 1B1D20, a colour also found in the dark palette, scaled into 0..1.
    EXPECT_EQ(app::clear_color(true), (std::array<float, 4>{27 / 255.0f, 29 / 255.0f, 32 / 255.0f, 1}));
}

// The visuals of one theme, by the rows the window relies on.
TEST(Themes, VisualsTakeTheirColoursFromThePalette) {
    // Both themes run through the same checks, and the palette is picked by the same flag as the
    // visuals.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const view::UiPalette& p = view::palette(dark);
        const ui::Visuals v = app::theme_visuals(dark);
        EXPECT_EQ(v.dark_mode, dark);
        EXPECT_EQ(v.text_color(), p[view::Tone::Text]);
        EXPECT_EQ(v.window_fill, p[view::Tone::Surface]);
        EXPECT_EQ(v.panel_fill, p[view::Tone::Surface]);
        EXPECT_EQ(v.window_stroke, (gfx::Stroke{1, p[view::Tone::Border]}));
        EXPECT_EQ(v.window_rounding, gfx::CornerRadius::same(12));
        EXPECT_EQ(v.menu_rounding, gfx::CornerRadius::same(10));
        EXPECT_EQ(v.window_shadow, (ui::Shadow{{0, 12}, 32, 0, {0, 0, 0, 41}}));
        EXPECT_EQ(v.popup_shadow, v.window_shadow);
        EXPECT_EQ(v.hyperlink_color, p[view::Tone::Accent]);
        EXPECT_EQ(v.selection.bg_fill, p[view::Tone::AccentSoft]);
        EXPECT_EQ(v.selection.stroke, (gfx::Stroke{1, p[view::Tone::Accent]}));
        EXPECT_EQ(v.faint_bg_color, p[view::Tone::Background]);
        EXPECT_EQ(v.extreme_bg_color, p[view::Tone::Inset]);
        // At rest a button has no background; hovered and pressed it takes the soft accent.
        EXPECT_TRUE(v.widgets.inactive.weak_bg_fill.is_transparent());
        EXPECT_EQ(v.widgets.inactive.bg_stroke.width, 0);
        EXPECT_EQ(v.widgets.hovered.weak_bg_fill, p[view::Tone::AccentSoft]);
        EXPECT_EQ(v.widgets.active.weak_bg_fill, p[view::Tone::AccentSoft]);
        EXPECT_EQ(v.widgets.hovered.fg_stroke, (gfx::Stroke{1, p[view::Tone::Accent]}));
        // The rows from here on are fixed per theme and are not taken from the palette.
        EXPECT_EQ(v.widgets.active.bg_stroke.color, dark ? gfx::Color32::WHITE : gfx::Color32::BLACK);
        EXPECT_EQ(hex(v.widgets.noninteractive.weak_bg_fill), dark ? "1B1B1B" : "F8F8F8");
        EXPECT_EQ(hex(v.widgets.open.bg_stroke.color), dark ? "3C3C3C" : "A0A0A0");
        EXPECT_EQ(hex(v.widgets.open.bg_fill), dark ? "1B1B1B" : "DCDCDC");
        EXPECT_EQ(v.widgets.noninteractive.rounding, gfx::CornerRadius::same(4));
        EXPECT_EQ(v.widgets.open.rounding, gfx::CornerRadius::same(6));
    }
}

// ImGui's style as the next frame sees it.
ImGuiStyle imgui_style(ui::Context& ctx) {
    // The style is read between ensure_imgui_frame and end_frame, which is the state ImGui is in
    // for a frame drawn by the context.
    ctx.begin_frame({});
    ctx.ensure_imgui_frame();
    ImGuiStyle s = ImGui::GetStyle();
    ctx.end_frame();
    return s;
}

bool same(const ImGuiStyle& a, const ImGuiStyle& b) {
    // Compares the colour table bytewise and four sizes, not the whole struct.
    return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0 && a.WindowRounding == b.WindowRounding &&
           a.PopupRounding == b.PopupRounding && a.FrameRounding == b.FrameRounding &&
           a.WindowBorderSize == b.WindowBorderSize;
}

TEST(Themes, ApplyWritesBothSlotsAndSwitchingTwiceRestoresTheFirstStyle) {
    ui::Context ctx;
    app::apply_theme(ctx, false);
    const ui::Style light = ctx.style();
    const ImGuiStyle light_imgui = imgui_style(ctx);
    // Whatever the desktop's theme, the reader's is in force.
    EXPECT_EQ(ctx.style_of(ui::Theme::Light), ctx.style_of(ui::Theme::Dark));
    EXPECT_EQ(light.visuals, app::theme_visuals(false));

    app::apply_theme(ctx, true);
    EXPECT_EQ(ctx.style_of(ui::Theme::Light), ctx.style_of(ui::Theme::Dark));
    EXPECT_EQ(ctx.style().visuals, app::theme_visuals(true));
    const ImGuiStyle dark_imgui = imgui_style(ctx);
    // The two themes must give ImGui different styles, not just different ui::Styles.
    EXPECT_FALSE(same(light_imgui, dark_imgui));
    const ImVec4 text = dark_imgui.Colors[ImGuiCol_Text];
    // ImGui's text colour in the dark theme is E8E6E1 from the dark palette, divided by 255 per
    // channel.
    EXPECT_EQ(text.x, 0xE8 / 255.0f);
    EXPECT_EQ(text.y, 0xE6 / 255.0f);
    EXPECT_EQ(text.z, 0xE1 / 255.0f);

    app::apply_theme(ctx, false);
    // Going dark and back restores the first light style exactly, in both ui::Style and ImGui's
    // copy.
    EXPECT_EQ(ctx.style(), light);
    EXPECT_TRUE(same(imgui_style(ctx), light_imgui));
}

TEST(Themes, ApplyKeepsEachSlotsAnimationTime) {
    ui::Context ctx;
    // animation_time is set to 0 in both slots before apply_theme. The theme must keep it rather
    // than write its own value.
    for (const ui::Theme slot : {ui::Theme::Light, ui::Theme::Dark}) {
        ui::Style s = ctx.style_of(slot);
        s.animation_time = 0;
        ctx.set_style_of(slot, s);
    }
    app::apply_theme(ctx, true);
    EXPECT_EQ(ctx.style_of(ui::Theme::Light).animation_time, 0);
    EXPECT_EQ(ctx.style_of(ui::Theme::Dark).animation_time, 0);
}

}  // namespace
