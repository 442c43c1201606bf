/*
 * Paints search hits and the selection as boxes over laid-out text. `paint_range` turns the text
 * ranges into per-row rectangles with `layout::range_row_rects`. It then hands them to
 * `paint_highlight` for the hits and `paint_tint` for the selection. Hits are painted first, so
 * the selection tint lies over them.
 */
#include "view/highlights.h"

#include <algorithm>
#include <array>

namespace view {

gfx::Color32 scaled_colour(gfx::Color32 c, float s) {
    const auto scale = [s](std::uint8_t v) {
        // Adding 0.5 before the cast truncates to the nearest value. For example, 101 × 0.55 =
        // 55.55, plus 0.5 gives 56.05, which becomes 56. The clamp keeps scales above 1 from
        // wrapping past 255.
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * s + 0.5f, 0.0f, 255.0f));
    };
    return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

void paint_highlight(const ui::Painter& painter, gfx::Vec2 origin, std::span<const layout::HighlightRect> rects,
                     std::span<const layout::TextRange> hits, std::optional<layout::TextRange> current_hit,
                     const layout::PageStyle& style, float strength) {
    const gfx::Color32 fill = scaled_colour(style.colours[layout::COLOUR_HIT], strength);
    const gfx::Stroke outline{CURRENT_HIT_OUTLINE, style.colours[layout::COLOUR_ACCENT]};
    const gfx::CornerRadius corners = gfx::CornerRadius::same(3);
    // Each box is filled first and then outlined if it is the current hit, so the outline always
    // draws on top of its own fill.
    for (const layout::HighlightRect& h : rects) {
        gfx::Rect r = h.rect.translate(origin);
        // The box is widened by 2 points on the left and right only; its height stays that of the
        // text row.
        r.min.x -= 2;
        r.max.x += 2;
        painter.rect_filled(r, corners, fill);
        // Only the very hit: another one starting at the same place is no current hit.
        if (current_hit && h.range < hits.size() && hits[h.range] == *current_hit)
            painter.rect_stroke(r, corners, outline, ui::StrokeKind::Outside);
    }
}

void paint_tint(const ui::Painter& painter, gfx::Vec2 origin, std::span<const layout::HighlightRect> rects,
                const layout::PageStyle& style) {
    const gfx::Color32 tint = scaled_colour(style.colours[layout::COLOUR_ACCENT], SELECTION_STRENGTH);
    // No corner radius is used, so the selection tint is flat-cornered, unlike the rounded hit
    // boxes.
    for (const layout::HighlightRect& h : rects) painter.rect_filled(h.rect.translate(origin), {}, tint);
}

void paint_range(const ui::Painter& painter, gfx::Pos2 origin, const text::Galley& text,
                 std::span<const layout::GlyphRange> positions, const layout::PageStyle& style,
                 const Highlights& marks, float hit_strength) {
    // When there are no hits, no rectangles are computed at all.
    if (!marks.hits.empty()) {
        paint_highlight(painter, origin.to_vec2(), layout::range_row_rects(text, positions, marks.hits), marks.hits,
                        marks.current_hit, style, hit_strength);
    }
    if (marks.selection) {
        // `range_row_rects` takes a span of ranges, so the single selection is wrapped in a
        // one-element array.
        const std::array<layout::TextRange, 1> one{*marks.selection};
        paint_tint(painter, origin.to_vec2(), layout::range_row_rects(text, positions, one), style);
    }
}

}  // namespace view
