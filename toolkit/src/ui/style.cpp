/*
 * Builds the toolkit's two standard looks as plain values and writes a chosen Style into ImGui.
 * light() and dark() fill the Visuals from greys and fixed colours, and text colours derive from
 * the widget states. apply_to_imgui starts from ImGui's own light or dark preset, so slots the
 * Visuals do not cover match in darkness. It then overwrites the covered slots, converting
 * premultiplied colours to ImGui's straight alpha. The whole ImGui style is replaced in one
 * assignment, so every ImGui style value not set here returns to that of a freshly built
 * ImGuiStyle with the preset applied.
 */
#include "ui/style.h"

#include <imgui.h>

#include <cmath>

namespace ui {

namespace {

constexpr Color32 gray(std::uint8_t v) { return {v, v, v, 255}; }

// Both fills get the same colour, so check-box bodies and buttons look alike in each state.
WidgetVisuals widget(Color32 fill, Stroke border, float radius, Stroke fg) {
    return {fill, fill, border, CornerRadius::same(radius), fg};
}

// ImGui keeps straight alpha; ours is premultiplied.
ImVec4 im(Color32 c) {
    // Fully transparent maps to all zeros, which also keeps the division by alpha below from
    // dividing by zero.
    if (c.a == 0) return ImVec4(0, 0, 0, 0);
    const float a = c.a / 255.0f;
    // Undoes premultiplication by dividing each channel by alpha, capped at 1 for channels above
    // alpha; e.g. (64, 0, 0, 128) gives red about 0.5 at alpha about 0.5.
    return ImVec4(std::min(1.0f, c.r / 255.0f / a), std::min(1.0f, c.g / 255.0f / a), std::min(1.0f, c.b / 255.0f / a),
                  a);
}

// A linear blend per channel, alpha included, rounded to the nearest byte; t of 0 gives a, 1 gives
// b, and 200 with 100 at 0.5 gives 150.
Color32 mix(Color32 a, Color32 b, float t) {
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (float(y) - float(x)) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

}  // namespace

Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    v.widgets.noninteractive = widget(gray(248), {1, gray(190)}, 2, {1, gray(80)});
    // The inactive border has width 0, so buttons at rest have no border.
    v.widgets.inactive = widget(gray(230), {0, {}}, 2, {1, gray(60)});
    v.widgets.hovered = widget(gray(220), {1, gray(105)}, 3, {1.5f, BLACK});
    v.widgets.active = widget(gray(165), {1, BLACK}, 2, {2, BLACK});
    v.widgets.open = widget(gray(220), {1, gray(160)}, 2, {1, BLACK});
    v.selection = {{144, 209, 255, 255}, {1, {0, 83, 125, 255}}};
    v.hyperlink_color = {0, 155, 255, 255};
    v.faint_bg_color = gray(245);
    v.extreme_bg_color = gray(255);
    v.code_bg_color = gray(230);
    v.warn_fg_color = {255, 100, 0, 255};
    v.error_fg_color = {255, 0, 0, 255};
    v.window_fill = gray(248);
    v.panel_fill = gray(248);
    v.window_stroke = {1, gray(190)};
    v.window_rounding = CornerRadius::same(6);
    v.menu_rounding = CornerRadius::same(6);
    // Shadows share their geometry with dark(); only the colour's alpha differs.
    v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 25}};
    v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 25}};
    return v;
}

Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    v.widgets.noninteractive = widget(gray(27), {1, gray(60)}, 2, {1, gray(140)});
    v.widgets.inactive = widget(gray(60), {0, {}}, 2, {1, gray(180)});
    v.widgets.hovered = widget(gray(70), {1, gray(150)}, 3, {1.5f, gray(240)});
    v.widgets.active = widget(gray(55), {1, WHITE}, 2, {2, WHITE});
    v.widgets.open = widget(gray(27), {1, gray(60)}, 2, {1, gray(210)});
    v.selection = {{0, 92, 128, 255}, {1, {192, 222, 255, 255}}};
    v.hyperlink_color = {90, 170, 255, 255};
    v.faint_bg_color = gray(5);
    v.extreme_bg_color = gray(10);
    v.code_bg_color = gray(64);
    v.warn_fg_color = {255, 143, 0, 255};
    v.error_fg_color = {255, 0, 0, 255};
    v.window_fill = gray(27);
    v.panel_fill = gray(27);
    v.window_stroke = {1, gray(60)};
    v.window_rounding = CornerRadius::same(6);
    v.menu_rounding = CornerRadius::same(6);
    v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 96}};
    v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 96}};
    return v;
}

// An override wins; otherwise body text takes the non-interactive foreground, so changing that
// stroke also changes text.
Color32 Visuals::text_color() const { return override_text_color.value_or(widgets.noninteractive.fg_stroke.color); }

// Blends halfway in each channel, alpha included; e.g. light text grey 80 on panel 248 gives 164.
Color32 Visuals::weak_text_color() const { return mix(text_color(), panel_fill, 0.5f); }

void apply_to_imgui(const Style& style) {
    const Visuals& v = style.visuals;
    ImGuiStyle s;
    // The preset supplies every ImGui colour that the lines below leave untouched.
    if (v.dark_mode) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = im(v.text_color());
    c[ImGuiCol_TextDisabled] = im(v.weak_text_color());
    c[ImGuiCol_WindowBg] = im(v.window_fill);
    c[ImGuiCol_PopupBg] = im(v.window_fill);
    c[ImGuiCol_MenuBarBg] = im(v.panel_fill);
    c[ImGuiCol_Border] = im(v.window_stroke.color);
    c[ImGuiCol_Separator] = im(v.window_stroke.color);
    c[ImGuiCol_FrameBg] = im(v.widgets.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = im(v.widgets.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = im(v.widgets.active.bg_fill);
    // Buttons use the weak fill and frames the strong one; in both standard looks these are equal.
    c[ImGuiCol_Button] = im(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = im(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = im(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Header] = im(v.selection.bg_fill);
    // Hovered and pressed headers follow the buttons, while a selected header uses the selection
    // fill.
    c[ImGuiCol_HeaderHovered] = im(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = im(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_CheckMark] = im(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = im(v.selection.bg_fill);
    c[ImGuiCol_NavHighlight] = im(v.selection.stroke.color);
    c[ImGuiCol_TableRowBgAlt] = im(v.faint_bg_color);
    c[ImGuiCol_ScrollbarBg] = im(v.extreme_bg_color);
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    // ImGui takes a single radius, so only the north-west corner of each CornerRadius is used.
    s.WindowRounding = v.window_rounding.nw;
    s.PopupRounding = v.menu_rounding.nw;
    // Child windows stay square; the scroll area draws its content inside one.
    s.ChildRounding = 0;
    s.FrameRounding = v.widgets.inactive.rounding.nw;
    s.GrabRounding = v.widgets.noninteractive.rounding.nw;
    // Nothing links the two styles afterwards, so this must be called again after the style
    // changes.
    ImGui::GetStyle() = s;
}

}  // namespace ui
