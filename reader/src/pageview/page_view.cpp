/*
 * Out-of-line members of the page view records. They round height keys, compare geometries,
 * rebuild the prefix sums of item heights, and route every scroll request through set_anchor.
 */
#include "pageview/page_view.h"

#include "layout/units.h"

#include <cmath>

namespace pageview {

namespace {

std::uint32_t whole_pixels(double v) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(v > 0)) return 0;
    return layout::saturating_cast<std::uint32_t>(layout::round_half_away(v));
}

}  // namespace

HeightKey HeightKey::of(float width, float font_px, config::TextSize text_size) {
    // Multiplying by 4 keeps quarter pixels apart: 13.25 px becomes 53 and 13.5 px becomes 54, so
    // the two sizes get different tables.
    const double size = font_px < 0 ? 0.0 : static_cast<double>(font_px) * 4;
    return {whole_pixels(width), whole_pixels(size), text_size};
}

bool Geometry::same_as(const Geometry& o) const {
    return key == o.key && std::fabs(viewport_height - o.viewport_height) <= 0.5f;
}

// Whoever edits heights must set dirty, or tops stays stale. For heights {10, 20}, tops becomes
// {0, 10, 30} and total() is 30.
void ItemHeights::update_tops() {
    if (!dirty) return;
    tops.clear();
    tops.reserve(heights.size() + 1);
    float sum = 0;
    tops.push_back(sum);
    for (const float h : heights) {
        sum += h;
        tops.push_back(sum);
    }
    dirty = false;
}

ReadyView::ReadyView(qr::read::page::Page decoded) : page(std::move(decoded)) {
    items = layout::split_items(page.elements);
}

void ReadyView::set_anchor(ScrollAnchor anchor) {
    pending_anchor = anchor;
    // Clearing the reached anchor stops a later geometry change from reapplying an older place
    // over this request.
    last_anchor = {};
    anchor_retries = 0;
}

float ReadyView::key_scroll_origin() const {
    // While an exact offset is still pending, repeated key presses build on it rather than on the
    // last shown offset.
    return pending_anchor.kind == ScrollAnchor::ExactOffset ? pending_anchor.number() : scroll_offset;
}

void ReadyView::request_scroll(float offset) {
    set_anchor(ScrollAnchor::pixels(ScrollAnchor::ExactOffset, offset));
    scroll_correction = 0;
}

}  // namespace pageview
