/*
 * Maps screen points to document text positions using only the items painted this frame.
 * item_under picks an item by y, hit_test_point finds the leaf and character index inside it, and
 * locate_offset turns that into a document offset. position_at_point falls back to the nearest
 * item holding text. word_at_point widens a hit to whole word characters. update_selection
 * combines click, double click, drag start and drag into the Selection and reports repaint and
 * auto-scroll. top_position gives the reading position of an item at the view top.
 */
#include "pageview/selection.h"

#include "layout/hit_test.h"
#include "layout/paragraph_runs.h"
#include "pageview/anchor.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace pageview {

namespace {

// Keeps ±infinity finite for the hit test.
constexpr float FAR = 1'000'000;

// The first painted item whose bottom is below y; the last when none is.
std::size_t item_under(std::span<const PaintedItem> painted, float y) {
    // Items are scanned in painted order. Callers check that painted is non-empty, since the
    // fallback index is size - 1.
    for (std::size_t i = 0; i < painted.size(); ++i)
        if (painted[i].bottom > y) return i;
    return painted.size() - 1;
}

bool is_word_char(char32_t c) { return sys::is_alphabetic(c) || sys::is_numeric(c); }

std::string_view leaf_text(const layout::LaidOutItem& leaf) {
    return leaf.text && leaf.text->job ? std::string_view(leaf.text->job->text) : std::string_view();
}

}  // namespace

std::optional<std::uint32_t> hit_test_item(std::span<const PaintedItem> painted, std::size_t index, float x,
                                           float y) {
    const PaintedItem& p = painted[index];
    // Clamping turns the ±infinity used by position_at_point into a finite y just above or below
    // the item. The hit then lands on its first or last row.
    y = std::clamp(y, p.top - FAR, p.top + FAR);
    const auto hit = layout::hit_test_point(*p.item, {x - p.origin.x, y - p.origin.y});
    if (!hit) return std::nullopt;
    return layout::locate_offset(leaf_text(*hit->leaf), hit->leaf->glyph_ranges, hit->index);
}

std::optional<std::uint32_t> position_at_point(std::span<const PaintedItem> painted, float x, float y) {
    if (painted.empty()) return std::nullopt;
    const std::size_t at = item_under(painted, y);
    if (const auto p = hit_test_item(painted, at, x, y)) return p;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // A point in a gap first tries items below at their first row, then items above, nearest
    // first, at their last row.
    for (std::size_t i = at + 1; i < painted.size(); ++i)
        if (const auto p = hit_test_item(painted, i, x, -inf)) return p;
    for (std::size_t i = at; i > 0; --i)
        if (const auto p = hit_test_item(painted, i - 1, x, inf)) return p;
    return std::nullopt;
}

std::optional<TextRange> word_at_point(std::span<const PaintedItem> painted, float x, float y) {
    if (painted.empty()) return std::nullopt;
    const PaintedItem& p = painted[item_under(painted, y)];
    const auto hit = layout::hit_test_point(*p.item, {x - p.origin.x, y - p.origin.y});
    if (!hit) return std::nullopt;
    const std::string_view text = leaf_text(*hit->leaf);
    // The hit index is used as a position in the decoded code points, not in UTF-8 bytes.
    const std::u32string chars = sys::utf8::decode(text);
    const std::size_t k = hit->index;
    std::size_t from;
    // A hit just past a word still picks it. In "cat." with k = 3 ('.'), chars[2] is 't', so from
    // = 2, the word grows back to s = 0 and e stays 3.
    if (k < chars.size() && is_word_char(chars[k])) {
        from = k;
    } else if (k > 0 && k - 1 < chars.size() && is_word_char(chars[k - 1])) {
        from = k - 1;
    } else {
        return std::nullopt;
    }
    std::size_t s = from, e = from + 1;
    while (s > 0 && is_word_char(chars[s - 1])) --s;
    while (e < chars.size() && is_word_char(chars[e])) ++e;
    const auto& ranges = hit->leaf->glyph_ranges;
    const auto start = layout::locate_offset(text, ranges, s), end = layout::locate_offset(text, ranges, e);
    if (!start || !end) return std::nullopt;
    return TextRange{*start, *end};
}

SelectOutcome update_selection(Selection& selection, const SelectInput& input, std::span<const PaintedItem> painted) {
    const Selection before = selection;
    SelectOutcome out;
    // The click clears first, so a double click on a word can select it anew in the same frame.
    if (input.clicked) selection.active = false;
    const bool by_word = input.clicked && input.double_clicked && input.pointer;
    if (by_word) {
        if (const auto w = word_at_point(painted, input.pointer->x, input.pointer->y))
            selection = {true, w->start, w->end};
    } else if (input.drag_started) {
        // The new selection is anchored at the point where the button went down, not where the
        // pointer is when the drag is recognised.
        const auto p = input.press_origin ? position_at_point(painted, input.press_origin->x, input.press_origin->y)
                                          : std::nullopt;
        if (p)
            selection = {true, *p, *p};
        else
            selection.active = false;
    }
    // The dragged flag is also set in the start frame, so the focus follows the pointer from the
    // first frame.
    if (input.dragged && input.pointer && selection.active) {
        if (const auto p = position_at_point(painted, input.pointer->x, input.pointer->y)) selection.focus = *p;
        const float y = input.pointer->y;
        // d is negative above the view and positive below. With visible_top 100 and y 70, d = -30
        // and scroll_by = 30. With visible_bottom 300 and y 400, -100 is clamped to -40.
        const float d = y < input.visible_top ? y - input.visible_top : y > input.visible_bottom ? y - input.visible_bottom : 0;
        if (d != 0) out.scroll_by = std::clamp(-d, -DRAG_SCROLL_STEP, DRAG_SCROLL_STEP);
    }
    out.changed = selection != before;
    return out;
}

std::optional<std::uint32_t> top_position(const layout::LaidOutItem& laid,
                                          const std::vector<qr::read::page::Element>& elements,
                                          const layout::ViewItem& item, float depth, layout::EncodingClass encoding) {
    // When no row reaches below the depth, the position falls back to where the item's text
    // starts.
    if (const auto p = layout::position_at_y(laid, depth)) return p;
    return item_start(elements, item, encoding);
}

}  // namespace pageview
