/*
 * Measures view items lazily. A LayoutPass carries a deadline and the caches of laid-out items.
 * Each height table is keyed by width, font size and text size, and starts with estimated heights.
 * item_height replaces those estimates one at a time with measured heights, counting `estimated`
 * down. item_at maps a scroll depth to an item through the tops. Background measuring adds the
 * height change of items above the view to the scroll correction, so the visible content stays in
 * place.
 */
#include "pageview/heights.h"

#include "layout/estimates.h"
#include "layout/item_layout.h"
#include "sys/clock.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace pageview {

LayoutPass LayoutPass::start(ReadyView& view, const text::TextContext& ctx, const layout::PageStyle& style,
                             float width) {
    // The deadline is the view's layout budget from now, and both miss counters start at zero.
    return LayoutPass{sys::monotonic_now() + view.layout_budget, ctx, view.page.elements, view.items, style,
                      view.whole_items, view.piece_items, 0, 0, width};
}

bool LayoutPass::past_deadline() const { return sys::monotonic_now() >= deadline; }

LaidOutItemPtr laid_out_item(LayoutPass& pass, std::size_t i) {
    assert(i < pass.items.size());
    const layout::ViewItem& item = pass.items[i];
    const bool whole = item.kind == layout::ViewItem::CONTAINER;
    ItemMap& map = whole ? pass.whole_items : pass.piece_items;
    // Items are cached by index in the map for their kind. A miss is counted, and the item is laid
    // out at the pass width.
    if (const auto found = map.find(i); found != map.end()) return found->second;
    ++(whole ? pass.whole_misses : pass.piece_misses);
    auto laid = std::make_shared<const layout::LaidOutItem>(
        layout::layout_item(pass.ctx, pass.elements, item, pass.style, pass.width, 0, pass.width));
    map.emplace(i, laid);
    return laid;
}

std::optional<float> wide_width(const layout::LaidOutItem& item, float width) {
    std::optional<float> full;
    // An overflowing table is as wide as its extent plus the item's x text offset; any other
    // overflowing item reaches its content_right. A width is returned only when it exceeds the
    // view.
    if (item.table && item.table->overflows) full = item.table->extent + item.text_offset.x;
    else if (item.overflows) full = item.content_right;
    if (full && *full > width) return full;
    return std::nullopt;
}

float shown_height(const layout::LaidOutItem& item, float width) {
    return item.height + (wide_width(item, width) ? WIDE_BAR_HEIGHT : 0.0f);
}

MeasuredHeight item_height(LayoutPass& pass, ItemHeights& table, std::size_t i) {
    // A known height returns with change 0 and costs no layout. Otherwise, estimate 40 and
    // measured 52 give change 12, and `estimated` drops by one.
    if (table.known[i]) return {table.heights[i], 0};
    const float height = shown_height(*laid_out_item(pass, i), pass.width);
    const float change = height - table.heights[i];
    // NaN counts as a change.
    if (!(change == 0)) {
        table.heights[i] = height;
        table.dirty = true;
    }
    table.known[i] = true;
    --table.estimated;
    return {height, change};
}

ItemHeights& height_table(ReadyView& view, const layout::PageStyle& style, float width) {
    const HeightKey key = HeightKey::of(width, style.font_px, style.text_size);
    if (const auto found = view.height_tables.find(key); found != view.height_tables.end()) return found->second;
    // At MAX_HEIGHT_TABLES, the whole cache is cleared, not just one table.
    if (view.height_tables.size() >= MAX_HEIGHT_TABLES) view.height_tables.clear();
    ItemHeights table;
    const std::size_t n = view.items.size();
    table.heights.reserve(n);
    for (const layout::ViewItem& item : view.items)
        table.heights.push_back(
            layout::estimate_height(view.page.elements, item, style.font_px, style.text_size, width, 0));
    table.known.assign(n, false);
    table.estimated = n;
    table.dirty = true;
    table.update_tops();
    return view.height_tables.emplace(key, std::move(table)).first->second;
}

std::size_t item_at(const ItemHeights& table, float y) {
    const std::size_t n = table.heights.size();
    // An empty table, missing tops or a NaN depth gives item 0.
    if (n == 0 || table.tops.empty() || std::isnan(y)) return 0;
    // tops[1..n-1] bound the items after the first.
    const auto last = table.tops.begin() + static_cast<std::ptrdiff_t>(std::min(n, table.tops.size()));
    // upper_bound finds the first top after y, and the item before it holds y. With tops 0, 40 and
    // 100, y 50 gives item 1, y 100 gives item 2, and any y below 40 gives item 0.
    const auto after = std::upper_bound(table.tops.begin() + 1, last, y);
    return static_cast<std::size_t>(after - table.tops.begin()) - 1;
}

void measure_in_background(ReadyView& view, LayoutPass& pass, ItemHeights& table) {
    const std::size_t n = view.items.size();
    // Skipped for pages over BACKGROUND_MEASURE_MAX_ITEMS items, or once every height is known.
    if (n > BACKGROUND_MEASURE_MAX_ITEMS || table.estimated == 0) return;
    const float y = view.scroll_offset + view.scroll_correction;
    const std::size_t reference = item_at(table, y);
    const bool below_reference_top = y > table.tops[reference];
    float above = 0;
    bool first = true;
    for (std::size_t i = 0; i < n && table.estimated > 0; ++i) {
        if (table.known[i]) continue;
        // At least one item is measured per call, even past the deadline, so measuring keeps
        // progressing.
        if (!first && pass.past_deadline()) break;
        first = false;
        const MeasuredHeight m = item_height(pass, table, i);
        // Only changes above the view's top line are summed: the item holding y counts only when y
        // lies below its top. Adding the sum to the correction keeps the same content in view.
        if (i < reference || (i == reference && below_reference_top)) above += m.change;
    }
    table.update_tops();
    view.scroll_correction += above;
}

}  // namespace pageview
