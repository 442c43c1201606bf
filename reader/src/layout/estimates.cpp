/*
 * Estimates view item heights without laying out any text. estimate_height sends each item to
 * paragraph_height or table_height. table_height calls sum_of_items on each cell's elements and on
 * the caption, and sum_of_items calls estimate_height again one nesting level deeper. A
 * paragraph's line count comes from its byte size over an average glyph width of half the text
 * size; line breaks, images taller than a line, insets and a collapsed top margin are then added.
 * A table gets an average column width from its width mode, estimates each cell at the width it
 * spans, and row_heights spreads those requests over the grid's rows.
 */
#include "layout/estimates.h"

#include "layout/fonts.h"
#include "layout/insets.h"
#include "layout/metrics.h"
#include "layout/table.h"
#include "layout/units.h"
#include "layout/variants.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace layout {

namespace {

namespace page = qr::read::page;


// One base-size line of the sans face with its leading above and below.
float line_box(config::TextSize scale) {
    // Slot and size are fixed (sans, neither bold nor italic, font_px(0, scale)), so the same line
    // box serves every paragraph at one scale.
    const LineMetrics m = line_metrics(SLOT_SANS, false, false, saturating_cast<std::uint32_t>(font_px(0, scale)));
    // The leading counts twice, once above and once below the line.
    return static_cast<float>(m.height) + 2.0f * static_cast<float>(m.external_leading);
}

// Adds up the estimates of the view items split_items makes of `elements`, all at the same width
// and depth; an empty list gives 0.
float sum_of_items(const std::vector<page::Element>& elements, float text_px, config::TextSize scale, float width,
                   std::uint64_t depth) {
    float sum = 0;
    for (const ViewItem& item : split_items(elements)) sum += estimate_height(elements, item, text_px, scale, width, depth);
    return sum;
}

float paragraph_height(const std::vector<page::Element>& elements, const ViewItem& item, float text_px,
                       config::TextSize scale, float width, std::uint64_t depth) {
    const page::Element& el = elements[item.element];
    const float line = line_box(scale);
    const BlockInsets in = block_insets(el, slice_blocks(el, depth), item.first_slice, item.last_slice, scale);

    // Only a first slice collapses its top margin; later slices continue from the previous one
    // with no margin.
    const float collapsed = item.first_slice ? collapsed_top_margin(elements, item.element, in, depth, scale) : 0.0f;

    // The text width is at least 1, so per_line stays positive and the division below is defined.
    const float text_width = larger(1, width - in.left - in.right);
    // A character is taken as half of text_px wide. For example, text_width 300 and text_px 16
    // give 37.5 characters a line; a slice of 100 bytes then needs ceil(2.67) = 3 lines, and each
    // line break adds one more. Even an empty slice counts one line.
    const double per_line = larger(1, text_width / (0.5f * text_px));
    const double lines =
        std::max(1.0, std::ceil(static_cast<double>(item.slice.size) / per_line)) + static_cast<double>(item.slice.line_breaks);
    // A style's row height can raise the row but never lower it below the base line box.
    const float row = std::max(line, px(el.style->row_height, scale));

    float images = 0;
    // The end is clamped to the run count, so a slice whose end_run passes the runs cannot index
    // past them.
    const std::uint64_t end = std::min<std::uint64_t>(item.slice.end_run, el.runs.size());
    for (std::uint64_t r = item.slice.start_run; r < end; ++r) {
        const auto* img = std::get_if<page::ImageRun>(&el.runs[r]);
        if (!img) continue;
        const EdgeWidths frame = block_border_widths(img->borders, scale);
        // An image with a zero dimension counts as 16 px tall. Only the part taller than a line is
        // added, because its line is already in `lines`: a 40 px image with a 2 px frame top and
        // bottom on an 18 px line adds 26.
        const float h = img->width == 0 || img->height == 0 ? 16.0f : static_cast<float>(img->height);
        const float extra = frame.top + frame.bottom + h - line;
        if (extra > 0) images += extra;
    }
    return images + collapsed + in.top + static_cast<float>(lines * row) + in.bottom + in.outer_bottom;
}

float table_height(const page::Element& el, float text_px, config::TextSize scale, float width, std::uint64_t depth) {
    // Past the maximum nesting depth the table is not recursed into; it gets a fixed guess of 1.2
    // × text_px plus two line boxes.
    if (depth > MAX_TABLE_DEPTH) return 1.2f * text_px + 2 * line_box(scale);
    const page::Container& c = *el.container;
    const TableGrid g = table_grid(c, scale);
    const float n = static_cast<float>(g.columns);
    const float spacing = g.spacing, column_rule = g.column_rule, row_rule = g.row_rule;
    const float gap = cell_gap(spacing, column_rule);
    const float b = g.border.left + g.border.right;

    const SideMargins margins = side_margins(c.style.margins);
    float w = larger(1, width - px(margins.left, scale) - px(margins.right, scale));
    const auto& format = c.table.format;
    // Width mode 0 with a non-zero width is a fixed width. Any mode other than 2 with a non-zero
    // width is a percentage of the available width less the side borders, with the borders added
    // back: w 500.7, b 2, width 50 gives floor(498 × 0.5) + 2 = 251. Otherwise the available width
    // stands.
    if (format.width_mode == 0 && format.width != 0) {
        w = format.width;
    } else if (format.width_mode != 2 && format.width != 0) {
        w = std::floor(std::max(0.0f, std::floor(w) - b) * static_cast<float>(format.width) / 100) + b;
    }
    // The width left after the borders and the n − 1 gaps is split evenly; max(n, 1) keeps a grid
    // with no columns from dividing by zero.
    const float average = std::max(0.0f, w - (b + (n - 1) * gap)) / std::max(n, 1.0f);

    // Stands in for a placement that has no cell list, so that cell estimates only its insets.
    static const std::vector<page::Element> none;
    std::vector<RowRequest> requests;
    requests.reserve(g.placements.size());
    for (std::size_t i = 0; i < g.placements.size(); ++i) {
        const CellPlacement& p = g.placements[i];
        const EdgeWidths& in = g.cell_insets[i];
        const float span = static_cast<float>(p.column_span);
        // A cell spanning k columns gets k averages plus the k − 1 gaps between them, less its own
        // side insets, and at least 1.
        const float content = larger(1, (span - 1) * gap + span * average - in.left - in.right);
        const auto& elements = i < c.cells.size() ? c.cells[i] : none;
        requests.push_back({p.row, p.row_span,
                            in.top + in.bottom + sum_of_items(elements, text_px, scale, content, depth + 1)});
    }
    const std::vector<float> heights =
        row_heights(g.rows, requests, cell_gap(spacing, row_rule));
    const std::vector<float> rows = grid_offsets(g.border.top, heights, spacing, row_rule);
    // The table's height is the last row offset less one row rule, but never above the first
    // offset. The bottom border and the caption are added, and the caption is estimated at the
    // table's width w.
    return larger(rows.back() - row_rule, rows.front()) + g.border.bottom +
           sum_of_items(c.caption, text_px, scale, w, depth + 1);
}

}  // namespace

float estimate_height(const std::vector<page::Element>& elements, const ViewItem& item, float text_px,
                      config::TextSize scale, float width, std::uint64_t depth) {
    // An index past the elements gives 0 rather than failing.
    if (item.element >= elements.size()) return 0;
    const page::Element& el = elements[item.element];
    // A container item is estimated only when its element really is a container with data. A
    // paragraph item that names a container gives 0 on the next line.
    if (item.kind == ViewItem::CONTAINER) return el.is_container() && el.container ? table_height(el, text_px, scale, width, depth) : 0;
    if (el.is_container()) return 0;
    return paragraph_height(elements, item, text_px, scale, width, depth);
}

}  // namespace layout
