// One appearance of a table in the text, as the cells step collects it, and
// where its cell layout ends up in the document.
#pragma once

#include <cstddef>
#include <cstdint>

namespace css::cells {

// Layout flags of a table instance.
inline constexpr std::uint8_t kHeadOffsets = 0x01;  // heads are 16-bit offsets from `base`
inline constexpr std::uint8_t kBodyBytes = 0x02;    // bodies are 8-bit offsets from their group start
inline constexpr std::uint8_t kBodyWords = 0x04;    // bodies are 16-bit offsets from their group start
inline constexpr std::uint8_t kSpread = 0x08;       // the layout has records of its own
inline constexpr std::uint8_t kExtended = 0x10;     // the directory entry has an extension

struct TableInstance {
    std::uint32_t shape_offset = 0;  // in the table-shape pool; later its class index
    std::uint32_t groups = 0;        // row groups (runs in the group data)
    std::uint32_t cells = 0;         // cell starts of all runs together
    std::uint32_t base = 0;          // first text position
    std::uint32_t end = 0;           // text position where the instance ends
    std::uint32_t max_group_start = 0;
    std::uint32_t max_cell_offset = 0;  // largest cell start minus its group start
    std::uint32_t run_offset = 0;       // first run in the group data
    std::uint32_t range_first = 0;      // 0 with `range_last` when the range is empty
    std::uint32_t range_last = 0;
    std::uint16_t class_index = 0;
    // Set by the cell-layout writer.
    std::uint16_t record = 0;        // the 04 09 record where the layout begins
    std::uint16_t place = 0;         // byte offset in it, or head records of a spread layout
    std::uint16_t body_record = 0;   // spread: `record` + `place`; else 0
    std::uint16_t body_records = 0;  // spread: body records; else 0
    std::uint8_t flags = 0;
    std::uint8_t range_kind = 0;  // 0 for an empty range, 1 or 2
    std::uint16_t depth = 0;      // nesting depth, 0 outside any table cell
};

// The group data is one byte buffer: for each instance, from its
// `run_offset`, one run per row group of a host-order u16 cell count (at
// least 1) and that many host-order u32 cell starts; the first start of a run
// is the group start.
inline constexpr std::size_t kRunCountBytes = 2;
inline constexpr std::size_t kRunStartBytes = 4;

}  // namespace css::cells
