// Column widths of a table from the width requests of its cells: one minimum and one maximum
// per column, and the table's total minimum and maximum with its spacing and rules. Cells that
// span several columns are met after the single-column cells by spreading what their columns
// lack. Whole pixels, integer arithmetic throughout.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace layout {

// The largest width one request may ask for, in pixels.
inline constexpr std::int32_t MAX_REQUEST = 32000;

// What one cell (or the caption) asks of the columns it covers.
struct CellWidth {
    std::uint64_t first = 0;  // first column
    std::uint64_t span = 0;   // columns covered
    float min = 0;            // narrowest content width plus horizontal insets, pixels
    float max = 0;            // unwrapped content width plus insets, pixels
    std::uint16_t kind = 0;   // 1: fixed width; 0: automatic (percentages count as automatic)
    std::uint16_t fixed = 0;  // the fixed width, pixels, when kind is 1
    std::uint8_t nowrap = 0;  // 1: the content may not wrap, its minimum is its maximum
};

struct ColumnWidth {
    std::int16_t min = 0;
    std::int16_t max = 0;     // never below min
    std::uint8_t fixed = 0;   // 1: the column keeps its width at min
    friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

// A request of a multi-column cell, waiting until every single-column request is in.
struct SpanWidth {
    std::uint64_t first = 0;
    std::uint64_t span = 0;
    std::int16_t min = 0;
    std::int16_t max = 0;
    std::uint8_t fixed = 0;
};

struct ColumnWidths {
    std::vector<ColumnWidth> columns;  // one per column
    std::uint64_t count = 0;
    std::int32_t total_min = 0;  // columns' minimums plus spacing and rules
    std::int32_t total_max = 0;  // columns' maximums plus spacing (counted twice) and rules
};

// The columns of an n-column table from its cells' requests, in list order; `spacing` is the
// cell spacing and `rule` the width of the rules between columns, both in pixels. Requests
// for columns past n are dropped. Never fails.
ColumnWidths distribute(std::uint16_t n, std::span<const CellWidth> cells, std::uint8_t spacing, std::uint8_t rule);

}  // namespace layout
