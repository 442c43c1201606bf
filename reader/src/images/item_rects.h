// The rectangles of a whole laid-out item tree in screen points: its link areas, which the page
// view makes live, and the highlights of text ranges, painted once over a table and its cells.
// Inside a table cell both are cut to the cell's content, so nothing reaches into its neighbours.
#pragma once

#include "gfx/gfx.h"
#include "layout/laid_out.h"
#include "layout/link_area.h"
#include "layout/range_rects.h"

#include <span>
#include <vector>

namespace images {

// A link area in screen points.
using LinkRect = layout::LinkArea;

// Appends the link areas of `item`, placed at `position`, and of every item of its table.
void collect_link_rects(gfx::Pos2 position, const layout::LaidOutItem& item, std::vector<LinkRect>& out);

// Appends the rectangles of `item`'s text and of every text of its table covered by `ranges`
// (sorted, not overlapping).
void range_rects(gfx::Pos2 position, const layout::LaidOutItem& item, std::span<const layout::TextRange> ranges,
                 std::vector<layout::HighlightRect>& out);

}  // namespace images
