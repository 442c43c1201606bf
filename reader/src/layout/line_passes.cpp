/*
 * Reworks the rows of an already laid-out galley in four passes. The first refits a justified
 * first row whose first section has a negative indent. The second moves glyphs onto baselines
 * given by section boxes and each font variant's GDI baseline shift, the third enforces a minimum
 * row height, and the fourth shifts rows for centred or right alignment. Each pass returns the
 * input block itself when it has nothing to do, and otherwise the result of edit_rows. Rows that
 * grow push every later row down by the amount gathered so far.
 */
#include "layout/line_passes.h"

#include "layout/metrics.h"
#include "layout/units.h"
#include "layout/variants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace layout {

namespace {

// Moves glyph i of a row and its painted vertices down.
void move_glyph_y(text::Row& row, std::size_t i, float dy) {
    row.glyphs[i].pos.y += dy;
    const auto [begin, end] = row.glyph_vertices(i);
    auto& vertices = row.visuals.mesh.vertices;
    // Vertex indices past the mesh are skipped. Callers recompute the row's mesh bounds after
    // moving glyphs.
    for (std::uint32_t v = begin; v < end && v < vertices.size(); ++v) vertices[v].pos.y += dy;
}

// The box whose byte range holds `at`; null when it falls between boxes.
const SectionBox* box_at(std::span<const SectionBox> boxes, std::uint64_t at) {
    // boxes must be ordered by range without overlap, so the first box ending after at is the only
    // one that can hold it.
    const auto it =
        std::partition_point(boxes.begin(), boxes.end(), [&](const SectionBox& b) { return b.range.end <= at; });
    return it != boxes.end() && it->range.start <= at ? &*it : nullptr;
}

// How far above the toolkit's baseline a glyph of the section must sit so that GDI's lowered image
// lands on the row's baseline, in points.
float gdi_baseline_lift(const text::TextSection& section, double ppp) {
    const auto v = cleartype_variant(section.format.font_id.family.name_view());
    // With no known variant, or a zero pixel size that would be divided by, there is no lift.
    if (!v || v->px == 0) return 0;
    const std::int32_t s = baseline_shift(v->slot, v->bold != 0, v->italic != 0, v->px);
    // baseline_shift is in pixels at the variant's size v->px and is scaled to the section's size.
    // Example: size 12, shift 2, ppp 1.5 and px 16 give 2.25 pixels, rounded to 2, which is 2 /
    // 1.5 ≈ 1.33 points.
    return static_cast<float>(round_half_away(double(section.format.font_id.size) * s * ppp / v->px) / ppp);
}

struct RowChange {
    float dy = 0;                                      // the whole row moves down
    float height = -1;                                 // new height; below 0: kept
    std::vector<std::pair<std::size_t, float>> moves;  // glyph, how far down
};

}  // namespace

text::GalleyPtr relayout_first_row(const text::TextContext& ctx, const text::GalleyPtr& block) {
    if (!block || !block->job) return block;
    const text::TextJob& job = *block->job;
    if (job.sections.empty() || !(job.sections[0].leading_space < 0)) return block;
    const float wrap = job.wrap.max_width;
    // The pass needs a finite wrap below NO_WRAP_WIDTH, justification, and a first row that was
    // wrapped rather than ended by a newline.
    if (!std::isfinite(wrap) || !(wrap < NO_WRAP_WIDTH) || !job.justify || block->rows.size() < 2 ||
        block->rows[0].ends_with_newline)
        return block;
    text::TextJob copy = job;
    const float indent = copy.sections[0].leading_space;
    copy.sections[0].leading_space = 0;
    // indent is negative, so the copy gets the indent's room back: a wrap of 300 with an indent of
    // -20 lays out at 320.
    copy.wrap.max_width = wrap - indent;
    const text::GalleyPtr first = ctx.fonts->layout(std::move(copy));
    // A different glyph count means the copy broke its first row elsewhere, and the block is kept
    // rather than mixing two breakings.
    if (first->rows.empty() || first->rows[0].glyphs.size() != block->rows[0].glyphs.size()) return block;
    return edit_rows(*block, [&](text::Galley& g) {
        g.rows[0] = first->rows[0];
        // Placed at x = -20, the 320-wide row ends at 300, the same right edge as the other rows.
        g.rows[0].pos = {indent, first->rows[0].pos.y};
    });
}

text::GalleyPtr align_baselines(const text::GalleyPtr& block, std::span<const SectionBox> boxes) {
    if (!block || !block->job ||
        std::none_of(boxes.begin(), boxes.end(), [](const SectionBox& b) { return b.shifted == 1; }))
        return block;
    const double ppp = block->pixels_per_point;
    const auto& sections = block->job->sections;
    const std::vector<RowGlyphs> maps = run_glyph_ranges(*block);
    SectionCursor cursor(sections);
    std::vector<float> lifts(sections.size(), NAN);  // per section, worked out when first needed
    std::vector<RowChange> changes(block->rows.size());
    std::vector<const SectionBox*> row_boxes;
    float pushed = 0;
    bool changed = false;
    for (std::size_t r = 0; r < block->rows.size(); ++r) {
        const text::Row& row = block->rows[r];
        RowChange& change = changes[r];
        // pushed is the total growth of earlier rows. Every later row moves down by it, including
        // rows with no shifted box.
        change.dy = pushed;
        changed |= pushed != 0;
        row_boxes.assign(row.glyphs.size(), nullptr);
        bool aligned = false;
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (!maps[r].glyphs[i].matched) continue;
            row_boxes[i] = box_at(boxes, maps[r].glyphs[i].offset);
            aligned |= row_boxes[i] && row_boxes[i]->shifted == 1;
        }
        if (!aligned) continue;
        // The row height is the largest above plus the largest below over every box on the row,
        // shifted or not. At least one box exists here, so lowest() never survives.
        float above = std::numeric_limits<float>::lowest(), below = above;
        for (const SectionBox* b : row_boxes) {
            if (!b) continue;
            above = std::max(above, b->above);
            below = std::max(below, b->below);
        }
        const float height = round_px(above + below, static_cast<float>(ppp));
        if (height != row.size.y) {
            change.height = height;
            pushed += height - row.size.y;
            changed = true;
        }
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (!row_boxes[i]) continue;
            const std::size_t si = cursor.find(maps[r].glyphs[i].offset);
            float lift = 0;
            if (si != SectionCursor::NONE) {
                // NaN marks a section whose lift has not been worked out yet, so each section's
                // lift is computed at most once.
                if (std::isnan(lifts[si])) lifts[si] = gdi_baseline_lift(sections[si], ppp);
                lift = lifts[si];
            }
            // The move takes the glyph to shift + above - lift below the row's top, rounded to
            // pixels; a move of zero is not recorded.
            const float dy =
                round_px(row_boxes[i]->shift + above - lift - row.glyphs[i].pos.y, static_cast<float>(ppp));
            if (dy != 0) {
                change.moves.emplace_back(i, dy);
                changed = true;
            }
        }
    }
    if (!changed) return block;
    return edit_rows(*block, [&](text::Galley& g) {
        for (std::size_t r = 0; r < g.rows.size(); ++r) {
            text::Row& row = g.rows[r];
            row.pos.y += changes[r].dy;
            if (changes[r].height >= 0) row.size.y = changes[r].height;
            for (const auto& [i, dy] : changes[r].moves) move_glyph_y(row, i, dy);
            if (!changes[r].moves.empty()) row.recompute_mesh_bounds();
        }
    });
}

text::GalleyPtr apply_line_height(const text::GalleyPtr& block, float min_row_height) {
    if (!block || !(min_row_height > 0)) return block;
    // m is rounded to the pixel grid. A non-positive or NaN minimum has already returned the block
    // unchanged.
    const float m = round_px(min_row_height, block->pixels_per_point);
    if (std::none_of(block->rows.begin(), block->rows.end(), [&](const text::Row& row) { return row.size.y < m; }))
        return block;
    return edit_rows(*block, [&](text::Galley& g) {
        float pushed = 0;
        for (text::Row& row : g.rows) {
            row.pos.y += pushed;
            // Example: rows of 14 and 20 with m = 18. The first row grows by 4 and its glyphs move
            // down 4; the second row moves down 4 and keeps its height of 20.
            if (!(row.size.y < m)) continue;
            // The extra room goes above the text.
            const float grow = m - row.size.y;
            row.size.y = m;
            for (auto& glyph : row.glyphs) glyph.pos.y += grow;
            for (auto& v : row.visuals.mesh.vertices) v.pos.y += grow;
            row.recompute_mesh_bounds();
            pushed += grow;
        }
    });
}

text::GalleyPtr align_rows(const text::GalleyPtr& block, std::uint8_t align, float width,
                           std::span<const BreakSpace> earlier_spaces) {
    // align 0 leaves the rows as they are, 1 centres them (k = 0.5), and any other value
    // right-aligns them.
    if (!block || align == 0 || !std::isfinite(width)) return block;
    std::vector<RowGlyphs> maps;
    // Glyph maps are only needed to match break spaces, so they are built only when there are
    // some.
    if (!earlier_spaces.empty()) maps = run_glyph_ranges(*block);
    const double ppp = block->pixels_per_point;
    const double k = align == 1 ? 0.5 : 1.0;
    return edit_rows(*block, [&](text::Galley& g) {
        for (std::size_t r = 0; r < g.rows.size(); ++r) {
            text::Row& row = g.rows[r];
            // The toolkit keeps a hanging indent in the row's x, not in its glyphs: the row's ink ends at
            // row x + glyph right, which is below 0 for text narrower than the indent. Such a row is not
            // empty and moves like the others; only a row without width stays.
            double ink = 0;
            for (const auto& glyph : row.glyphs) ink = std::max(ink, double(glyph.max_x()));
            if (!(ink > 0)) continue;
            double right = double(row.pos.x) + ink;
            if (row.ends_with_newline && !maps.empty()) {
                const auto it = std::partition_point(earlier_spaces.begin(), earlier_spaces.end(),
                                                     [&](const BreakSpace& b) { return b.offset < maps[r].end; });
                // When a break space from break_lines sits at the row's end offset, its advance is
                // counted back into the row, which then aligns as if the space were still there.
                // earlier_spaces must be in ascending order for partition_point.
                if (it != earlier_spaces.end() && it->offset == maps[r].end) right += it->advance;
            }
            const double free = width - right;
            // Rows move by a pixel amount rounded down, and a row reaching the width stays put.
            // Example: width 300, right edge 250.3, centred, ppp 2: free = 49.7, floor(49.7) = 49,
            // so the row moves 24.5.
            if (free > 0) row.pos.x += static_cast<float>(std::floor(free * ppp * k) / ppp);
        }
    });
}

}  // namespace layout
