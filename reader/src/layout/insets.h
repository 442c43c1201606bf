// How far a paragraph's text is pushed in from its box: the margins of its enclosing blocks,
// collapsed while no border or padding separates them, then their borders and padding, and the
// paragraph's own left and right room.
#pragma once

#include "config/text_size.h"
#include "read/page.h"

#include <cstdint>
#include <span>
#include <vector>

namespace layout {

// Pixels. The outer values are the collapsed margins outside every border and padding; top and
// bottom hold everything inside them.
struct BlockInsets {
    float outer_top = 0, outer_bottom = 0;
    float top = 0, bottom = 0;
    float left = 0, right = 0;
    friend bool operator==(const BlockInsets&, const BlockInsets&) = default;
};

// The insets of a paragraph inside `blocks` (outermost first). `first`: the box begins with this
// element, so the top edges of blocks starting where it starts apply; `last` likewise at the bottom.
BlockInsets block_insets(const qr::read::page::Element& el, std::span<const qr::read::page::BlockRange> blocks,
                         bool first, bool last, config::TextSize scale);

// The top margin a first slice of element `index` keeps after margin collapsing: its outer top
// less the outer bottom of the paragraph before it (a table before it takes none).
float collapsed_top_margin(const std::vector<qr::read::page::Element>& elements, std::size_t index,
                           const BlockInsets& insets, std::uint64_t depth, config::TextSize scale);

}  // namespace layout
