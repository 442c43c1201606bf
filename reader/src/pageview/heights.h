// Incremental layout: items are laid out only when they are needed (painted, measured, or placing a
// scroll anchor) and kept in the view's item maps; a page's height comes from a table of estimates
// that is corrected item by item, one table per geometry. Each frame has a layout deadline; what
// can wait (background measuring of small pages) stops there and goes on in the next frame.
#pragma once

#include "layout/items.h"
#include "layout/page_style.h"
#include "pageview/page_view.h"
#include "text/fonts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pageview {

// One frame's layout work on one page view; dropped at the end of the frame.
struct LayoutPass {
    std::chrono::nanoseconds deadline{};  // monotonic clock
    const text::TextContext& ctx;         // fonts and text layout
    const std::vector<qr::read::page::Element>& elements;
    std::span<const layout::ViewItem> items;
    const layout::PageStyle& style;
    ItemMap& whole_items;
    ItemMap& piece_items;
    std::uint64_t whole_misses = 0;  // items laid out this frame, by map
    std::uint64_t piece_misses = 0;
    float width = 0;  // layout width, pixels

    // A pass over `view` whose deadline is now plus the view's layout budget.
    static LayoutPass start(ReadyView& view, const text::TextContext& ctx, const layout::PageStyle& style, float width);
    bool past_deadline() const;
};

// Item `i` laid out, from its map or laid out now and kept there. `i` must be below the item count.
LaidOutItemPtr laid_out_item(LayoutPass& pass, std::size_t i);

struct MeasuredHeight {
    float height = 0;
    float change = 0;  // how much the stored height changed; 0 when it did not
};

// A wide item scrolls sideways in a strip whose bar lies below its content.
inline constexpr float WIDE_BAR_HEIGHT = 8;

// The item's full width when it is wider than the layout width `width` and scrolls sideways.
std::optional<float> wide_width(const layout::LaidOutItem& item, float width);

// The room the item takes on the page: a wide item's bar counted.
float shown_height(const layout::LaidOutItem& item, float width);

// Item `i`'s height in `table`, laying it out when it is not known yet.
MeasuredHeight item_height(LayoutPass& pass, ItemHeights& table, std::size_t i);

// The view's table for the frame's style and layout width; a new table of estimates when there is
// none (the tables are all dropped first when MAX_HEIGHT_TABLES are kept).
ItemHeights& height_table(ReadyView& view, const layout::PageStyle& style, float width);

// The last item whose top is at most y (item 0 when none is, or y is NaN), by binary search over
// `tops`.
std::size_t item_at(const ItemHeights& table, float y);

// Background measuring of a page of at most BACKGROUND_MEASURE_MAX_ITEMS items: its unknown items
// in order until the deadline, at least one per call; height changes above the view top go into
// the view's scroll correction so the text at the top stays put. Nothing for larger pages or a
// table without estimates. The caller decides the frame allows it (anchor step).
void measure_in_background(ReadyView& view, LayoutPass& pass, ItemHeights& table);

}  // namespace pageview
