/*
 * Gathers the screen-point rectangles of a laid-out item and every item nested in its table. Both
 * public functions share `walk`; only the callback that appends one item's own rectangles differs.
 * `walk` places the item at `position` plus its text offset and lets the callback append. It then
 * recurses into caption items and into each cell's stacked items. It cuts whatever a cell appended
 * to that cell's content box before moving on.
 */
#include "images/item_rects.h"

#include <algorithm>

namespace images {

namespace {

// These overloads let `clip_from` read and write `LinkRect` and `HighlightRect` alike.
gfx::Rect rect_of(const LinkRect& r) { return {{r.min_x, r.min_y}, {r.max_x, r.max_y}}; }
gfx::Rect rect_of(const layout::HighlightRect& r) { return r.rect; }

void set_rect(LinkRect& r, const gfx::Rect& to) {
    r.min_x = to.min.x;
    r.min_y = to.min.y;
    r.max_x = to.max.x;
    r.max_y = to.max.y;
}
void set_rect(layout::HighlightRect& r, const gfx::Rect& to) { r.rect = to; }

// Cuts out[first..] to `content`, dropping what is left with no area.
template <class R>
void clip_from(std::vector<R>& out, std::size_t first, const gfx::Rect& content) {
    // The predicate both decides and edits: a kept rectangle is overwritten with its cut. Entries
    // before `first` are never touched.
    const auto kept = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [&](R& r) {
        const gfx::Rect cut = rect_of(r).intersect(content);
        // A cut with no positive area, such as a rectangle wholly outside the cell, is removed.
        if (!cut.is_positive()) return true;
        set_rect(r, cut);
        return false;
    });
    out.erase(kept, out.end());
}

// Visits the item and its table's items at their screen places: `own(origin, item, out)` appends
// what one item holds itself, at its text origin.
template <class R, class Own>
void walk(gfx::Pos2 position, const layout::LaidOutItem& item, std::vector<R>& out, const Own& own) {
    // Captions and cells are placed relative to this text origin, not to `position`.
    const gfx::Pos2 o = position + item.text_offset;
    own(o, item, out);
    if (!item.table) return;
    const layout::LaidOutTable& t = *item.table;
    for (const layout::StackedItem& s : t.caption_items) walk(gfx::Pos2{o.x, o.y + s.y}, s.item, out, own);
    for (const layout::LaidOutCell& cell : t.cells) {
        // Marks where this cell's rectangles start, so the clip covers them and those of any
        // nested tables, which their own cells have already cut.
        const std::size_t first = out.size();
        const gfx::Pos2 at = o + cell.content_box.min.to_vec2();
        for (const layout::StackedItem& s : cell.items) walk(gfx::Pos2{at.x, at.y + s.y}, s.item, out, own);
        // `content_box` is relative to the text origin, so it is moved to screen points before
        // cutting.
        clip_from(out, first, cell.content_box.translate(o.to_vec2()));
    }
}

}  // namespace

void collect_link_rects(gfx::Pos2 position, const layout::LaidOutItem& item, std::vector<LinkRect>& out) {
    // Link areas are stored relative to the text origin; each is moved by `o`.
    walk(position, item, out, [](gfx::Pos2 o, const layout::LaidOutItem& it, std::vector<LinkRect>& list) {
        for (const layout::LinkArea& a : it.link_areas)
            list.push_back({a.min_x + o.x, a.min_y + o.y, a.max_x + o.x, a.max_y + o.y, a.link});
    });
}

void range_rects(gfx::Pos2 position, const layout::LaidOutItem& item, std::span<const layout::TextRange> ranges,
                 std::vector<layout::HighlightRect>& out) {
    // With no ranges, no highlight can result, so the tree is not walked.
    if (ranges.empty()) return;
    walk(position, item, out, [ranges](gfx::Pos2 o, const layout::LaidOutItem& it, std::vector<layout::HighlightRect>& list) {
        if (it.text) layout::append_range_row_rects(*it.text, it.glyph_ranges, ranges, o.to_vec2(), list);
    });
}

}  // namespace images
