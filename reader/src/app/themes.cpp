#include "app/themes.h"

namespace app {

namespace {

constexpr gfx::Color32 grey(std::uint8_t v) { return {v, v, v, 255}; }

ui::WidgetVisuals widget(gfx::Color32 fill, gfx::Color32 weak_fill, gfx::Stroke border, float radius,
                         gfx::Stroke foreground) {
    return {fill, weak_fill, border, gfx::CornerRadius::same(radius), foreground};
}

}  // namespace

ui::Visuals theme_visuals(bool dark) {
    const view::UiPalette& p = view::palette(dark);
    ui::Visuals v = dark ? ui::Visuals::dark() : ui::Visuals::light();
    v.dark_mode = dark;
    v.override_text_color = p[3];
    v.window_fill = p[1];
    v.panel_fill = p[1];
    v.window_stroke = {1, p[6]};
    v.window_rounding = gfx::CornerRadius::same(12);
    v.menu_rounding = gfx::CornerRadius::same(10);
    const ui::Shadow shadow{{0, 12}, 32, 0, {0, 0, 0, 41}};
    v.window_shadow = shadow;
    v.popup_shadow = shadow;
    v.hyperlink_color = p[7];
    v.selection = {p[8], {1, p[7]}};
    v.faint_bg_color = p[0];
    v.extreme_bg_color = p[2];

    const gfx::Stroke none{0, gfx::Color32::TRANSPARENT};
    v.widgets.noninteractive = widget(p[1], dark ? grey(0x1B) : grey(0xF8), {1, p[6]}, 4, {1, p[3]});
    v.widgets.inactive = widget(p[1], gfx::Color32::TRANSPARENT, none, 6, {1, p[3]});
    v.widgets.hovered = widget(p[8], p[8], none, 6, {1, p[7]});
    v.widgets.active = widget(p[8], p[8], {1, dark ? grey(0xFF) : grey(0x00)}, 6, {1, p[7]});
    v.widgets.open = widget(dark ? grey(0x1B) : grey(0xDC), p[8], {1, dark ? grey(0x3C) : grey(0xA0)}, 6, {1, p[7]});
    return v;
}

void apply_theme(ui::Context& ctx, bool dark) {
    // Only the colours change: each slot keeps the rest of its style (its animation time).
    const ui::Visuals visuals = theme_visuals(dark);
    for (const ui::Theme slot : {ui::Theme::Light, ui::Theme::Dark}) {
        ui::Style style = ctx.style_of(slot);
        style.visuals = visuals;
        ctx.set_style_of(slot, std::move(style));
    }
}

std::array<float, 4> clear_color(bool dark) {
    if (!dark) return {1, 1, 1, 1};
    return {27 / 255.0f, 29 / 255.0f, 32 / 255.0f, 1};
}

}  // namespace app
