/*
 * Turns a scroll anchor into a scroll offset. anchor_step takes the pending anchor, or re-arms the
 * last one when the geometry has changed. While heights are still estimates, it turns a fraction
 * into a text position. It then resolves a pixel, text or end anchor, measuring only the items
 * that the offset depends on, within the pass's deadline. anchor_record keeps each reached anchor
 * for a few frames, so that a change of geometry applies it again.
 */
#include "pageview/anchor.h"

#include "layout/hit_test.h"
#include "layout/paragraph_runs.h"
#include "layout/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace pageview {

namespace {

namespace page = qr::read::page;

std::optional<std::uint32_t> first_leaf_of(const std::vector<page::Element>& elements) {
    for (const page::Element& el : elements)
        if (const auto v = first_leaf_value(el)) return v;
    return std::nullopt;
}

// Measures items from `from` on while their heights sum below `room`; the sum.
float measure_down(LayoutPass& pass, ItemHeights& table, std::size_t from, float room) {
    float sum = 0;
    // A room of zero or less measures nothing and gives 0.
    for (std::size_t i = from; i < table.heights.size() && sum < room; ++i) sum += item_height(pass, table, i).height;
    return sum;
}

// Measures items before `before`, nearest first, while their heights sum below `room`.
void measure_up(LayoutPass& pass, ItemHeights& table, std::size_t before, float room) {
    float sum = 0;
    // Nothing is measured when `before` is 0.
    for (std::size_t i = before; i > 0 && sum < room; --i) sum += item_height(pass, table, i - 1).height;
}

// The depth of text position p in a laid-out item: the top of its row, or of the last row starting
// before it; 0 when no row does.
float depth_of(const layout::LaidOutItem& item, std::uint32_t p) {
    // A row that holds p gives its depth directly; otherwise the loop keeps the top of the last
    // row starting at or before p.
    if (const layout::HeldPosition h = layout::leaf_has_position(item, p); h.holds) return h.y;
    float y = 0;
    for (const layout::RowStart& s : layout::char_stops(item)) {
        if (!s.has_position) continue;
        if (s.position > p) break;
        y = s.top;
    }
    return y;
}

float pixel_anchor(ReadyView& view, LayoutPass& pass, ItemHeights& table, const ScrollAnchor& a, float h,
                   AnchorOutcome& out) {
    const float y = a.number();
    const std::size_t n = view.items.size();
    out.reached = a;
    // With no items, or an offset plus view height that is not positive (NaN included), the number
    // comes back unmeasured.
    if (n == 0 || !(h + y > 0)) return y;
    float sum = 0;
    bool stopped = false;
    // Items are measured from the top until they cover offset plus view height, but an unmeasured
    // item met past the deadline stops the loop.
    for (std::size_t i = 0; i < n && sum < h + y; ++i) {
        if (!table.known[i] && pass.past_deadline()) {
            stopped = true;
            break;
        }
        sum += item_height(pass, table, i).height;
    }
    table.update_tops();
    // Past the content the view stops at its end, as scrolling there would.
    const auto at_most_end = [&] { return std::min(y, std::max(table.total() - h, 0.0f)); };
    if (!stopped) return at_most_end();
    // Out of time: at least the view at the offset is measured, and the anchor is tried again.
    const float at = std::max(at_most_end(), 0.0f);
    const std::size_t k = item_at(table, at);
    // Even past the deadline, the item at the clamped offset and the items filling the view below
    // it are measured.
    measure_down(pass, table, k, h + (at - table.tops[k]));
    table.update_tops();
    // For up to ANCHOR_RETRIES frames, the anchor is queued again and reached is cleared, so
    // nothing is recorded yet. After that, the clamped offset stands.
    if (view.anchor_retries < ANCHOR_RETRIES) {
        view.pending_anchor = a;
        ++view.anchor_retries;
        out.reached = {};
    }
    return at_most_end();
}

float text_anchor(ReadyView& view, LayoutPass& pass, ItemHeights& table, std::uint32_t p, float h) {
    const std::size_t n = view.items.size();
    // A position at or before the page's text start scrolls to the top.
    if (view.page.text_start >= p || n == 0) return 0;
    std::size_t k = 0;
    // k becomes the last item starting at or before p. Items without a start are skipped, and k
    // stays 0 when none qualifies.
    for (std::size_t i = 0; i < n; ++i) {
        const auto start = item_start(view.page.elements, view.items[i], pass.style.charset_kind);
        if (!start) continue;
        if (*start > p) break;
        k = i;
    }
    const LaidOutItemPtr item = laid_out_item(pass, k);
    item_height(pass, table, k);
    const float y = depth_of(*item, p);
    const bool whole = view.items[k].kind == layout::ViewItem::CONTAINER;
    // A position at most half a pixel below the first item's text start keeps the view at 0. For a
    // container, the item's top is used instead of its text start.
    if (k == 0 && y <= (whole ? 0.5f : item->text_offset.y + 0.5f)) {
        table.update_tops();
        return 0;
    }
    const float below = measure_down(pass, table, k, h + y);
    // When the page ends before filling h + y, the shortfall is measured upward. For example, h
    // 300, y 20 and 200 measured below leave 120 to measure above k.
    if (below < h + y) measure_up(pass, table, k, h + y - below);
    table.update_tops();
    return table.tops[k] + y;
}

float end_anchor(ReadyView& view, LayoutPass& pass, ItemHeights& table, float h) {
    const std::size_t n = view.items.size();
    if (h > 0 && n > 0) {
        // The items of the last view height are measured, so the end offset rests on their real
        // heights.
        measure_up(pass, table, n, h);
        table.update_tops();
    }
    return std::max(table.total() - h, 0.0f);
}

}  // namespace

std::optional<std::uint32_t> first_leaf_value(const page::Element& element) {
    // A non-container yields its own text_start. A container is searched through its caption
    // first, then its cells in order.
    if (!element.is_container()) return element.text_start;
    const page::Container& c = *element.container;
    if (const auto v = first_leaf_of(c.caption)) return v;
    for (const auto& cell : c.cells)
        if (const auto v = first_leaf_of(cell)) return v;
    return std::nullopt;
}

std::optional<std::uint32_t> item_start(const std::vector<page::Element>& elements, const layout::ViewItem& item,
                                        layout::EncodingClass encoding) {
    // An element index past the list gives none.
    if (item.element >= elements.size()) return std::nullopt;
    const page::Element& el = elements[item.element];
    if (item.kind == layout::ViewItem::CONTAINER) return first_leaf_value(el);
    if (el.is_container()) return std::nullopt;
    if (item.first_slice) return el.text_start;
    // A later piece uses the first text run from its start run on. Its own start run counts from
    // the piece's start byte; a later run uses that run's start. With no text run, the element's
    // start is used.
    for (std::uint64_t r = item.slice.start_run; r < el.runs.size(); ++r) {
        const auto* t = std::get_if<page::TextRun>(&el.runs[r]);
        if (!t) continue;
        // The piece's bytes are UTF-8; the document counts its own units.
        return r == item.slice.start_run ? layout::run_position(el, *t, item.slice.start_byte, encoding) : t->start;
    }
    return el.text_start;
}

AnchorOutcome anchor_step(ReadyView& view, LayoutPass& pass, ItemHeights& table, const Geometry& frame) {
    AnchorOutcome out;
    // The last anchor is re-armed with fresh retries only when nothing is pending and the frame's
    // geometry differs from the geometry it was reached in.
    if (view.pending_anchor.none() && !view.last_anchor.none() && !view.anchor_geometry.same_as(frame)) {
        view.pending_anchor = view.last_anchor;
        view.anchor_retries = 0;
    }
    const bool changed = !view.geometry || !view.geometry->same_as(frame);
    if (changed) {
        view.geometry = frame;
        view.stable_frames = 0;
    } else if (view.stable_frames < std::numeric_limits<std::uint32_t>::max()) {
        ++view.stable_frames;
    }

    ScrollAnchor a = std::exchange(view.pending_anchor, ScrollAnchor{});
    if (a.none()) {
        // Without an anchor, background measuring may run only after SETTLE_FRAMES frames of
        // unchanged geometry.
        out.measure = !changed && view.stable_frames >= SETTLE_FRAMES;
        return out;
    }
    table.update_tops();
    const float h = frame.viewport_height;
    // While some heights are estimates, a fraction below 1, or NaN taken as 0, becomes a text
    // position. For example, 0.25 between 1000 and 5000 gives 2000, capped at text_end. A fraction
    // of 1 or more stays a fraction and goes to the end.
    if (a.kind == ScrollAnchor::Fraction && table.estimated > 0 && !(a.number() >= 1)) {
        const double start = view.page.text_start, end = view.page.text_end;
        const double f = std::isnan(a.number()) ? 0.0 : a.number();
        a = ScrollAnchor::text(std::min(layout::saturating_cast<std::uint32_t>(start + f * (end - start)),
                                        view.page.text_end));
    }
    switch (a.kind) {
        case ScrollAnchor::PixelOffset: out.target = pixel_anchor(view, pass, table, a, h, out); break;
        // An exact offset is applied as given, and since reached stays none it is never recorded.
        case ScrollAnchor::ExactOffset: out.target = a.number(); break;
        case ScrollAnchor::TextOffset:
            out.target = text_anchor(view, pass, table, a.value, h);
            out.reached = a;
            break;
        case ScrollAnchor::Fraction:
            out.target = table.estimated > 0 ? end_anchor(view, pass, table, h)
                                             : std::max(table.total() - h, 0.0f) * a.number();
            out.reached = a;
            break;
        default: break;
    }
    return out;
}

void anchor_record(ReadyView& view, const AnchorOutcome& outcome, const Geometry& frame) {
    const ScrollAnchor& a = outcome.reached;
    // Only pixel, text and fraction anchors are remembered, along with the frame geometry and a
    // reset age.
    if (a.kind == ScrollAnchor::PixelOffset || a.kind == ScrollAnchor::TextOffset ||
        a.kind == ScrollAnchor::Fraction) {
        view.last_anchor = a;
        view.anchor_geometry = frame;
        view.anchor_age = 0;
    } else if (!view.last_anchor.none()) {
        // Otherwise the last anchor ages one frame and is dropped after ANCHOR_KEEP_FRAMES frames
        // without a new one.
        if (++view.anchor_age >= ANCHOR_KEEP_FRAMES) view.last_anchor = {};
    }
}

}  // namespace pageview
