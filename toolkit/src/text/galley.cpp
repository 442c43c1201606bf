#include "text/galley.h"

#include <algorithm>
#include <cmath>

namespace text {

void Row::recompute_mesh_bounds() {
    gfx::Rect b = gfx::Rect::nothing();
    for (const auto& v : visuals.mesh.vertices) b.extend_with(v.pos);
    visuals.mesh_bounds = b;
}

bool Galley::is_empty() const {
    for (const auto& r : rows)
        if (!r.glyphs.empty()) return false;
    return true;
}

void Galley::recompute_bounds() {
    for (auto& r : rows) r.recompute_mesh_bounds();
    recompute_galley_bounds();
}

void Galley::recompute_galley_bounds() {
    rect = gfx::Rect::nothing();
    mesh_bounds = gfx::Rect::nothing();
    for (const auto& r : rows) {
        rect = rect.union_with(r.rect());
        if (r.visuals.mesh_bounds.min.x <= r.visuals.mesh_bounds.max.x)
            mesh_bounds = mesh_bounds.union_with(r.visuals.mesh_bounds.translate(r.pos.to_vec2()));
    }
}

CCursor Galley::cursor_from_pos(gfx::Vec2 pos) const {
    if (rows.empty()) return {};
    // Row: the first whose bottom is below y; the last when none.
    std::size_t ri = rows.size() - 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (pos.y < rows[i].pos.y + rows[i].size.y) {
            ri = i;
            break;
        }
    }
    std::size_t index = 0;
    for (std::size_t i = 0; i < ri; ++i) index += rows[i].char_count_including_newline();
    const Row& row = rows[ri];
    float x = pos.x - row.pos.x;
    std::size_t k = 0;
    while (k < row.glyphs.size() && row.glyphs[k].pos.x + row.glyphs[k].advance_width * 0.5f <= x) ++k;
    // At the start of a row that continues a wrapped one, the index is also the end of the
    // row above: say which row was meant.
    bool prefer_next = k == 0 && ri > 0 && !rows[ri - 1].ends_with_newline;
    return {index + k, prefer_next};
}

gfx::Rect Galley::pos_from_cursor(CCursor c) const {
    if (rows.empty()) return {};
    std::size_t left = c.index;
    for (std::size_t ri = 0; ri < rows.size(); ++ri) {
        const Row& row = rows[ri];
        std::size_t n = row.glyphs.size();
        bool last = ri + 1 == rows.size();
        // The end of a wrapped row is the start of the next one unless the cursor prefers this row.
        bool here = left < n || (left == n && (last || row.ends_with_newline || !c.prefer_next_row));
        if (here) {
            float x = left < n ? row.glyphs[left].pos.x : (n > 0 ? row.glyphs[n - 1].max_x() : 0.0f);
            gfx::Pos2 top = row.pos + gfx::Vec2{x, 0};
            return {top, top + gfx::Vec2{0, row.size.y}};
        }
        left -= std::min(left, row.char_count_including_newline());
    }
    const Row& row = rows.back();
    float x = row.glyphs.empty() ? 0.0f : row.glyphs.back().max_x();
    gfx::Pos2 top = row.pos + gfx::Vec2{x, 0};
    return {top, top + gfx::Vec2{0, row.size.y}};
}

}  // namespace text
