// The table stream with its three working slots, the block list, the cell
// formats and each page's anchor names.
#include "css/builder.h"
#include "read/bytes.h"

#include <cstring>

namespace css::builder {

namespace {

using qr::read::le16;
using qr::read::le32;

void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Whether a record of `size` bytes at `offset` lies whole in a stream of `length` bytes.
bool inside(std::uint32_t offset, std::uint32_t size, std::size_t length) {
    // Offsets with the top bit set are refused. The end is summed in size_t, so offset + size
    // cannot wrap around.
    return static_cast<std::int32_t>(offset) >= 0 && std::size_t{offset} + size <= length;
}

constexpr std::uint32_t bit(Slot s) { return static_cast<std::uint32_t>(s); }

}  // namespace

// ---- blocks ----------------------------------------------------------------------------

std::uint32_t Converter::push_block(std::uint16_t flags) {
    // Levels deeper than kRecordedBlockLevels only raise the depth. No record is made for them,
    // but the returned depth still counts the nesting.
    const std::uint32_t d = block_depth;
    if (d >= kRecordedBlockLevels) return ++block_depth;
    // A block handle is the byte position of its record, so the record's index is handle /
    // kBlockRecordSize.
    const auto handle = static_cast<std::int32_t>(blocks.size() * kBlockRecordSize);
    const std::int32_t previous = block_levels[d];
    const auto at = static_cast<std::uint32_t>(page_text.size());
    // A new block starts and ends at the current length of the page text and has no next sibling
    // yet.
    append(blocks, BlockRecord{-1, at, at, current_text_style, static_cast<std::uint16_t>(d), flags});
    // If this level already has a block, the new one becomes its next sibling. Otherwise the new
    // block is the first child, and its parent one level up gets flag bit 0 set.
    if (previous != -1) blocks[static_cast<std::size_t>(previous) / kBlockRecordSize].next_sibling = handle;
    else if (d > 0) blocks[static_cast<std::size_t>(block_levels[d - 1]) / kBlockRecordSize].flags |= 1;
    block_levels[d] = handle;
    block_depth = d + 1;
    greatest_depth = std::max(greatest_depth, block_depth);
    ++blocks_added;
    // Clearing the next level means the first block pushed inside this one is taken as a first
    // child, not as a sibling of a block that sat under an earlier parent.
    if (d + 1 < kRecordedBlockLevels) block_levels[d + 1] = -1;
    return block_depth;
}

// ---- table stream ----------------------------------------------------------------------

void Converter::put_stream(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    // The stream grows only when the write runs past its end. The growth is reserved through
    // budget_ before the resize, and bytes already in the stream are overwritten in place.
    const std::size_t end = std::size_t{offset} + bytes.size();
    if (table_stream.size() < end) {
        budget_.reserve(table_stream, end - table_stream.size());
        table_stream.resize(end);
    }
    std::copy(bytes.begin(), bytes.end(), table_stream.begin() + offset);
}

int Converter::write_slot(std::span<const std::uint8_t> slot, std::uint32_t offset, Slot which) {
    // A slot that is not dirty has nothing to write back and succeeds.
    if (!(slot_dirty & bit(which))) return 0;
    // An offset exactly at the end is allowed, since put_stream then extends the stream. On
    // failure the dirty bit stays set, so the edits are not lost.
    if (static_cast<std::int32_t>(offset) < 0 || offset > table_stream.size()) return 1;
    put_stream(offset, slot);
    slot_dirty &= ~bit(which);
    return 0;
}

int Converter::write_slot76() { return write_slot(table_slot, table_slot_offset, Slot::Table); }
int Converter::write_slot16() { return write_slot(cell_slot, cell_slot_offset, Slot::Cell); }
int Converter::write_slot24() { return write_slot(row_slot, row_slot_offset, Slot::Row); }

std::uint32_t Converter::load_slot(std::span<std::uint8_t> slot, std::uint32_t& slot_offset,
                                   int (Converter::*write_back)(), std::uint32_t offset) {
    // kNone is no record, even while nothing is loaded.
    if (slot_offset == offset && offset != kNone) return 0;
    // The loaded record is written back before another one replaces it. If that write fails, the
    // old record stays in the slot and its offset is unchanged.
    if ((this->*write_back)() != 0) return STATUS_SLOT_WRITE;
    // A load needs the whole record to lie inside the stream, whereas a write may start at the
    // very end.
    if (!inside(offset, static_cast<std::uint32_t>(slot.size()), table_stream.size())) return STATUS_GENERIC;
    std::copy_n(table_stream.begin() + offset, slot.size(), slot.begin());
    slot_offset = offset;
    return 0;
}

std::uint32_t Converter::load_table_slot(std::uint32_t offset) {
    return load_slot(table_slot, table_slot_offset, &Converter::write_slot76, offset);
}

std::uint32_t Converter::load_row_slot(std::uint32_t offset) {
    return load_slot(row_slot, row_slot_offset, &Converter::write_slot24, offset);
}

int Converter::write_cell(std::uint32_t offset, const CellRecord& cell) {
    // This uses the same start check as write_slot, so a cell may be appended at the end of the
    // stream.
    if (static_cast<std::int32_t>(offset) < 0 || offset > table_stream.size()) return 1;
    put_stream(offset, cell);
    return 0;
}

// Walks a row's cell chain (next link at 0, first column at 10, span at 12) to find the free run
// that holds `column`. It records that gap's length at 14 in the row slot and the cell before it
// at 16. For example, with cells at column 0 spanning 2 and at column 5 spanning 1, asking for
// column 3 passes the first cell (column becomes 2) and stops at the second, giving a gap of 5 − 2
// = 3 with the first cell as the one before.
int Converter::find_row_gap(std::uint32_t first_cell, std::uint16_t column, std::uint32_t cell_before) {
    std::uint16_t gap;
    if (first_cell == kNone) {
        gap = static_cast<std::uint16_t>(0xFFFE - column);
    } else {
        // A chain that comes back on itself ends once it has passed every record.
        std::size_t steps = table_stream.size() / kCellRecordSize + 1;
        std::uint32_t x = first_cell;
        for (;;) {
            // If a link leaves the stream or the step budget runs out, the walk fails with 1 and
            // leaves the row slot unchanged.
            if (!inside(x, kCellRecordSize, table_stream.size()) || steps-- == 0) return 1;
            const std::span<const std::uint8_t> cell(table_stream.data() + x, kCellRecordSize);
            const std::uint16_t start = le16(cell, 10);
            if (column < start) {
                gap = static_cast<std::uint16_t>(start - column);
                break;
            }
            column = static_cast<std::uint16_t>(start + le16(cell, 12));
            cell_before = x;
            x = le32(cell, 0);
            // Past the last cell, the gap runs from the end of that cell up to column 0xFFFE.
            if (x == kNone) {
                gap = static_cast<std::uint16_t>(0xFFFE - column);
                break;
            }
        }
    }
    // The row slot is only marked dirty here; it reaches the stream when the next load writes it
    // back.
    put16(row_slot, 14, gap);
    put32(row_slot, 16, cell_before);
    slot_dirty |= bit(Slot::Row);
    return 0;
}

std::uint32_t Converter::add_rows(std::uint32_t table, const CellRecord& cell, std::uint32_t first_row,
                                  std::uint16_t count, std::uint32_t value_flag, std::uint32_t value) {
    if (count == 0) return 0;  // no row: nothing to link, no last row to name
    // The row to link from is the one named at 52, or the one at 44 when 52 is kNone.
    std::uint32_t last = le32(table_slot, 52);
    if (last == kNone) last = le32(table_slot, 44);
    if (const std::uint32_t s = load_row_slot(last); s != 0) return s;
    // The next link of that row is pointed at the first new row.
    put32(row_slot, 0, first_row);
    slot_dirty |= bit(Slot::Row);
    if (const std::uint32_t s = load_table_slot(table); s != 0) return s;
    slot_dirty |= bit(Slot::Table);
    // The counters at 36 and 48 both grow by count.
    put32(table_slot, 36, le32(table_slot, 36) + count);
    put32(table_slot, 48, le32(table_slot, 48) + count);
    // Each row record is followed at once by its cell, so rows are kRowWithCell apart. With count
    // 3, the rows sit at first_row, +kRowWithCell and +2·kRowWithCell, and the last of these is
    // what 52 receives.
    constexpr std::uint32_t kRowWithCell = kRowRecordSize + kCellRecordSize;
    put32(table_slot, 52, first_row + kRowWithCell * (count - 1u));

    // Every row gets the same cell with its next link cleared, because that cell is the row's only
    // one.
    CellRecord copy = cell;
    put32(copy, 0, kNone);
    const std::uint16_t s = le16(copy, 10);
    const std::uint16_t k = le16(copy, 12);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t row = first_row + kRowWithCell * i;
        if (static_cast<std::int32_t>(row) < 0 || row > table_stream.size()) return STATUS_SLOT_WRITE;
        std::array<std::uint8_t, kRowRecordSize> r{};
        // The new rows are chained in order, and the last one ends with kNone.
        put32(r, 0, i + 1 < count ? row + kRowWithCell : kNone);
        put32(r, 4, kNone);
        put32(r, 8, row + kRowRecordSize);
        // The row's end column is the cell's first column plus its span.
        put16(r, 12, static_cast<std::uint16_t>(s + k));
        // A cell away from column 0 leaves the columns before it free; at
        // column 0 the free columns follow the row's own cell.
        put16(r, 14, s != 0 ? s : static_cast<std::uint16_t>(0xFFFE - (s + k)));
        put32(r, 16, s != 0 ? kNone : row + kRowRecordSize);
        // Field 20 takes `value` only when bit 0 of value_flag is set; otherwise it is zero.
        put32(r, 20, (value_flag & 1) ? value : 0);
        put_stream(row, r);
        // Only when value_flag is 0 is each row offset added to row_set, after take_entry is
        // called for four bytes.
        if (value_flag == 0) {
            take_entry(sizeof(std::uint32_t));
            row_set.insert(row);
        }
        put_stream(row + kRowRecordSize, copy);
    }
    // The stream end is moved past the cell of the last new row.
    table_stream_end = first_row + kRowWithCell * count;
    return 0;
}

std::uint32_t Converter::intern_cell_format(const CellFormat& format) {
    // Equal format bytes always map to one index, so a format is stored and appended once however
    // often it is interned.
    if (const auto found = cell_format_index_.find(bytes_key(format))) return *found;
    const auto index = static_cast<std::uint32_t>(cell_formats.size());
    take_entry(2 * format.size());
    cell_formats.emplace(index, std::vector<std::uint8_t>(format.begin(), format.end()));
    cell_format_index_.insert(bytes_key(format), index);
    append_item(format);
    return index;
}

// ---- anchor names ----------------------------------------------------------------------

Registered Converter::add_to_name_set(std::uint32_t& handle, std::uint32_t& page_handle, std::uint32_t& page_count,
                                      std::string_view name, std::uint32_t value) {
    // The set is created on first use, and only while a page is open. Its handle is the vector
    // size after the push, so it is one above the set's index and 0 can mean that no set exists.
    if (handle == 0) {
        if (page.open_page == kNone) return {as_status(STATUS_NO_PAGE_OPEN), std::nullopt};
        budget_.reserve(anchor_sets, 1);
        take_entry(0);
        anchor_sets.emplace_back();
        handle = static_cast<std::uint32_t>(anchor_sets.size());
        page_handle = handle;
        page_count = 0;
    }
    // The length limit is checked after the set is created, so a rejected first name still leaves
    // an empty set in place.
    if (name.size() > kMaxKey) return {as_status(STATUS_OUT_OF_RANGE), std::nullopt};
    // The name is appended before the lookup. When it turns out to be a duplicate, the stream is
    // cut back to its earlier size, and the index and value of the first entry are kept.
    const std::size_t before = record_stream.size();
    append_item(name);
    NameSet& set = anchor_sets[handle - 1];
    if (const auto found = set.index.find(name)) {
        record_stream.resize(before);
        return {as_status(STATUS_ALREADY_THERE), *found};
    }
    const auto index = static_cast<std::uint32_t>(set.entries.size());
    // take_entry is called once for the index entry and once for the stored copy of the name.
    take_entry(name.size());
    set.index.insert(name, index);
    budget_.reserve(set.entries, 1);
    take_entry(name.size());
    set.entries.emplace_back(std::string(name), value);
    // The page count grows only for names that were new.
    ++page_count;
    return {0, index};
}

Registered Converter::add_anchor_name(std::string_view name) {
    // An anchor's value is the length of the page text so far, which is the position of the next
    // text.
    return add_to_name_set(anchor_set_handle, page.anchor_handle, page.anchor_count, name,
                           static_cast<std::uint32_t>(page_text.size()));
}

}  // namespace css::builder
