/*
 * Measures tables before layout: each cell's narrowest and widest content feeds `distribute` to
 * get column widths, and those totals become the table's own narrowest and widest width inside any
 * enclosing cell. `content_widths`, `table_widths` and `measure_table` call one another
 * recursively, one depth deeper per nested table, until depth passes MAX_TABLE_DEPTH. Paragraphs
 * are measured by laying them out unwrapped and scanning glyph runs. Row heights, grid offsets and
 * frame sides are computed after the cells are laid out.
 */
#include "layout/table.h"

#include "layout/insets.h"
#include "layout/items.h"
#include "layout/paragraph_runs.h"
#include "layout/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace layout {

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;

// Side-wise sum; joins a cell's border and padding into one inset per side.
EdgeWidths add(const EdgeWidths& a, const EdgeWidths& b) {
    return {a.top + b.top, a.right + b.right, a.bottom + b.bottom, a.left + b.left};
}

// Narrowest and widest of one paragraph; nothing when its text is empty.
std::optional<std::pair<float, float>> paragraph_widths(const text::TextContext& ctx, const page::Element& el,
                                                        const PageStyle& style, std::uint64_t depth,
                                                        float width) {
    const config::TextSize scale = style.text_size;
    const auto blocks = slice_blocks(el, depth);
    const BlockInsets insets = block_insets(el, blocks, true, true, scale);
    // A list marker takes 12 scaled pixels on top of the block insets.
    const float sides = insets.left + insets.right + (el.marker.none() ? 0.0f : px(12, scale));
    const bool preformatted = el.kind == page::ElementKind::Preformatted;
    // A slice covering every run of the element, so the whole paragraph is measured.
    const ParagraphSlice whole{0, 0, el.runs.size(), 0, 0, 0};
    ParagraphJob job = layout_runs(el, blocks, whole, true, preformatted, style,
                                   std::numeric_limits<float>::infinity());
    if (job.job.text.empty()) return std::nullopt;

    float widest_image = 0;
    for (const ImagePlaceholder& p : job.images) widest_image = larger(widest_image, p.box_width);

    // Unbounded width and no justification make each row end only at a hard break, so the layout's
    // width is the widest unwrapped line.
    job.job.wrap.max_width = std::numeric_limits<float>::infinity();
    job.job.justify = false;
    const text::GalleyPtr galley = ctx.fonts->layout(std::move(job.job));
    const float text_width = galley->size().x;

    float narrowest = text_width;
    if (!preformatted) {
        float word = 0, widest = 0;
        for (const text::Row& row : galley->rows) {
            for (const text::Glyph& g : row.glyphs) {
                // A no-break space counts as part of a word, so words it joins are measured as
                // one.
                if (is_white_space(g.chr) && g.chr != U'\u00A0') {
                    word = 0;
                } else {
                    word += g.advance_width;
                    widest = larger(widest, word);
                }
            }
            // The run resets at each row end so a word never continues across a hard break.
            word = 0;
        }
        // Rounded half away to 1/32 pixel: 40.01 becomes 1280.32/32, about 40.
        widest = static_cast<float>(round_half_away(static_cast<double>(widest) * 32) / 32);
        // A long word gives way to the room there is.
        if (widest > 100.0f) widest = std::min(widest, width < 101.0f ? 98.0f : width - 2);
        narrowest = widest;
    }
    // An image widens only the narrowest width; the widest stays the text's unwrapped width plus
    // insets.
    return std::pair{sides + std::max(narrowest, widest_image), sides + text_width};
}

std::pair<float, float> table_widths(const text::TextContext& ctx, const page::Element& el,
                                     const PageStyle& style, std::uint64_t depth, float width) {
    const config::TextSize scale = style.text_size;
    float lo = 0, hi = 0;
    // Past the depth limit a table is not measured: both widths are four font sizes.
    if (depth > MAX_TABLE_DEPTH) {
        lo = hi = 4 * style.font_px;
    } else {
        const page::Container& c = *el.container;
        const TableMeasure m = measure_table(ctx, c, style, depth, width);
        const ColumnWidths cols = distribute(static_cast<std::uint16_t>(m.columns),
                                             m.cell_widths, m.spacing, m.column_rule);
        const float b = m.border.left + m.border.right;
        lo = b + static_cast<float>(cols.total_min);
        // Width mode 0 takes the stored width as the widest, without adding the border; `larger`
        // then keeps it at least the narrowest.
        hi = c.table.format.width_mode == 0 ? static_cast<float>(c.table.format.width)
                                            : b + static_cast<float>(cols.total_max);
        hi = larger(hi, lo);
    }
    // Both widths grow by the container's left and right margins.
    const SideMargins margins = side_margins(el.container->style.margins);
    const float sides = px(margins.left, scale) + px(margins.right, scale);
    return {lo + sides, hi + sides};
}

}  // namespace

EdgeWidths table_border_widths(const props::Borders& sides, config::TextSize scale) {
    const auto w = [&](const props::BorderSide& s) {
        // An unstyled side takes no room whatever its width.
        return s.style != 0 ? px_at_least_one(s.width, scale) : 0.0f;
    };
    return {w(sides[0]), w(sides[1]), w(sides[2]), w(sides[3])};
}

EdgeWidths padding_widths(const props::Padding& padding, config::TextSize scale) {
    return {px(padding.top, scale), px(padding.right, scale), px(padding.bottom, scale),
            px(padding.left, scale)};
}

TableGrid table_grid(const page::Container& table, config::TextSize scale) {
    const qr::read::cells::TableLayout& t = table.table;
    TableGrid g;
    g.placements.reserve(t.cells.size());
    g.cell_insets.reserve(t.cells.size());
    // The recorded column count starts the grid; cell places can only widen it.
    g.columns = std::min<std::uint64_t>(t.columns, MAX_COLUMNS);
    for (const qr::read::cells::Cell& cell : t.cells) {
        CellPlacement p;
        p.column = std::min<std::uint64_t>(cell.column, MAX_COLUMNS - 1);
        p.row = std::min<std::uint64_t>(cell.row, MAX_ROWS - 1);
        // Spans are at least 1 and end within the limit: column 4095 with span 10 keeps span 1.
        p.column_span = std::min<std::uint64_t>(std::max<std::uint64_t>(cell.column_span, 1), MAX_COLUMNS - p.column);
        p.row_span = std::min<std::uint64_t>(std::max<std::uint64_t>(cell.row_span, 1), MAX_ROWS - p.row);
        g.columns = std::max(g.columns, p.column + p.column_span);
        g.rows = std::max(g.rows, p.row + p.row_span);
        g.placements.push_back(p);
        g.cell_insets.push_back(
            add(block_border_widths(cell.format.borders, scale), padding_widths(cell.format.padding, scale)));
    }
    const float w = px_at_least_one(t.border_width, scale);
    // A rule of 256 pixels or more would not fit the byte the column rule is kept in: it stays at 255.
    const auto column = static_cast<std::uint8_t>(std::min(w, 255.0f));
    // The frame's low nibble picks rules: 0 none, 3 rows only, 4 columns only, any other both.
    switch (t.frame & 0x0F) {
        case 0: break;
        case 3: g.row_rule = w; break;
        case 4: g.column_rule = column; break;
        default:
            g.row_rule = w;
            g.column_rule = column;
    }
    g.spacing = t.table_byte;
    g.border = block_border_widths(t.format.borders, scale);
    return g;
}

TableMeasure measure_table(const text::TextContext& ctx, const page::Container& table, const PageStyle& style,
                           std::uint64_t depth, float width) {
    TableMeasure m{table_grid(table, style.text_size), {}};
    const auto& cells = table.table.cells;
    // One slot more for a possible caption request.
    m.cell_widths.reserve(cells.size() + 1);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A cell record without element content measures 0 wide, so only its insets count.
        const std::span<const page::Element> elements =
            i < table.cells.size() ? std::span<const page::Element>(table.cells[i]) : std::span<const page::Element>();
        const auto [lo, hi] = content_widths(ctx, elements, style, depth + 1, width);
        const EdgeWidths& in = m.cell_insets[i];
        const CellPlacement& p = m.placements[i];
        const auto& format = cells[i].format;
        // Width mode 0 marks the cell fixed at `format.width`; bit 2 of the cell flags marks
        // content that may not wrap.
        m.cell_widths.push_back({p.column, p.column_span, lo + in.left + in.right, hi + in.left + in.right,
                                 static_cast<std::uint16_t>(format.width_mode == 0 ? 1 : 0), format.width,
                                 static_cast<std::uint8_t>((format.cell_flags >> 2) & 1)});
    }
    // The caption spans every column with its narrowest width as both limits, so it can widen
    // columns only to its minimum.
    if (m.columns != 0 && !table.caption.empty()) {
        // A caption never widens the table beyond its own narrowest width.
        const float lo = content_widths(ctx, table.caption, style, depth + 1, width).first;
        m.cell_widths.push_back({0, m.columns, lo, lo, 0, 0, 0});
    }
    return m;
}

std::pair<float, float> content_widths(const text::TextContext& ctx, std::span<const page::Element> elements,
                                       const PageStyle& style, std::uint64_t depth, float width) {
    float lo = 0, hi = 0;
    for (const page::Element& el : elements) {
        std::optional<std::pair<float, float>> w;
        if (el.is_container()) {
            // A container element without container data adds nothing.
            if (el.container) w = table_widths(ctx, el, style, depth, width);
        } else {
            w = paragraph_widths(ctx, el, style, depth, width);
        }
        if (!w) continue;
        lo = larger(lo, w->first);
        hi = larger(hi, w->second);
    }
    // A table whose fixed width is below its minimum was already raised, but this also covers
    // mixed lists.
    hi = larger(hi, lo);
    return {lo, hi};
}

std::vector<float> row_heights(std::uint64_t rows, std::span<const RowRequest> requests, float gap) {
    std::vector<float> heights(rows, 0.0f);
    std::vector<RowRequest> spanning;
    for (const RowRequest& r : requests) {
        // Requests starting past the last row are dropped; a span in the last row is treated as a
        // single row.
        if (r.row >= rows) continue;
        if (r.span <= 1 || r.row + 1 == rows) {
            heights[r.row] = larger(heights[r.row], r.height);
        } else {
            spanning.push_back(r);
        }
    }
    // Smaller spans first, so wider spans see heights already raised by the narrower ones they
    // cover.
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const RowRequest& a, const RowRequest& b) { return a.span < b.span; });
    for (const RowRequest& r : spanning) {
        // The span is clipped to the last row.
        const std::uint64_t end = r.span > rows - r.row ? rows : r.row + r.span;
        const std::uint64_t k = end - r.row;
        // The gaps between the spanned rows count toward the height: span 2, height 50, gap 4
        // needs 46 from the rows themselves.
        const float need = r.height - static_cast<float>(k - 1) * gap;
        float have = 0;
        for (std::uint64_t i = r.row; i < end; ++i) have += heights[i];
        // Also skips NaN heights. Rows of 10 and 20 against a need of 46 get 8 each, becoming 18
        // and 28.
        if (!(need > have)) continue;
        const float share = (need - have) / static_cast<float>(k);
        for (std::uint64_t i = r.row; i < end; ++i) heights[i] += share;
    }
    return heights;
}

std::vector<float> grid_offsets(float start, std::span<const float> sizes, float spacing, float rule) {
    std::vector<float> p;
    p.reserve(sizes.size() + 1);
    // With spacing the first content sits past the spacing and its own leading rule: start 0,
    // spacing 2, rule 1, sizes 10 and 20 give 3, 17, 41.
    p.push_back(start + (spacing != 0 ? spacing + rule : 0.0f));
    const float between = cell_gap(spacing, rule);
    for (const float size : sizes) p.push_back(p.back() + size + between);
    return p;
}

std::vector<TableEdge> table_edges(const props::Borders& sides, config::TextSize scale, gfx::Rect box) {
    const EdgeWidths w = table_border_widths(sides, scale);
    const float x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
    // Top and bottom first: they hold the corners.
    const struct {
        std::size_t side;
        float width;
        gfx::Rect rect;
    } candidates[4] = {
        {0, w.top, {{x0, y0}, {x1, y0 + w.top}}},
        {2, w.bottom, {{x0, y1 - w.bottom}, {x1, y1}}},
        {3, w.left, {{x0, y0}, {x0 + w.left, y1}}},
        {1, w.right, {{x1 - w.right, y0}, {x1, y1}}},
    };
    std::vector<TableEdge> out;
    for (const auto& c : candidates) {
        const props::BorderSide& s = sides[c.side];
        // A side is drawn only when it has width, a stored colour and a style other than
        // UNPAINTED_BORDER.
        if (c.width > 0 && s.colour && s.style != UNPAINTED_BORDER) out.push_back({c.rect, s.colour});
    }
    return out;
}

}  // namespace layout
