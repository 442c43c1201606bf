// A table container laid out: its width from the columns' measured widths and its width setting,
// whole-pixel column widths, each cell and the caption laid out one nesting level deeper, row
// heights from the cells, and the rectangles of its frame, rules, cell borders and backgrounds.
#pragma once

#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "read/page.h"
#include "text/fonts.h"

#include <cstdint>

namespace layout {

// `table` laid out in `available` pixels (its margins already taken off) at nesting `depth`;
// `outer_width` is the page view's width, which the cells are measured against.
LaidOutTable layout_table(const text::TextContext& ctx, const qr::read::page::Container& table,
                          const PageStyle& style, float available, std::uint64_t depth, float outer_width);

}  // namespace layout
