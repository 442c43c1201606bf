// The converter's output state: the page text of the whole document, the
// interned style records with their runs and their stack, the block list, the
// table stream with its working slots, and the record stream.
//
// Records refer to one another by byte offsets (an index times the record's
// size) because those offsets reach the document. One Converter lives for a
// whole conversion on the conversion's thread.
#pragma once

#include "css/rules.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace css::builder {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Failure statuses of the output state.
inline constexpr std::uint32_t STATUS_ENCODING = 0xFFFFFFFFu;      // a character set without an encoder
inline constexpr std::uint32_t STATUS_NO_BLOCK_OPEN = 0x8501000Fu;
inline constexpr std::uint32_t STATUS_BLOCK_PAST_END = 0x85010010u;
inline constexpr std::uint32_t STATUS_SLOT_WRITE = 0x8007000Bu;

// The 60-byte style record: the paragraph formatting (alignment, margins,
// paddings, borders, line height, indent, colours) that a block gives the
// text after it. Offsets below; multi-byte numbers little-endian.
using TextStyle = std::array<std::uint8_t, 60>;
namespace text_style {
inline constexpr std::size_t Flags = 0;        // u16 block flags, then byte 2 = block flags >> 16
inline constexpr std::size_t Indent = 4;       // (length in points, percentage), signed bytes
inline constexpr std::size_t Width = 8;        // u16
inline constexpr std::size_t Height = 10;      // u16
inline constexpr std::size_t Presence = 12;    // 3 bytes of presence flags
inline constexpr std::size_t Margins = 16;     // 4 × (length, percentage): top, right, bottom, left
inline constexpr std::size_t Paddings = 24;    // the same
inline constexpr std::size_t BorderWidths = 32;
inline constexpr std::size_t BorderColours = 36;  // 4 × red, green, blue
inline constexpr std::size_t BorderStyles = 48;
inline constexpr std::size_t LineHeight = 52;  // points, 0 for normal
inline constexpr std::size_t Foreground = 53;
inline constexpr std::size_t Background = 56;
}  // namespace text_style

// The 56-byte style record: the character formatting (size, font flags,
// colours, inline borders) of the text after it.
using BlockStyle = std::array<std::uint8_t, 56>;
namespace block_style {
inline constexpr std::size_t Flags = 0;     // u16 style flags
inline constexpr std::size_t FontSize = 4;  // points
inline constexpr std::size_t Presence = 8;  // 3 bytes of presence flags
inline constexpr std::size_t BorderWidths = 28;
inline constexpr std::size_t BorderColours = 32;
inline constexpr std::size_t BorderStyles = 44;
inline constexpr std::size_t Foreground = 49;
inline constexpr std::size_t Background = 52;
inline constexpr std::uint8_t kDefaultFontSize = 10;
}  // namespace block_style

// The 44-byte format of a table, row group, row, column or cell.
using CellFormat = std::array<std::uint8_t, 44>;
namespace cell_format {
inline constexpr std::size_t Presence = 0;  // u32 presence flags (0x10 << side padding, 0x10000 << side border)
inline constexpr std::size_t Paddings = 4;  // 4 × (length, percentage)
inline constexpr std::size_t BorderWidths = 12;
inline constexpr std::size_t BorderColours = 16;
inline constexpr std::size_t BorderStyles = 28;
inline constexpr std::size_t Background = 32;
inline constexpr std::size_t Alignment = 35;   // horizontal code × 16 | vertical code
inline constexpr std::size_t NoWrap = 36;      // bit 0
inline constexpr std::size_t Width = 38;       // u16, an absolute width
inline constexpr std::size_t WidthPercent = 40;
inline constexpr std::size_t WidthRelative = 41;  // the n of «n*»
}  // namespace cell_format

// Presence flags shared by the three records.
namespace presence {
inline constexpr std::uint32_t Foreground = 0x01;
inline constexpr std::uint32_t Background = 0x02;
constexpr std::uint32_t padding(std::uint32_t side) { return 0x10u << side; }
constexpr std::uint32_t border_width(std::uint32_t side) { return 0x100u << side; }
constexpr std::uint32_t border_colour(std::uint32_t side) { return 0x1000u << side; }
constexpr std::uint32_t border_style(std::uint32_t side) { return 0x10000u << side; }
}  // namespace presence

struct Run {
    std::uint32_t start = 0;
    std::uint32_t style = kNone;
    bool operator==(const Run&) const = default;
};

struct StyleLevel {
    std::uint32_t tag = 0;
    std::uint32_t text_style = kNone;
    std::uint32_t block_style = kNone;
    bool operator==(const StyleLevel&) const = default;
};

// A line feed recorded with its kind.
struct BreakEntry {
    std::uint32_t position = 0;
    std::uint32_t zero = 0;
    std::uint32_t value = 0;
    bool operator==(const BreakEntry&) const = default;
};

// One block-level element; addressed by its handle, 20 × its index.
struct BlockRecord {
    std::int32_t next_sibling = -1;  // handle, -1 for none
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t text_style = kNone;  // current when it opened
    std::uint16_t depth = 0;
    std::uint16_t flags = 0;  // bit 0 has children, bit 1 a table caption
    bool operator==(const BlockRecord&) const = default;
};
inline constexpr std::uint32_t kBlockRecordSize = 20;
inline constexpr std::uint32_t kRecordedBlockLevels = 256;

class Converter {
public:
    // Interns the default styles: index 0 of each list, current and open.
    Converter();

    // ---- styles ----
    // The index of an equal record, or of the record appended now.
    std::uint32_t intern_text_style(const TextStyle& style);
    std::uint32_t intern_block_style(const BlockStyle& style);
    // Saves the current level and makes the given records current (an absent
    // one keeps the current one), switching the open runs.
    void push_style(std::uint32_t tag, const TextStyle* text, const BlockStyle* block);
    // Restores the level the matching push saved; with none saved, no style is current.
    void pop_style();
    // A record of the lists by index; none for kNone or an index past the list.
    const TextStyle* text_style(std::uint32_t index) const;
    const BlockStyle* block_style(std::uint32_t index) const;

    // ---- page text ----
    // `text` holds one character per byte (U+0000 to U+00FF), encoded into
    // `charset`; STATUS_ENCODING for a set without an encoder.
    static std::optional<std::vector<std::uint8_t>> encode_text(std::uint32_t charset, std::string_view text);
    // A line feed in the document's set; a non-zero value also records a break.
    // 0, or the encoder's failure (nothing changed).
    std::int32_t append_newline(std::uint32_t value);
    // Drops one trailing space (a 16-bit unit in the UTF-16 sets).
    void trim_trailing_space();

    // ---- blocks ----
    // Opens a block at the current depth; the new depth. Past 256 levels only
    // the depth grows.
    std::uint32_t push_block(std::uint16_t flags);

    // ---- table stream ----
    // Write the working copy of the table (76 bytes), cell (16) or row (24)
    // record back when it changed: 0, or 1 when its offset lies outside the stream.
    int write_slot76();
    int write_slot16();
    int write_slot24();
    std::uint32_t intern_cell_format(const CellFormat& format);

    // ---- state (read and written by the page conversion and the style application) ----
    std::vector<TextStyle> text_styles;
    std::vector<std::uint32_t> text_style_uses;
    std::vector<BlockStyle> block_styles;
    std::vector<std::uint32_t> block_style_uses;
    std::uint32_t text_styles_added = 0;
    std::uint32_t block_styles_added = 0;

    std::vector<std::uint8_t> page_text;
    std::uint32_t charset = 0;  // the document's MIBenum; 0 until the first page chooses it
    std::vector<BreakEntry> breaks;
    std::uint32_t page_break_count = 0;

    std::vector<Run> text_runs;
    std::vector<Run> block_runs;
    Run open_text_run{0, 0};
    Run last_text_run{0, kNone};
    Run open_block_run{0, 0};
    Run last_block_run{0, kNone};
    std::vector<StyleLevel> style_stack;
    std::uint32_t current_tag = 0;
    std::uint32_t current_text_style = 0;
    std::uint32_t current_block_style = 0;

    std::vector<BlockRecord> blocks;
    std::array<std::int32_t, kRecordedBlockLevels> block_levels;
    std::uint32_t block_depth = 0;
    std::uint32_t greatest_depth = 0;
    std::uint32_t blocks_added = 0;

    std::vector<std::uint8_t> table_stream;
    std::array<std::uint8_t, 76> table_slot{};
    std::array<std::uint8_t, 24> row_slot{};
    std::array<std::uint8_t, 16> cell_slot{};
    std::uint32_t table_slot_offset = kNone;
    std::uint32_t row_slot_offset = kNone;
    std::uint32_t cell_slot_offset = kNone;
    std::uint32_t slot_dirty = 0;  // bit 0 table slot, bit 1 cell slot, bit 2 row slot
    std::map<std::uint32_t, std::vector<std::uint8_t>> cell_formats;  // by index; each 44 bytes

    // Items of a u16 little-endian length and their bytes.
    std::vector<std::uint8_t> record_stream;
    std::uint32_t last_item = 0;
    std::uint32_t append_item(std::span<const std::uint8_t> bytes);

private:
    void switch_text_run(std::uint32_t to, bool kept_apart);
    void switch_block_run(std::uint32_t to);
    // Bytes 4 and 5 of a text style, which keep its runs apart.
    bool kept_apart(std::uint32_t text_style) const;
    int write_slot(std::span<const std::uint8_t> slot, std::uint32_t offset, std::uint32_t bit);

    rules::NameIndex text_style_index_;
    rules::NameIndex block_style_index_;
    rules::NameIndex cell_format_index_;
};

}  // namespace css::builder
