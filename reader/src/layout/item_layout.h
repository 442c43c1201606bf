// One view item laid out at a width: a paragraph slice with its margins, borders, backgrounds,
// list marker, underlines and link areas, or a horizontal rule; a table placed in its room by its
// alignment, or a label where tables nest too deep. And element lists stacked one under the other,
// as table cells, captions and printed pages lay them out.
#pragma once

#include "layout/items.h"
#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "read/page.h"
#include "text/fonts.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace layout {

// `item` of `elements` laid out at `width` pixels; `depth` is the table nesting (0 on the page) and
// `outer_width` the page view's width, handed on to nested layouts. An item that names no element
// of its kind is the empty item, of height 0. Pure: reads only the font registries.
LaidOutItem layout_item(const text::TextContext& ctx, const std::vector<qr::read::page::Element>& elements,
                        const ViewItem& item, const PageStyle& style, float width, std::uint64_t depth,
                        float outer_width);

// Every view item of `elements`, each placed at the sum of the heights before it.
StackedItems layout_elements(const text::TextContext& ctx, const std::vector<qr::read::page::Element>& elements,
                             const PageStyle& style, float width, std::uint64_t depth, float outer_width);
// The same, each item handed to `laid` before the next one is laid out: what the caller drops
// from an item there is never held for the whole list at once.
StackedItems layout_elements(const text::TextContext& ctx, const std::vector<qr::read::page::Element>& elements,
                             const PageStyle& style, float width, std::uint64_t depth, float outer_width,
                             const std::function<void(LaidOutItem&)>& laid);

}  // namespace layout
