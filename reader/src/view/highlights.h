// Search hits and the selection painted over the text they cover: hits as rounded boxes in the hit
// colour (the current hit outlined in the accent colour), the selection as a flat accent tint
// over them. With ClearType text the hits go over the glyphs, so they are paler there.
#pragma once

#include "layout/page_style.h"
#include "layout/paragraph_runs.h"
#include "layout/range_rects.h"
#include "text/galley.h"
#include "ui/painter.h"

#include <optional>
#include <span>

namespace view {

inline constexpr float CURRENT_HIT_OUTLINE = 1.5f;
// Hit strengths: under the text, and over text that cannot show through.
inline constexpr float HITS_UNDER_TEXT = 1.0f;
inline constexpr float HITS_OVER_TEXT = 0.55f;
inline constexpr float SELECTION_STRENGTH = 0.3f;

// What the page view shows of search and selection on an item.
struct Highlights {
    std::span<const layout::TextRange> hits;  // sorted, not overlapping
    std::optional<layout::TextRange> current_hit;
    std::optional<layout::TextRange> selection;  // start < end
};

// Every channel of a premultiplied colour scaled by `s`, rounded to nearest and kept in 0..255.
gfx::Color32 scaled_colour(gfx::Color32 c, float s);

// Fills hit rectangles at `origin`; `hits` is the list their range indices point into.
void paint_highlight(const ui::Painter& painter, gfx::Vec2 origin, std::span<const layout::HighlightRect> rects,
                     std::span<const layout::TextRange> hits, std::optional<layout::TextRange> current_hit,
                     const layout::PageStyle& style, float strength);

// Tints selection rectangles at `origin`.
void paint_tint(const ui::Painter& painter, gfx::Vec2 origin, std::span<const layout::HighlightRect> rects,
                const layout::PageStyle& style);

// The hits and then the selection of one laid-out text whose origin is `origin`.
void paint_range(const ui::Painter& painter, gfx::Pos2 origin, const text::Galley& text,
                 std::span<const layout::GlyphRange> positions, const layout::PageStyle& style,
                 const Highlights& marks, float hit_strength);

}  // namespace view
