/*
 * Works out how far a paragraph's text sits from its box by walking its enclosing blocks outermost
 * first. Vertical margins collapse, with the largest one winning, while no border or padding has
 * yet been met; after one, margins add only their growth over the run they collapse with. Left and
 * right room come from the element's own style alone. collapsed_top_margin then trims the top
 * margin against the previous paragraph's bottom one.
 */
#include "layout/insets.h"

#include "layout/decorations.h"
#include "layout/items.h"
#include "layout/units.h"

#include <algorithm>

namespace layout {

namespace page = qr::read::page;

BlockInsets block_insets(const page::Element& el, std::span<const page::BlockRange> blocks, bool first, bool last,
                         config::TextSize scale) {
    BlockInsets out;
    // Margins collapse until the first border or padding of either edge.
    bool outside = true;
    // The largest margin of the current collapsing run at each edge; a border or padding resets it
    // to 0.
    float mt = 0, mb = 0;
    for (const page::BlockRange& block : blocks) {
        const qr::read::props::BlockStyle& style = *block.style;
        const SideMargins margins = side_margins(style.margins);
        const bool top_edge = top_edge_applies(block, el, first);
        const bool bottom_edge = bottom_edge_applies(block, el, last);

        if (top_edge && margins.top > 0) {
            const float p = px(margins.top, scale);
            // For example, an outer margin of 10, then a border of 1, then inner margins of 6 and
            // 8 give outer_top 10 and top 1 + 6 + 2 = 9.
            if (p > mt) {
                if (outside)
                    out.outer_top = p;
                else
                    out.top += p - mt;
                mt = p;
            }
        }
        if (bottom_edge && margins.bottom > 0) {
            const float p = px(margins.bottom, scale);
            if (p > mb) {
                if (outside)
                    out.outer_bottom = p;
                else
                    out.bottom += p - mb;
                mb = p;
            }
        }
        const auto& top_side = style.borders[0];
        const auto& bottom_side = style.borders[2];
        if (top_edge && takes_room(top_side)) {
            out.top += px(top_side.width, scale);
            outside = false;
            mt = 0;
        }
        if (bottom_edge && takes_room(bottom_side)) {
            out.bottom += px(bottom_side.width, scale);
            outside = false;
            mb = 0;
        }
        const auto& pad = style.padding;
        // Padding on any side, even left or right only, makes each applying edge add a padded
        // amount and ends the collapsing there.
        if (pad.top != 0 || pad.right != 0 || pad.bottom != 0 || pad.left != 0) {
            // Padding on any side takes at least a pixel at an applying edge.
            if (top_edge) {
                out.top += px_at_least_one(pad.top, scale);
                outside = false;
                mt = 0;
            }
            if (bottom_edge) {
                out.bottom += px_at_least_one(pad.bottom, scale);
                outside = false;
                mb = 0;
            }
        }
    }
    // Left and right insets ignore the enclosing blocks.
    const qr::read::props::BlockStyle& own = *el.style;
    const SideMargins margins = side_margins(own.margins);
    out.left = px(margins.left, scale) + px(own.padding.left, scale);
    out.right = px(margins.right, scale) + px(own.padding.right, scale);
    return out;
}

float collapsed_top_margin(const std::vector<page::Element>& elements, std::size_t index, const BlockInsets& insets,
                           std::uint64_t depth, config::TextSize scale) {
    // The whole outer top is kept for the first element, an index past the end, or a container
    // before it.
    if (index == 0 || index > elements.size() || elements[index - 1].is_container()) return insets.outer_top;
    const page::Element& prev = elements[index - 1];
    // The previous paragraph is measured as a last slice, since its bottom is what meets this one.
    const float before = block_insets(prev, slice_blocks(prev, depth), false, true, scale).outer_bottom;
    // For an outer top of 12, a previous bottom of 5 leaves 7 and a bottom of 20 leaves 0.
    return std::max(0.0f, insets.outer_top - before);
}

}  // namespace layout
