/*
 * Lays out a table container in a fixed order. measure_table gives per-column width ranges,
 * spacing, rules and cell insets, and column_widths turns those and the table's width setting into
 * whole-pixel columns. Each cell is then laid out at its span's width, and the cells' heights
 * become row heights; a caption above pushes the row offsets down by its height. Only once all
 * offsets are known are the frame, inter-cell rules, cell borders, backgrounds and padded content
 * boxes built and the caption moved into place. Cells and their paragraph colours are indexed like
 * m.placements.
 */
#include "layout/table_items.h"

#include "layout/item_layout.h"
#include "layout/table.h"
#include "layout/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace layout {

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;

// Column widths are whole pixels held in 16 bits: they stop at the limit instead of wrapping.
constexpr std::int64_t MAX_WIDTH = 65535;

// Negative widths become 0, and anything above MAX_WIDTH becomes 65535.
std::int64_t clamp_width(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, MAX_WIDTH); }

// Each column's whole-pixel width in the room the table is given.
std::vector<float> column_widths(const TableMeasure& m, const props::CellFormat& format, float available) {
    const std::int64_t n = static_cast<std::int64_t>(m.columns);
    // distribute gives each column a min and max width, plus a fixed flag, from the measured cell
    // widths.
    const ColumnWidths cols =
        distribute(static_cast<std::uint16_t>(m.columns), m.cell_widths, m.spacing, m.column_rule);

    const double b = static_cast<double>(m.border.left) + m.border.right;
    // The border total as a whole number, truncated and clamped, so it can be taken off an integer
    // width.
    const std::int64_t whole_b = saturating_cast<std::int64_t>(std::clamp(b, 0.0, static_cast<double>(MAX_WIDTH)));
    std::optional<std::int64_t> fixed;
    std::int64_t percent = 0;
    // Width mode 0 is a fixed width less the borders, or 1 when the width does not exceed them.
    // Mode 2 leaves both unset, which makes the table automatic, and any other mode reads the
    // width as a percentage of the room.
    if (format.width_mode == 0) {
        fixed = format.width > b ? format.width - whole_b : 1;
    } else if (format.width_mode != 2) {
        percent = format.width;
    }
    // The room is the available width floored to a pixel, less the borders, capped at MAX_WIDTH,
    // and 1 when nothing is left; a percentage scales it, e.g. 50% of 800 gives 400.
    const double room = std::floor(static_cast<double>(available)) - b;
    std::int64_t content = room > 0 ? saturating_cast<std::int64_t>(std::min(room, static_cast<double>(MAX_WIDTH))) : 1;
    if (percent != 0) content = percent * content / 100;

    const std::int64_t spacing = m.spacing, rule = m.column_rule;
    // Room outside the columns: n+1 spacings, plus rules on both sides of each column when there
    // is spacing and only between columns otherwise. For 3 columns, spacing 2 and rule 1 this is
    // 4×2 + 6×1 = 14; with spacing 0 it is 0 + 2×1 = 2.
    const std::int64_t outside = (n + 1) * spacing + rule * (spacing != 0 ? 2 * n : n - 1);
    std::int64_t sum_min = 0, sum_max = 0;
    for (const ColumnWidth& c : cols.columns) {
        sum_min += c.min;
        sum_max += c.max;
    }

    std::vector<std::int64_t> widths(cols.columns.size());
    const std::int64_t target = fixed.value_or(0);
    // When the minimums already fill both the room and any fixed target, every column keeps its
    // minimum; without a fixed width the target is 0.
    if (sum_min + outside >= content && sum_min + outside >= target) {
        for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = cols.columns[i].min;
    } else if (!fixed && percent == 0 && content >= sum_max + outside) {
        for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = cols.columns[i].max;
    } else {
        // Extra is what the target leaves over the minimums. A fixed width below them gives 0; in
        // the other cases the failed first test means content exceeds them, so extra is positive.
        const std::int64_t extra =
            fixed ? std::max<std::int64_t>(0, *fixed - (sum_min + outside)) : content - (sum_min + outside);
        std::int64_t given = 0;
        bool hand_out_rest = true;
        if (sum_max != sum_min) {
            for (std::size_t i = 0; i < widths.size(); ++i) {
                const ColumnWidth& c = cols.columns[i];
                // Each column grows in proportion to its min–max range, rounding down. Ranges 10
                // and 20 with extra 10 give 3 and 6, leaving 1 pixel for the loop below. Extra can
                // exceed the ranges, so a percentage table may grow columns past their maximums.
                const std::int64_t share = (std::int64_t{c.max} - c.min) * extra / (sum_max - sum_min);
                widths[i] = c.min + share;
                given += share;
            }
        } else {
            // With no range to share by, the extra is split evenly among columns that have a
            // non-zero maximum and are not fixed; extra 10 over 3 such columns gives 3 each.
            const auto takes = [](const ColumnWidth& c) { return c.max != 0 && !c.fixed; };
            const std::int64_t k = std::count_if(cols.columns.begin(), cols.columns.end(), takes);
            // When no column qualifies, none of the extra is handed out, not even the remainder.
            hand_out_rest = k != 0;
            for (std::size_t i = 0; i < widths.size(); ++i) {
                const ColumnWidth& c = cols.columns[i];
                const std::int64_t share = k != 0 && takes(c) ? extra / k : 0;
                widths[i] = c.min + share;
                given += share;
            }
        }
        // The pixels the shares rounded away: one more each for the first growable columns.
        for (std::size_t i = 0; hand_out_rest && given < extra && i < widths.size(); ++i) {
            // The remainder goes to columns with a non-zero minimum that are not fixed, one pixel
            // each in column order in a single pass, so any rest beyond their count stays
            // unassigned.
            if (cols.columns[i].min != 0 && !cols.columns[i].fixed) {
                ++widths[i];
                ++given;
            }
        }
    }
    std::vector<float> out(widths.size());
    for (std::size_t i = 0; i < widths.size(); ++i) out[i] = static_cast<float>(clamp_width(widths[i]));
    return out;
}

// Without an edge colour, has_colour is false and the colour is the default Color32.
TableRect table_rect(const TableEdge& e) {
    return {e.rect, e.colour.has_value(), e.colour ? opaque(*e.colour) : Color32{}};
}

// The colour the cell's paragraphs share as their own background, when they all have one.
std::optional<Color32> paragraphs_colour(const std::vector<page::Element>& elements) {
    // Stays empty for an empty list, so a cell without elements gets no paragraph background.
    std::optional<Color32> colour;
    for (const page::Element& el : elements) {
        const auto& bg = el.style->colours.background;
        // Any container, or any element without a background of its own, rules the shared colour
        // out.
        if (el.is_container() || !bg) return std::nullopt;
        if (colour && *colour != opaque(*bg)) return std::nullopt;
        colour = opaque(*bg);
    }
    return colour;
}

// Shifts every placed part of an item; the marker rectangle moves only when the item has a marker
// shape, while the marker text offset always moves.
void move_item(LaidOutItem& item, gfx::Vec2 by) {
    for (FilledRect& f : item.fills) f.rect = f.rect.translate(by);
    item.content_rect = item.content_rect.translate(by);
    item.text_offset += by;
    item.marker_text_offset += by;
    if (item.marker_shape != LaidOutItem::NO_MARKER) item.marker_rect = item.marker_rect.translate(by);
}

}  // namespace

LaidOutTable layout_table(const text::TextContext& ctx, const page::Container& c, const PageStyle& style,
                          float available, std::uint64_t depth, float outer_width) {
    const config::TextSize scale = style.text_size;
    const props::CellFormat& format = c.table.format;
    const TableMeasure m = measure_table(ctx, c, style, depth, outer_width);
    const float spacing = m.spacing, rule = m.column_rule, row_rule = m.row_rule;

    const std::vector<float> widths = column_widths(m, format, available);
    const std::vector<float> columns = grid_offsets(m.border.left, widths, spacing, rule);
    // The body's right edge is the last column offset less the trailing rule, never left of the
    // first offset.
    const float body_right = std::max(columns.front(), columns.back() - rule);
    LaidOutTable out;
    out.width = m.border.right + body_right;

    // Cells at their columns' width; their heights ask for row heights.
    static const std::vector<page::Element> empty;
    const float column_gap = cell_gap(spacing, rule);
    std::vector<RowRequest> requests;
    std::vector<std::optional<Color32>> colours;
    out.cells.resize(m.placements.size());
    for (std::size_t i = 0; i < m.placements.size(); ++i) {
        const CellPlacement& p = m.placements[i];
        const EdgeWidths& in = m.cell_insets[i];
        // A cell's width spans its columns, less the gap after the last one.
        const float w = columns[p.column + p.column_span] - columns[p.column] - column_gap;
        // Cells past the end of c.cells are laid out from an empty list, so they still ask for a
        // row height made of their insets.
        const auto& elements = i < c.cells.size() ? c.cells[i] : empty;
        StackedItems items =
            layout_elements(ctx, elements, style, larger(1, w - in.left - in.right), depth + 1, outer_width);
        // Each request carries the cell's full height, insets included, for all the rows it spans.
        requests.push_back({p.row, p.row_span, in.top + in.bottom + items.height});
        out.cells[i].items = std::move(items.items);
        colours.push_back(paragraphs_colour(elements));
    }
    const float row_gap = cell_gap(spacing, row_rule);
    const std::vector<float> heights = row_heights(m.rows, requests, row_gap);

    StackedItems caption;
    // The caption is laid out in the body's width inside the borders, at least 1 pixel.
    if (!c.caption.empty())
        caption = layout_elements(ctx, c.caption, style, larger(1, body_right - m.border.left), depth + 1, outer_width);
    // Caption flag 2 places the caption below the body; any other value places it above, and only
    // then does it shift the body down.
    const bool below = c.table.caption_flag == 2;
    const float above = below ? 0.0f : caption.height;

    const std::vector<float> rows = grid_offsets(m.border.top + above, heights, spacing, row_rule);
    out.body_bottom = m.border.bottom + std::max(rows.front(), rows.back() - row_rule);

    // The table's frame edges cover the body only, from the bottom of a caption above down to
    // body_bottom.
    for (const TableEdge& e : table_edges(format.borders, scale, {{0, above}, {out.width, out.body_bottom}}))
        out.rules.push_back(table_rect(e));
    const EdgeWidths frame = table_border_widths(format.borders, scale);
    if (format.background) {
        // The background starts inside the frame's widths but takes its size from the measured
        // borders: the body width and the height between top and bottom borders.
        const gfx::Pos2 corner{frame.left, frame.top + above};
        const gfx::Vec2 size{std::max(0.0f, body_right - m.border.left),
                             std::max(0.0f, out.body_bottom - m.border.bottom - (m.border.top + above))};
        out.background = FilledRect{gfx::Rect::from_min_size(corner, size), opaque(*format.background)};
    }

    const auto& top_side = format.borders[0];
    // A rule of 256 pixels or more is drawn 255 wide, like the column gap it sits in.
    const float u = std::min(px(c.table.border_width, scale), 255.0f);
    // The low four bits of the frame byte choose the inter-cell rules: 0 draws none, 3 only
    // horizontal ones, 4 only vertical ones, and any other value both.
    const std::uint8_t mode = c.table.frame & 0x0F;
    const bool ruled = c.table.border_width != 0 && mode != 0;
    // Every inter-cell rule takes the colour of the table's top border side, or none when that
    // side has no colour.
    const TableRect rule_colour{{}, top_side.colour.has_value(), top_side.colour ? opaque(*top_side.colour) : Color32{}};
    for (std::size_t i = 0; i < m.placements.size(); ++i) {
        const CellPlacement& p = m.placements[i];
        const qr::read::cells::Cell& cell = c.table.cells[i];
        LaidOutCell& laid = out.cells[i];
        const float x0 = columns[p.column];
        const float x1 = columns[p.column + p.column_span] - column_gap;
        const float y0 = rows[p.row];
        const float y1 = rows[p.row + p.row_span] - row_gap;

        if (ruled) {
            const bool all = spacing != 0;
            // With cell spacing each cell gets rules on all four sides; without it, only sides
            // facing another cell get one, leaving the outer edges to the frame.
            const bool left = all || p.column > 0, right = all || p.column + p.column_span < m.columns;
            const bool top = all || p.row > 0, bottom = all || p.row + p.row_span < m.rows;
            const auto add = [&](gfx::Rect r) {
                TableRect t = rule_colour;
                t.rect = r;
                out.rules.push_back(t);
            };
            if (mode != 4) {
                // Horizontal rules reach u past each side that has a vertical rule, so the corners
                // where they meet are filled.
                const float hx0 = left ? x0 - u : x0, hx1 = right ? x1 + u : x1;
                // Rules lie outside the cell box: the top one in the u pixels above y0, the bottom
                // one below y1.
                if (top) add({{hx0, y0 - u}, {hx1, y0}});
                if (bottom) add({{hx0, y1}, {hx1, y1 + u}});
            }
            if (mode != 3) {
                const float vy0 = top ? y0 - u : y0, vy1 = bottom ? y1 + u : y1;
                if (left) add({{x0 - u, vy0}, {x0, vy1}});
                if (right) add({{x1, vy0}, {x1 + u, vy1}});
            }
        }
        for (const TableEdge& e : table_edges(cell.format.borders, scale, {{x0, y0}, {x1, y1}}))
            out.rules.push_back(table_rect(e));

        const EdgeWidths b = table_border_widths(cell.format.borders, scale);
        // The inner box inside the cell's own borders never inverts when the borders exceed the
        // cell.
        const gfx::Rect inner{{x0 + b.left, y0 + b.top},
                              {std::max(x1 - b.right, x0 + b.left), std::max(y1 - b.bottom, y0 + b.top)}};
        if (cell.format.background) laid.background = FilledRect{inner, opaque(*cell.format.background)};
        const EdgeWidths pad = padding_widths(cell.format.padding, scale);
        const gfx::Pos2 origin{inner.min.x + pad.left, inner.min.y + pad.top};
        laid.content_box = {origin, {std::max(inner.max.x - pad.right, origin.x), std::max(inner.max.y - pad.bottom, origin.y)}};
        laid.cell_box = {{x0, y0}, {x1, y1}};

        if (colours[i]) {
            gfx::Rect area = gfx::Rect::nothing();
            // Union of the items' content rects, each moved down by its place in the cell's stack;
            // inverted rects are skipped.
            for (const StackedItem& s : laid.items) {
                const gfx::Rect r = s.item.content_rect;
                if (r.min.x > r.max.x || r.min.y > r.max.y) continue;
                area = area.union_with(r.translate({0, s.y}));
            }
            // Drawn only when some item gave a non-empty rect; the area is then moved from stack
            // coordinates to the cell's content origin.
            if (area.min.x <= area.max.x && area.min.y <= area.max.y)
                laid.paragraph_background = FilledRect{area.translate({origin.x, origin.y}), *colours[i]};
        }
    }

    for (StackedItem& s : caption.items) {
        // Caption items move right by the frame's left width; a caption below also moves down past
        // the body.
        move_item(s.item, {frame.left, 0});
        if (below) s.y += out.body_bottom;
    }
    out.caption_items = std::move(caption.items);

    if (style.dark) {
        // Document colours are ignored: rules in the text colour, no backgrounds.
        for (TableRect& r : out.rules) r.has_colour = false;
        for (LaidOutCell& cell : out.cells) {
            cell.background.reset();
            cell.paragraph_background.reset();
        }
        out.background.reset();
    }
    out.offset = {0, above};
    out.extent = out.width;
    // Height adds only a caption below; one above is already inside body_bottom through the row
    // offsets.
    out.height = out.body_bottom + (below ? caption.height : 0.0f);
    // A table wider than the available room by more than half a pixel counts as overflowing.
    out.overflows = out.width > available + 0.5f;
    return out;
}

}  // namespace layout
