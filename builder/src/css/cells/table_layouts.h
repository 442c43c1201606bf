// The tables of the page stream as cell layouts: rows tied together by row
// spans become row groups, each group a row-group layout and each table a
// table layout listing its groups. Equal layouts are stored once and counted;
// every table occurrence becomes a table instance with its text extent, its
// depth and its cell starts.
#pragma once

#include "css/cells/string_pool.h"
#include "vazir/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

inline constexpr std::uint32_t kStatusBadStream = 0xFFFFFFFFu;     // a record outside the page stream
inline constexpr std::uint32_t kStatusGroupCells = 0x85160003u;    // a row group past 0xFFFF cells
inline constexpr std::uint32_t kStatusGroupRows = 0x85160004u;     // a row group past 0xFFFF rows
inline constexpr std::uint32_t kStatusTableLayouts = 0x85160006u;  // past 0xFFFE distinct table layouts
inline constexpr std::uint32_t kStatusBadFormat = 0x80000000u;     // a format index past the cell formats
inline constexpr std::uint32_t kStatusNotRanked = 0xFFFFFFFFu;     // a layout or reference not found

inline constexpr std::uint32_t kMaxTableLayouts = 0xFFFE;

using LayoutResult = vazir::Result<void, std::uint32_t>;

// Lays out every table of `stream` (the Converter's table stream, the first
// table at offset 0) into `layout`. `format_uses` holds one count per cell
// format: each new layout counts a use of its formats (a run of equal cell
// formats once). A table without columns or rows is passed over.
LayoutResult lay_out_tables(CellLayout& layout, std::span<const std::uint8_t> stream,
                            std::vector<std::uint32_t>& format_uses);

// Ranks the row-group layouts, puts their ranks into the table layouts in
// place of their offsets, then ranks the table layouts and gives every
// instance its table layout's rank. Runs on empty pools too.
LayoutResult rank_layouts(CellLayout& layout);

}  // namespace css::cells
