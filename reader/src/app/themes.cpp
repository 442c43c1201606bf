/*
 * Builds the reader's toolkit style from its palette for either theme, installs it in both of the
 * toolkit's style slots, and gives the colour the window is cleared with. theme_visuals starts
 * from the toolkit's own light or dark visuals and overwrites their colours, strokes, radii and
 * shadows. apply_theme copies that one result into each slot. clear_color stands apart from the
 * other two and uses no palette.
 */
#include "app/themes.h"

namespace app {

namespace {

// An opaque grey: the same value in red, green and blue, with alpha 255.
constexpr gfx::Color32 grey(std::uint8_t v) { return {v, v, v, 255}; }

// Packs one widget state's fill, weak fill, border, uniform corner radius and foreground stroke in
// the order ui::WidgetVisuals takes them.
ui::WidgetVisuals widget(gfx::Color32 fill, gfx::Color32 weak_fill, gfx::Stroke border, float radius,
                         gfx::Stroke foreground) {
    return {fill, weak_fill, border, gfx::CornerRadius::same(radius), foreground};
}

}  // namespace

ui::Visuals theme_visuals(bool dark) {
    const view::UiPalette& p = view::palette(dark);
    // Starting from the toolkit's defaults for the mode keeps each field not set below at the
    // toolkit's own value.
    ui::Visuals v = dark ? ui::Visuals::dark() : ui::Visuals::light();
    v.dark_mode = dark;
    v.override_text_color = p[view::Tone::Text];
    v.window_fill = p[view::Tone::Surface];
    v.panel_fill = p[view::Tone::Surface];
    v.window_stroke = {1, p[view::Tone::Border]};
    v.window_rounding = gfx::CornerRadius::same(12);
    v.menu_rounding = gfx::CornerRadius::same(10);
    const ui::Shadow shadow{{0, 12}, 32, 0, {0, 0, 0, 41}};
    // One shadow value serves both windows and popups, so the two look alike.
    v.window_shadow = shadow;
    v.popup_shadow = shadow;
    v.hyperlink_color = p[view::Tone::Accent];
    v.selection = {p[view::Tone::AccentSoft], {1, p[view::Tone::Accent]}};
    v.faint_bg_color = p[view::Tone::Background];
    v.extreme_bg_color = p[view::Tone::Inset];

    // A zero-width transparent stroke, so inactive and hovered widgets draw no border.
    const gfx::Stroke none{0, gfx::Color32::TRANSPARENT};
    // Non-interactive widgets are the only state with a 4-point radius; every other state uses 6.
    v.widgets.noninteractive = widget(p[view::Tone::Surface], dark ? grey(0x1B) : grey(0xF8), {1, p[view::Tone::Border]}, 4, {1, p[view::Tone::Text]});
    v.widgets.inactive = widget(p[view::Tone::Surface], gfx::Color32::TRANSPARENT, none, 6, {1, p[view::Tone::Text]});
    v.widgets.hovered = widget(p[view::Tone::AccentSoft], p[view::Tone::AccentSoft], none, 6, {1, p[view::Tone::Accent]});
    // Only the pressed state gets a full-contrast border: white in the dark theme, black in the
    // light one.
    v.widgets.active = widget(p[view::Tone::AccentSoft], p[view::Tone::AccentSoft], {1, dark ? grey(0xFF) : grey(0x00)}, 6, {1, p[view::Tone::Accent]});
    v.widgets.open = widget(dark ? grey(0x1B) : grey(0xDC), p[view::Tone::AccentSoft], {1, dark ? grey(0x3C) : grey(0xA0)}, 6, {1, p[view::Tone::Accent]});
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
    // In the dark theme each 8-bit channel is divided by 255; for example, 27 becomes about 0.106.
    if (!dark) return {1, 1, 1, 1};
    return {27 / 255.0f, 29 / 255.0f, 32 / 255.0f, 1};
}

}  // namespace app
