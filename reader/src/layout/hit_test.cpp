/*
 * Answers point and depth queries over a tree of laid-out items by recursing through tables until
 * a leaf with text is reached. hit_test_point moves the point into the node's text coordinates,
 * then descends into a caption whose span holds it, or else into the nearest cell holding items
 * and that cell's child at the point's depth. At a leaf, the galley's own lookup gives the
 * character, and rows whose glyphs are not placed left to right are re-resolved from x. char_stops
 * maps each row to the text position of its first mapped glyph, and position_at_y and
 * leaf_has_position walk those rows, with the table branches adding caption and cell offsets.
 */
#include "layout/hit_test.h"

#include "layout/paragraph_runs.h"
#include "layout/right_to_left.h"
#include "sys/unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace layout {

namespace {

// Marks "nothing found yet" in index searches.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// Zero when p lies inside r. For example, r from (0,0) to (10,10) and p at (13,-4) give dx 3 and
// dy 4, so 25. An inverted rectangle gives infinity, so it loses to any proper box.
float squared_distance(const gfx::Rect& r, gfx::Vec2 p) {
    if (r.min.x > r.max.x || r.min.y > r.max.y) return std::numeric_limits<float>::infinity();
    const float dx = std::max({r.min.x - p.x, 0.0f, p.x - r.max.x});
    const float dy = std::max({r.min.y - p.y, 0.0f, p.y - r.max.y});
    return dx * dx + dy * dy;
}

// Whether glyph k of a row reads right to left: letters and digits by themselves, the others by
// where their neighbours went.
bool reads_right_to_left(const std::vector<text::Glyph>& glyphs, std::size_t k) {
    const char32_t c = glyphs[k].chr;
    if (sys::is_numeric(c)) return false;
    if (is_right_to_left(c)) return true;
    if (sys::is_alphabetic(c)) return false;
    // A glyph that is neither a letter nor a digit reads right to left when the next glyph was
    // placed left of it, or the previous one right of it.
    if (k + 1 < glyphs.size() && glyphs[k + 1].pos.x < glyphs[k].pos.x) return true;
    return k > 0 && glyphs[k - 1].pos.x > glyphs[k].pos.x;
}

// True when any glyph sits left of the one before it; rows of fewer than two glyphs give false.
bool has_right_to_left(const text::Row& row) {
    for (std::size_t k = 0; k + 1 < row.glyphs.size(); ++k)
        if (row.glyphs[k].pos.x > row.glyphs[k + 1].pos.x) return true;
    return false;
}

// The character index at x in a row whose glyphs do not run left to right: the lookup's nearest
// boundary would be the visual one, not the logical one.
std::size_t index_in_mixed_row(const text::Row& row, float x) {
    const auto& glyphs = row.glyphs;
    std::size_t k = NONE;
    // First, the first glyph whose advance spans x.
    for (std::size_t i = 0; i < glyphs.size() && k == NONE; ++i)
        if (glyphs[i].pos.x <= x && x <= glyphs[i].max_x()) k = i;
    // Failing that, the glyph whose centre is nearest x; on a tie the earlier glyph is kept.
    // Callers pass only rows that has_right_to_left accepted, which hold at least two glyphs, so k
    // is always set here.
    if (k == NONE) {
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const float d = std::fabs(glyphs[i].pos.x + glyphs[i].advance_width / 2 - x);
            if (k == NONE || d < best) {
                k = i;
                best = d;
            }
        }
    }
    const float centre = glyphs[k].pos.x + glyphs[k].advance_width / 2;
    const bool rtl = reads_right_to_left(glyphs, k);
    // The half of the glyph that was hit picks the boundary. For a glyph k = 3 spanning 20 to 30
    // with x = 27, a left-to-right glyph gives index 4 and a right-to-left one gives 3.
    return k + ((!rtl && x >= centre) || (rtl && x < centre) ? 1 : 0);
}

std::optional<LeafHit> hit_leaf(const LaidOutItem& leaf, gfx::Vec2 p) {
    if (!leaf.text || leaf.text->rows.empty()) return std::nullopt;
    const text::Galley& g = *leaf.text;
    const text::CCursor c = g.cursor_from_pos(p);
    // The row defaults to the last one when the index lies past every row.
    std::size_t before = 0, ri = g.rows.size() - 1;
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        const text::Row& row = g.rows[i];
        const std::size_t n = row.char_count_including_newline();
        // The end of a wrapped row is also the start of the next: the lookup said which it meant.
        if (c.index < before + n || (c.index == before + n && !row.ends_with_newline && !c.prefer_next_row)) {
            ri = i;
            break;
        }
        before += n;
    }
    // If the loop ran to the end, before also counted the last row, so it is recounted over the
    // rows ahead of it.
    if (ri == g.rows.size() - 1) {
        before = 0;
        for (std::size_t i = 0; i < ri; ++i) before += g.rows[i].char_count_including_newline();
    }
    const text::Row& row = g.rows[ri];
    // Only a point inside the row's height on a mixed-direction row is re-resolved from x, with x
    // made relative to the row and the result offset by the characters of earlier rows.
    if (p.y >= row.pos.y && p.y <= row.pos.y + row.size.y && has_right_to_left(row))
        return LeafHit{&leaf, before + index_in_mixed_row(row, p.x - row.pos.x)};
    return LeafHit{&leaf, c.index};
}

// The child of a cell at depth y of its content: the last starting at or above y, else the first.
const StackedItem& child_at(const std::vector<StackedItem>& items, float y) {
    // items must not be empty; hit_test_point skips cells without items.
    const StackedItem* found = &items.front();
    for (const StackedItem& s : items)
        if (s.y <= y) found = &s;
    return *found;
}

}  // namespace

std::optional<LeafHit> hit_test_point(const LaidOutItem& node, gfx::Vec2 point) {
    // Table and text geometry are relative to text_offset.
    const gfx::Vec2 p = point - node.text_offset;
    if (!node.table) return hit_leaf(node, p);
    const LaidOutTable& t = *node.table;
    // Captions win over cells when their half-open vertical span holds the point.
    for (const StackedItem& s : t.caption_items)
        if (s.y <= p.y && p.y < s.y + s.item.height) return hit_test_point(s.item, {p.x, p.y - s.y});
    std::size_t best = NONE;
    float best_distance = std::numeric_limits<float>::infinity();
    // Cells without items are skipped; among the rest the nearest box wins, and on a tie the
    // earlier cell.
    for (std::size_t i = 0; i < t.cells.size(); ++i) {
        if (t.cells[i].items.empty()) continue;
        const float d = squared_distance(t.cells[i].cell_box, p);
        if (best == NONE || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best == NONE) return std::nullopt;
    const LaidOutCell& cell = t.cells[best];
    // The cell's children stack from its content box's corner, not from its outer box.
    const gfx::Vec2 q = p - cell.content_box.min.to_vec2();
    const StackedItem& child = child_at(cell.items, q.y);
    return hit_test_point(child.item, {q.x, q.y - child.y});
}

std::vector<RowStart> char_stops(const LaidOutItem& leaf) {
    std::vector<RowStart> out;
    if (!leaf.text) return out;
    const text::Galley& g = *leaf.text;
    // Without a job, offsets are looked up in an empty text.
    const std::string_view text = g.job ? std::string_view(g.job->text) : std::string_view();
    const std::vector<RowGlyphs> matched = run_glyph_ranges(g);
    out.reserve(g.rows.size());
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        RowStart s;
        // Rows are moved into the node's coordinates by the text offset.
        s.top = g.rows[r].pos.y + leaf.text_offset.y;
        s.bottom = s.top + g.rows[r].size.y;
        // The first matched glyph whose offset maps to a document position gives the row's
        // position; rows with none keep has_position 0.
        for (const GlyphMatch& m : matched[r].glyphs) {
            if (!m.matched) continue;
            if (const auto at = range_offset(text, leaf.glyph_ranges, m.offset)) {
                s.has_position = 1;
                s.position = *at;
                break;
            }
        }
        out.push_back(s);
    }
    return out;
}

std::optional<std::uint32_t> position_at_y(const LaidOutItem& node, float y) {
    if (node.table) {
        const LaidOutTable& t = *node.table;
        const float ty = y - node.text_offset.y;
        for (const StackedItem& s : t.caption_items)
            if (s.y <= ty && ty < s.y + s.item.height) return position_at_y(s.item, ty - s.y);
        // Only the first cell, in order, whose box reaches more than half a pixel below ty is
        // searched, and its answer is returned even when empty.
        for (const LaidOutCell& cell : t.cells) {
            if (cell.items.empty() || !(cell.cell_box.max.y > ty + 0.5f)) continue;
            const float cy = ty - cell.content_box.min.y;
            const StackedItem* child = &cell.items.back();
            for (const StackedItem& s : cell.items) {
                // The first child reaching below the depth is chosen, else the last child.
                if (s.y + s.item.height > cy + 0.5f) {
                    child = &s;
                    break;
                }
            }
            return position_at_y(child->item, cy - child->y);
        }
        return std::nullopt;
    }
    // Rows without a position are skipped. For row bottoms 20 and 40, y = 19.4 gives the first row
    // and y = 19.6 the second. With no row reaching below y the last positioned row answers, and
    // with no positioned row the result is empty.
    std::optional<std::uint32_t> last;
    for (const RowStart& s : char_stops(node)) {
        if (!s.has_position) continue;
        if (s.bottom > y + 0.5f) return s.position;
        last = s.position;
    }
    return last;
}

HeldPosition leaf_has_position(const LaidOutItem& node, std::uint32_t p) {
    if (node.table) {
        const LaidOutTable& t = *node.table;
        const float origin = node.text_offset.y;
        for (const StackedItem& s : t.caption_items)
            if (const HeldPosition h = leaf_has_position(s.item, p); h.holds) return {true, origin + s.y + h.y};
        for (const LaidOutCell& cell : t.cells)
            for (const StackedItem& s : cell.items)
                if (const HeldPosition h = leaf_has_position(s.item, p); h.holds)
                    return {true, origin + cell.content_box.min.y + s.y + h.y};
        return {};
    }
    // y follows the top of the last positioned row starting at or before p. If the first
    // positioned row already starts past p, the result is {false, 0}.
    bool started = false;
    float y = 0;
    for (const RowStart& s : char_stops(node)) {
        if (!s.has_position) continue;
        if (s.position > p) return {started, y};
        started = true;
        y = s.top;
    }
    // p must also lie below the largest doc_end of the leaf's ranges. For rows starting at 0 and
    // 50 with doc_end 80, p = 60 holds with the second row's top, and p = 90 does not.
    std::optional<std::uint32_t> end;
    for (const GlyphRange& r : node.glyph_ranges) end = std::max(end.value_or(0), r.doc_end);
    return {started && end && p < *end, y};
}

}  // namespace layout
