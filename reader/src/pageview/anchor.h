// Scroll anchors: a place of the page (pixel offset, text offset, fraction of the page) turned into
// a scroll offset once the items it depends on are measured, and applied again when the geometry
// of the view changes in the few frames after it was reached.
#pragma once

#include "layout/items.h"
#include "layout/page_style.h"
#include "pageview/heights.h"
#include "pageview/page_view.h"
#include "read/page.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pageview {

// The text position of an element's first leaf, depth first: a paragraph's own start; a
// container's child elements (its caption) in order, then its cells' elements in order.
std::optional<std::uint32_t> first_leaf_value(const qr::read::page::Element& element);

// Where a view item's text starts: a whole element's first leaf; the first piece of a paragraph its
// start; a later piece the position of its first text byte. None for an item naming no element or
// a piece of a container. `encoding` counts the positions of a piece's first bytes.
std::optional<std::uint32_t> item_start(const std::vector<qr::read::page::Element>& elements,
                                        const layout::ViewItem& item, layout::EncodingClass encoding);

// What the anchor step decided for this frame.
struct AnchorOutcome {
    std::optional<float> target;  // scroll offset to apply now, pixels
    ScrollAnchor reached;         // to record after the scroll area; none: nothing recorded
    bool measure = false;         // background measuring may run in this frame
};

// Resolves the view's pending anchor (or re-applies the last one after a geometry change) for a
// frame of `frame` geometry, measuring what the offset depends on.
AnchorOutcome anchor_step(ReadyView& view, LayoutPass& pass, ItemHeights& table, const Geometry& frame);

// After the scroll area: remembers the anchor reached in this frame, or ages the last one.
void anchor_record(ReadyView& view, const AnchorOutcome& outcome, const Geometry& frame);

}  // namespace pageview
