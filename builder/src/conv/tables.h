// Tables of a page: table, caption, column, row-group, row and cell elements
// become records of the Converter's table stream, each part with its interned
// cell format. The cells' text is ordinary page text; the records say where
// tables, rows and cells begin and how cells span columns and rows.
#pragma once

#include "conv/failure.h"
#include "css/builder.h"
#include "dom/dom.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <string_view>

namespace conv::tables {

inline constexpr std::uint32_t kStatusTooDeep = 0x85010006u;       // past 32000 nested tables
inline constexpr std::uint32_t kStatusNoOpenTable = 0x85010007u;   // a table end with none open
inline constexpr std::uint32_t kStatusSpanMeetsCell = 0x85010009u;  // a row span over an occupied column
inline constexpr std::uint32_t kMaxNesting = 32000;
inline constexpr std::uint16_t kMaxSpan = 32000;
inline constexpr std::uint16_t kFirstIgnoredRowSpan = 51;  // longer row spans count as 1
inline constexpr std::size_t kLongSpanWord = 240;

inline constexpr std::string_view kLabelTables = "table handler";
inline constexpr std::string_view kTextLongSpanRow =
    "a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of a first word of 0xf1 "
    "bytes or more: such a row is not converted";

// Start or end of a table part (table, caption, col, colgroup, thead, tbody,
// tfoot, tr, td, th). Outside a table only the table start acts.
Result<void> table_part(dom::WalkState& state, css::builder::Converter& converter, const dom::Element& element,
                        bool closing);

}  // namespace conv::tables
