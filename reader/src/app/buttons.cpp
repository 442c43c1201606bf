/*
 * Paints the app's buttons and formats the page counter. paint_button_frame allocates the
 * rectangle, picks fill and foreground colours from the kind, hover and enabled state, and draws
 * the background. icon_button and labelled_button draw their content in the returned foreground
 * colour, register the button for accessibility, show the tooltip, and report a click only when
 * enabled. toolbar_button_width gives the width labelled_button uses, so callers can measure a row
 * before drawing it.
 */
#include "app/buttons.h"

#include "view/icons.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Pill kinds get corners of half the height. hover_lit kinds change colour on hover and, when
// disabled, only fade their foreground.
bool pill(ButtonKind k) { return k == ButtonKind::PlainPill || k == ButtonKind::SoftAccentPill; }
bool hover_lit(ButtonKind k) { return k == ButtonKind::Plain || k == ButtonKind::Outlined || k == ButtonKind::PlainPill; }

// The id comes from ImGui's id stack, so the same salt under different pushed scopes gives
// different ids.
ui::Id button_id(std::string_view salt) {
    const std::string s(salt);
    return ui::Id(ImGui::GetID(s.c_str()));
}

}  // namespace

gfx::Color32 half_strength(gfx::Color32 c) {
    // Rounds halves up: 255 becomes 128, 1 stays 1 and 0 stays 0. Alpha is halved too, so a
    // disabled button is also more transparent.
    const auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
    return {half(c.r), half(c.g), half(c.b), half(c.a)};
}

ButtonFrame paint_button_frame(ui::Ui& ui, const view::UiPalette& palette, float width, float height, ButtonKind kind,
                               bool enabled, ui::Id id) {
    // A disabled button senses hover only, so it can never report a click.
    auto [rect, response] = ui.allocate_exact_size({width, height}, id,
                                                   enabled ? ui::Sense::clicks() : ui::Sense::hover());
    response.enabled = enabled;
    gfx::Color32 fill = gfx::Color32::TRANSPARENT, fg = palette[view::Tone::Text];
    switch (kind) {
        case ButtonKind::Plain:
        case ButtonKind::PlainPill: break;
        case ButtonKind::Outlined: fill = palette[view::Tone::Surface]; break;
        case ButtonKind::SoftAccent:
        case ButtonKind::SoftAccentPill:
            fill = palette[view::Tone::AccentSoft];
            fg = palette[view::Tone::Accent];
            break;
        case ButtonKind::Accent:
            fill = palette[view::Tone::Accent];
            fg = palette[view::Tone::OnAccent];
            break;
    }
    // Hover lighting replaces the kind's own colours before the disabled state is applied.
    if (enabled && response.hovered && hover_lit(kind)) {
        fill = palette[view::Tone::AccentSoft];
        fg = palette[view::Tone::Accent];
    }
    // Disabled hover_lit kinds keep their fill and only fade the text; the other kinds halve both
    // colours.
    if (!enabled) {
        if (hover_lit(kind)) {
            fg = palette[view::Tone::FaintText];
        } else {
            fill = half_strength(fill);
            fg = half_strength(fg);
        }
    }
    // For a 28-high pill, the radius is floor(28 / 2) = 14; non-pill kinds use 8.
    const float radius = pill(kind) ? std::min(255.0f, std::floor(height / 2)) : 8.0f;
    const ui::Painter painter = ui.painter();
    // Two half circles that meet exactly overlap on their shared edge, which a translucent
    // fill shows as a darker seam: the drawn arcs stop just short of meeting.
    const float drawn = std::min(radius, rect.height() / 2 - 0.5f);
    // For a 28-high pill, drawn is min(14, 13.5) = 13.5.
    painter.rect_filled(rect, gfx::CornerRadius::same(drawn), fill);
    // The outline keeps the full radius; only the fill is shortened.
    if (kind == ButtonKind::Outlined)
        painter.rect_stroke(rect, gfx::CornerRadius::same(radius), {1, palette[view::Tone::Border]}, ui::StrokeKind::Inside);
    if (enabled && response.hovered) ui.ctx().set_cursor_icon(ui::CursorIcon::PointingHand);
    return {response, fg};
}

bool icon_button(ui::Ui& ui, const view::UiPalette& palette, float width, float height, std::uint8_t icon,
                 float icon_size, ButtonKind kind, bool enabled, std::string_view tooltip) {
    const ui::Id id = button_id(tooltip).with(icon);
    const ButtonFrame frame = paint_button_frame(ui, palette, width, height, kind, enabled, id);
    const ui::Pos2 c = ui::center(frame.response.rect);
    // The icon fills a square of side icon_size centred in the button.
    const gfx::Rect square{{c.x - icon_size / 2, c.y - icon_size / 2}, {c.x + icon_size / 2, c.y + icon_size / 2}};
    view::paint_icon(ui.painter(), square, icon, frame.foreground);
    ui.ctx().access().add({id, ui::AccessRole::Button, std::string(tooltip), frame.response.rect, enabled});
    ui::show_hover_text(ui.ctx(), frame.response, tooltip);
    return enabled && frame.response.primary_clicked();
}

float toolbar_button_width(ui::Context& ctx, std::uint8_t icon, float icon_size, std::string_view text, float font_size,
                           float least_width, ButtonKind kind) {
    const bool has_icon = icon != NO_ICON;
    float padding = 12;
    if (kind == ButtonKind::SoftAccentPill) padding = 14;
    // Outlined buttons without an icon get no padding. Example: an icon of 16, text 50 wide and
    // padding 12 give 16 + 6 + 12 + 50 + 12 = 96.
    if (kind == ButtonKind::Outlined && !has_icon) padding = 0;
    const float icon_part = has_icon ? icon_size + 6 : 0;
    const float text_width = view::label_galley(ctx, text, font_size, ui::PLACEHOLDER)->size().x;
    return std::max(least_width, icon_part + padding + text_width + padding);
}

bool labelled_button(ui::Ui& ui, const view::UiPalette& palette, std::uint8_t icon, float icon_size,
                     std::string_view text, float font_size, float height, ButtonKind kind, bool enabled,
                     std::string_view tooltip) {
    const text::GalleyPtr galley = view::label_galley(ui.ctx(), text, font_size, ui::PLACEHOLDER);
    const bool has_icon = icon != NO_ICON;
    const float icon_part = has_icon ? icon_size + 6 : 0;
    // Passing the height as the least width keeps the button at least as wide as it is tall.
    const float width = toolbar_button_width(ui.ctx(), icon, icon_size, text, font_size, height, kind);
    // The id mixes the label text with the icon; the tooltip serves only as hover text here.
    const ui::Id id = button_id(text).with(icon);
    const ButtonFrame frame = paint_button_frame(ui, palette, width, height, kind, enabled, id);
    const gfx::Rect& r = frame.response.rect;
    const ui::Pos2 c = ui::center(r);
    // x0 centres the icon, its 6-pixel gap and the text as one group; the text starts at x0 +
    // icon_part.
    const float x0 = c.x - (galley->size().x + icon_part) / 2;
    const ui::Painter painter = ui.painter();
    if (has_icon)
        view::paint_icon(painter, {{x0, c.y - icon_size / 2}, {x0 + icon_size, c.y + icon_size / 2}}, icon,
                         frame.foreground);
    painter.galley({x0 + icon_part, c.y - galley->size().y / 2}, galley, frame.foreground);
    ui.ctx().access().add({id, ui::AccessRole::Button, std::string(text), r, enabled});
    ui::show_hover_text(ui.ctx(), frame.response, tooltip);
    return enabled && frame.response.primary_clicked();
}

std::string format_count(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes before each digit that starts a group of three counted from the right. For
        // 1234567, spaces go before indices 1 and 4, giving "1 234 567"; 999 gets none.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string page_counter_text(const CommandState& state) {
    // Without pages, both numbers show as a dash. Otherwise the page is shown as current_page plus
    // one, added in 64 bits, and both counts are grouped by format_count.
    if (!state.has_pages()) return "Page — / —";
    // {:.0f} rounds an exact half to even, as the counter wants.
    return fmt::format("Page {} / {} · {:.0f} %", format_count(std::uint64_t{state.current_page} + 1),
                       format_count(state.page_count), state.page_progress);
}

}  // namespace app
