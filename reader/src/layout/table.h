// What a table is measured with before it is laid out: each cell's grid place, insets and
// narrowest and widest content, the table's rules and spacing; and the services the table layout
// runs after its cells are laid out: row heights from the cells, grid positions and frame sides.
#pragma once

#include "config/text_size.h"
#include "gfx/gfx.h"
#include "layout/decorations.h"
#include "layout/page_style.h"
#include "layout/table_cols.h"
#include "read/page.h"
#include "text/fonts.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace layout {

// Tables nested deeper than this (depths 0..8 are tables) are shown as a label.
inline constexpr std::uint64_t MAX_TABLE_DEPTH = 8;

// Grid places are clipped to this many columns and rows.
inline constexpr std::uint64_t MAX_COLUMNS = 4096;
inline constexpr std::uint64_t MAX_ROWS = 65536;

struct CellPlacement {
    std::uint64_t column = 0, row = 0;
    std::uint64_t column_span = 1, row_span = 1;
    friend bool operator==(const CellPlacement&, const CellPlacement&) = default;
};

// A table's grid without its content: what the height estimate needs too.
struct TableGrid {
    std::vector<CellPlacement> placements;    // one per cell record
    std::vector<EdgeWidths> cell_insets;  // per cell: border plus padding, pixels
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
    EdgeWidths border;   // the table's own border sides (block_border_widths)
    float row_rule = 0;          // pixels between rows
    std::uint8_t spacing = 0;    // cell spacing, pixels
    std::uint8_t column_rule = 0;  // pixels between columns, at most 255
};

struct TableMeasure : TableGrid {
    std::vector<CellWidth> cell_widths;  // one per cell record, then one for a caption
};

// A cell's wish for the height of the rows it spans.
struct RowRequest {
    std::uint64_t row = 0;
    std::uint64_t span = 1;
    float height = 0;
};

// One frame side to draw and the colour stored for it.
struct TableEdge {
    gfx::Rect rect;
    qr::read::props::OptionalRgb colour;
};

// Sides whose style byte is set are drawn, at least one pixel wide even with a width of 0.
EdgeWidths table_border_widths(const qr::read::props::Borders& sides, config::TextSize scale);
EdgeWidths padding_widths(const qr::read::props::Padding& padding, config::TextSize scale);

// The grid of a container element: places clipped to 4096 columns and 65536 rows, rules from
// the rule mode, the spacing, the border and each cell's insets.
TableGrid table_grid(const qr::read::page::Container& table, config::TextSize scale);

// The grid and each cell's narrowest and widest width; nested tables are measured at depth + 1.
// `width` is the page view's width.
TableMeasure measure_table(const text::TextContext& ctx, const qr::read::page::Container& table,
                           const PageStyle& style, std::uint64_t depth, float width);

// The narrowest and widest width an element list can be laid out at, pixels; max never below min.
std::pair<float, float> content_widths(const text::TextContext& ctx,
                                       std::span<const qr::read::page::Element> elements,
                                       const PageStyle& style, std::uint64_t depth, float width);

// The height of each of `rows` rows: single-row requests first, then spanning ones, smallest span
// first, each spread evenly over the rows it lacks height in. `gap` lies between two rows.
std::vector<float> row_heights(std::uint64_t rows, std::span<const RowRequest> requests, float gap);

// What lies between two neighbouring columns' (or rows') content: the rule, or with spacing the
// spacing and each cell's own rule on both sides.
inline float cell_gap(float spacing, float rule) { return spacing != 0 ? spacing + 2 * rule : rule; }

// Where each column's (or row's) content begins, and one position past the last: `sizes.size() + 1`
// positions from `start`. With spacing each cell has its own rules on both sides.
std::vector<float> grid_offsets(float start, std::span<const float> sizes, float spacing, float rule);

// The drawn sides of a frame around (x0, y0)–(x1, y1) in the order top, bottom, left, right: only
// sides with a width, a stored colour and a painted style.
std::vector<TableEdge> table_edges(const qr::read::props::Borders& sides, config::TextSize scale, gfx::Rect box);

}  // namespace layout
