// Where document text ranges (search hits, the selection) lie in one laid-out text: the covered
// glyphs of each row merged into one rectangle per row and range, for the highlights painted
// behind or over them.
#pragma once

#include "gfx/gfx.h"
#include "layout/paragraph_runs.h"
#include "text/galley.h"

#include <cstdint>
#include <span>
#include <vector>

namespace layout {

// Document positions [start, end).
struct TextRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct HighlightRect {
    gfx::Rect rect;
    std::uint64_t range = 0;  // index of the covering range in the list asked for
    friend bool operator==(const HighlightRect&, const HighlightRect&) = default;
};

// The rectangles of `text` covered by `ranges` (sorted, not overlapping), relative to the text's
// origin, row by row. A glyph is covered when a range meets its character's positions; a range
// that starts inside a multi-unit character covers it, one that ends where it begins does not.
std::vector<HighlightRect> range_row_rects(const text::Galley& text, std::span<const GlyphRange> positions,
                                           std::span<const TextRange> ranges);

}  // namespace layout
