// What the page walk, its text routines, the element handlers and the style
// application share while one page is converted.
#pragma once

#include "css/builder.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace dom {

// Bits of WalkState::flags.
namespace walk_flag {
inline constexpr std::uint32_t Text = 0x01;       // text was handed to the page text
inline constexpr std::uint32_t InLink = 0x02;
inline constexpr std::uint32_t CellText = 0x04;   // text since the innermost cell started
inline constexpr std::uint32_t InTable = 0x08;
inline constexpr std::uint32_t InRow = 0x10;
inline constexpr std::uint32_t BlockOpened = 0x20;  // cleared by the next text
inline constexpr std::uint32_t IndentSet = 0x40;    // a first-line indent waits for its line
inline constexpr std::uint32_t Ids = 0x100;         // the page's id attributes are registered
}  // namespace walk_flag

// Bits of the three suppression sets.
namespace suppress {
inline constexpr std::uint32_t TextColours = 0x01;        // colours
inline constexpr std::uint32_t BackgroundColours = 0x02;
inline constexpr std::uint32_t BodyBackground = 0x04;
inline constexpr std::uint32_t Every = 0x01;              // horizontal margins and paddings
inline constexpr std::uint32_t Body = 0x02;
inline constexpr std::uint32_t BodyDivP = 0x04;
}  // namespace suppress

// A block whose paragraph style is settled when its element closes.
struct PendingBlock {
    std::uint32_t handle = css::builder::kNone;  // of its block entry; kNone when nothing waits
    css::builder::TextStyle style{};
};

// The state of an enclosing table, kept while an inner one is open.
struct TableState {
    std::uint32_t flags = 0;  // bit 3: the table gave a cell padding
    std::uint32_t current_cell = css::builder::kNone;
    std::uint32_t rules = 0;  // keyword number of the rules
    std::uint32_t record = css::builder::kNone;
    std::uint32_t current_row = css::builder::kNone;
    std::uint32_t padding_given = 0;
    std::uint32_t padding = 0;
    std::uint32_t row_text_start = 0;
};

struct WalkState {
    // ---- text ----
    std::uint32_t element_kind = 0;          // the element whose start was styled last
    std::uint8_t previous_char = 0x0A;       // 0x0A at a line start, 0x20 after a written collapsed space, else 0
    std::uint32_t last_char = 0;             // the last character of text outside preformatted text
    std::uint32_t pre_depth = 0;             // open elements whose white-space is pre
    std::uint32_t pending_line_feeds = 0;    // of preformatted text; the first of a run is held back
    std::uint8_t pre_state = 0x18;           // the settings byte every conversion gives
    std::uint32_t text_transform = 0;        // 0 none, 1 capitalize, 2 uppercase, 3 lowercase
    std::uint32_t flags = 0;                 // walk_flag bits
    std::uint32_t column = 0;                // in the current line of preformatted text, in bytes or units
    std::uint32_t tab_width = 8;             // tab stops of preformatted text
    std::array<std::uint32_t, 4> table_options{};  // the settings' table option words

    // ---- lists and tables ----
    std::uint32_t list_depth = 0;
    std::uint32_t list_marker_flags = 0;     // bit 0: the current item's marker is outside
    std::uint32_t item_counter = 0;          // the number of the current list item
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list_stack;  // (marker flags, item counter) of each outer list
    std::uint32_t table_depth = 0;
    std::uint32_t table_flags = 0;
    std::uint32_t table_record = css::builder::kNone;  // the innermost table's record in the table stream
    std::uint32_t current_row = css::builder::kNone;
    std::uint32_t current_cell = css::builder::kNone;
    std::uint32_t table_rules = 0;
    std::uint32_t padding_given = 0;
    std::uint32_t padding = 0;
    std::uint32_t row_text_start = 0;        // the page text's length when the current row started
    // Rows created ahead by a cell whose last colspan or rowspan has an
    // overlong first word: their end refuses the page.
    std::set<std::uint32_t> refused_rows;
    std::vector<TableState> table_stack;
    std::uint32_t column_group = css::builder::kNone;  // the open column group's record
    std::uint32_t column_group_total = 0;
    std::uint32_t column_budget = 0xFFFE;
    css::builder::CellFormat cell{};         // the settings of the table part being started
    std::uint32_t cell_block = css::builder::kNone;  // the block of the cell closed last, for its row
    PendingBlock pending_block;              // settled at the close of body, li, td and th
    std::uint32_t pending_table = css::builder::kNone;  // a table's block entry settled at its close

    // ---- suppression ----
    std::uint32_t colour_suppression = 0;
    std::uint32_t margin_suppression = 0;
    std::uint32_t padding_suppression = 0;
};

}  // namespace dom
