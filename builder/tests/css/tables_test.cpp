// The table stream and its slots, rows added ahead, the block tree and each
// page's anchor names.
#include "css/builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace css::builder;

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t x;
    std::memcpy(&x, b.data() + at, 4);
    return x;
}
template <std::size_t N>
std::uint32_t u32(const std::array<std::uint8_t, N>& b, std::size_t at) {
    std::uint32_t x;
    std::memcpy(&x, b.data() + at, 4);
    return x;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint16_t x;
    std::memcpy(&x, b.data() + at, 2);
    return x;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t x) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &x, 4);
}
template <std::size_t N>
void put32(std::array<std::uint8_t, N>& b, std::size_t at, std::uint32_t x) {
    std::memcpy(b.data() + at, &x, 4);
}

CellRecord cell(std::uint32_t next, std::uint16_t column, std::uint16_t span, std::uint32_t text = 0) {
    CellRecord c{};
    std::memcpy(c.data(), &next, 4);
    std::memcpy(c.data() + 10, &column, 2);
    std::memcpy(c.data() + 12, &span, 2);
    const std::uint16_t rows = 1;
    std::memcpy(c.data() + 14, &rows, 2);
    std::memcpy(c.data() + 16, &text, 4);
    return c;
}

TEST(Blocks, PastTheLimitOnlyCounted) {
    Converter c;
    std::uint32_t depth = 0;
    for (int i = 0; i < 256; ++i) depth = c.push_block(0);
    EXPECT_EQ(depth, 256u);
    ASSERT_EQ(c.blocks.size(), 256u);
    EXPECT_EQ(c.blocks.back().depth, 255u);  // the 256th is recorded at depth 255
    EXPECT_EQ(c.block_levels[255], 255 * 20);
    EXPECT_EQ(c.push_block(0), 257u);  // the 257th: counted, not recorded
    EXPECT_EQ(c.blocks.size(), 256u);
    EXPECT_EQ(c.greatest_depth, 256u);
    EXPECT_EQ(c.blocks_added, 256u);
    EXPECT_EQ(c.blocks[254].flags, 1u);  // its parent learned it has children
    // Siblings are chained; a caption keeps its flag.
    Converter s;
    s.push_block(0);
    s.push_block(2);
    s.block_depth = 1;
    s.push_block(0);
    EXPECT_EQ(s.blocks[0].flags, 1u);
    EXPECT_EQ(s.blocks[1].next_sibling, 40);
    EXPECT_EQ(s.blocks[1].flags, 2u);
    EXPECT_EQ(s.blocks[2].next_sibling, -1);
}

TEST(TableStream, SlotsWriteBackOnlyWhatChanged) {
    Converter c;
    c.cell_slot.fill(7);
    c.cell_slot_offset = 0;
    EXPECT_EQ(c.write_slot16(), 0);  // clean: nothing written
    EXPECT_TRUE(c.table_stream.empty());
    c.slot_dirty = 2;
    EXPECT_EQ(c.write_slot16(), 0);  // exactly at the stream's end: the stream grows by the record
    EXPECT_EQ(c.table_stream, std::vector<std::uint8_t>(16, 7));
    EXPECT_EQ(c.slot_dirty, 0u);
    c.row_slot_offset = 17;
    c.slot_dirty = 4;
    EXPECT_EQ(c.write_slot24(), 1);  // past the end
    c.table_slot_offset = kNone;
    c.slot_dirty = 1;
    EXPECT_EQ(c.write_slot76(), 1);  // nothing loaded

    // A table record at the end, loaded and changed.
    Converter t;
    t.table_slot.fill(1);
    t.table_slot_offset = 0;
    t.slot_dirty = 1;
    ASSERT_EQ(t.write_slot76(), 0);
    ASSERT_EQ(t.table_stream.size(), 76u);
    t.table_slot.fill(9);
    t.slot_dirty = 1;
    EXPECT_EQ(t.load_table_slot(0), 0u);  // the offset it holds: not written back, even dirty
    EXPECT_EQ(t.table_stream, std::vector<std::uint8_t>(76, 1));
    EXPECT_EQ(t.slot_dirty, 1u);
    t.table_stream.resize(152, 2);
    EXPECT_EQ(t.load_table_slot(76), 0u);  // another: written back first, then loaded
    EXPECT_EQ(std::vector<std::uint8_t>(t.table_stream.begin(), t.table_stream.begin() + 76),
              std::vector<std::uint8_t>(76, 9));
    EXPECT_EQ(t.table_slot[0], 2);
    EXPECT_EQ(t.slot_dirty, 0u);
    EXPECT_EQ(t.load_table_slot(77), STATUS_GENERIC);  // its record would pass the end
    EXPECT_EQ(t.load_table_slot(0x80000000u), STATUS_GENERIC);
    EXPECT_EQ(t.table_slot_offset, 76u);
    // A dirty slot that cannot be written back fails the load.
    t.table_slot_offset = 500;
    t.slot_dirty = 1;
    EXPECT_EQ(t.load_table_slot(0), STATUS_SLOT_WRITE);
    t.slot_dirty = 0;
    EXPECT_EQ(t.load_row_slot(128), 0u);
    EXPECT_EQ(t.row_slot_offset, 128u);
    EXPECT_EQ(t.load_row_slot(129), STATUS_GENERIC);

    EXPECT_EQ(t.write_cell(152, cell(kNone, 1, 1)), 0);  // at the end: grows by 20
    EXPECT_EQ(t.table_stream.size(), 172u);
    EXPECT_EQ(t.write_cell(173, cell(kNone, 1, 1)), 1);
}

TEST(TableStream, RowGaps) {
    Converter c;
    // Cells at columns 0 (span 2) and 5 (span 1).
    c.write_cell(0, cell(20, 0, 2));
    c.write_cell(20, cell(kNone, 5, 1));
    struct Case {
        std::uint32_t first;
        std::uint16_t column;
        std::uint32_t before;
        std::uint16_t gap;
        std::uint32_t cell_before;
    } cases[] = {
        {0, 0, kNone, 3, 0},              // after the first cell, up to column 5
        {0, 3, kNone, 3, 0},              // a cell passed sets the column to its end
        {20, 6, 7, 0xFFFE - 6, 20},       // past the last cell: up to the row's end
        {kNone, 4, 7, 0xFFFE - 4, 7},     // no cells
    };
    for (const auto& k : cases) {
        c.row_slot.fill(0);
        c.slot_dirty = 0;
        ASSERT_EQ(c.find_row_gap(k.first, k.column, k.before), 0);
        std::uint16_t gap;
        std::memcpy(&gap, c.row_slot.data() + 14, 2);
        EXPECT_EQ(gap, k.gap) << k.first << " " << k.column;
        EXPECT_EQ(u32(c.row_slot, 16), k.cell_before);
        EXPECT_EQ(c.slot_dirty, 4u);
    }
    // A cell outside the stream, or a chain that comes back on itself: the row slot stays.
    c.row_slot.fill(0x55);
    c.slot_dirty = 0;
    EXPECT_EQ(c.find_row_gap(30, 0, kNone), 1);
    c.write_cell(0, cell(20, 0, 0));
    c.write_cell(20, cell(0, 0, 0));
    EXPECT_EQ(c.find_row_gap(0, 0, kNone), 1);
    EXPECT_EQ(c.row_slot[14], 0x55);
    EXPECT_EQ(c.slot_dirty, 0u);
}

// A table of one row (at 76, its cell at 100), loaded in the table slot.
Converter one_row_table() {
    Converter c;
    std::vector<std::uint8_t> stream(120, 0);
    put32(stream, 44, 76);     // current row
    put32(stream, 52, kNone);  // no row created ahead yet
    put32(stream, 36, 1);
    put32(stream, 76, kNone);  // the row's next
    put32(stream, 84, 100);
    c.table_stream = stream;
    c.table_stream_end = 120;
    EXPECT_EQ(c.load_table_slot(0), 0u);
    return c;
}

TEST(TableStream, RowsAddedAhead) {
    Converter c = one_row_table();
    ASSERT_EQ(c.add_rows(0, cell(kNone, 2, 1, 100), 120, 2, 0, 9), 0u);
    EXPECT_EQ(c.table_stream_end, 208u);
    EXPECT_EQ(c.row_set, (std::set<std::uint32_t>{120, 164}));
    ASSERT_EQ(c.write_slot76(), 0);
    ASSERT_EQ(c.write_slot24(), 0);
    const auto& s = c.table_stream;
    ASSERT_EQ(s.size(), 208u);
    EXPECT_EQ(u32(s, 76), 120u);  // the old last row links the first new one
    EXPECT_EQ(u32(s, 36), 3u);
    EXPECT_EQ(u32(s, 48), 2u);
    EXPECT_EQ(u32(s, 52), 164u);
    for (const std::uint32_t row : {120u, 164u}) {
        EXPECT_EQ(u32(s, row), row == 120 ? 164u : kNone);
        EXPECT_EQ(u32(s, row + 4), kNone);
        EXPECT_EQ(u32(s, row + 8), row + 24);
        EXPECT_EQ(u16(s, row + 12), 3u);     // after the cell
        EXPECT_EQ(u16(s, row + 14), 2u);     // the columns before it are free
        EXPECT_EQ(u32(s, row + 16), kNone);  // with no cell before them
        EXPECT_EQ(u32(s, row + 20), 0u);     // no row value without the flag
        EXPECT_EQ(u32(s, row + 24), kNone);  // the copy of the cell ends its chain
        EXPECT_EQ(u16(s, row + 24 + 10), 2u);
        EXPECT_EQ(u32(s, row + 24 + 16), 100u);
    }

    // A cell at column 0 leaves the rest of the row free after it; the flag carries the value.
    Converter d = one_row_table();
    ASSERT_EQ(d.add_rows(0, cell(kNone, 0, 3), 120, 1, 1, 9), 0u);
    d.write_slot76();
    EXPECT_EQ(u16(d.table_stream, 134), 0xFFFE - 3);
    EXPECT_EQ(u32(d.table_stream, 136), 144u);
    EXPECT_EQ(u32(d.table_stream, 140), 9u);
    EXPECT_TRUE(d.row_set.empty());
    EXPECT_EQ(u32(d.table_stream, 52), 120u);
    // A second call continues from the last row created ahead.
    ASSERT_EQ(d.add_rows(0, cell(kNone, 0, 3), 164, 1, 1, 9), 0u);
    d.write_slot24();
    EXPECT_EQ(u32(d.table_stream, 120), 164u);
}

TEST(TableStream, RowsThatCannotBeAdded) {
    Converter c = one_row_table();
    EXPECT_EQ(c.add_rows(0, cell(kNone, 0, 1), 121, 1, 0, 0), STATUS_SLOT_WRITE);  // past the stream's end
    EXPECT_EQ(c.table_stream.size(), 120u);

    Converter d = one_row_table();
    put32(d.table_slot, 44, kNone);  // a table without rows
    EXPECT_EQ(d.add_rows(0, cell(kNone, 0, 1), 120, 1, 0, 0), STATUS_GENERIC);

    Converter e = one_row_table();  // no row: nothing changes
    EXPECT_EQ(e.add_rows(0, cell(kNone, 0, 1), 120, 0, 0, 0), 0u);
    EXPECT_EQ(e.slot_dirty, 0u);
    EXPECT_EQ(e.table_stream_end, 120u);
}

TEST(AnchorNames, PerPage) {
    Converter c;
    const auto none = c.add_anchor_name("top");
    EXPECT_EQ(none.status, as_status(STATUS_NO_PAGE_OPEN));
    EXPECT_FALSE(none.index);
    EXPECT_TRUE(c.anchor_sets.empty());

    NameEntry entry;
    ASSERT_EQ(c.add_name("a.html", entry).status, 0);
    ASSERT_EQ(c.add_name("b.html", entry).status, 0);
    ASSERT_EQ(c.start_page("a.html", 0), 0);
    c.append_text(std::vector<std::uint8_t>{'x', 'y'});
    const auto first = c.add_anchor_name("top");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.index, 0u);
    const auto stream = c.record_stream;
    const auto again = c.add_anchor_name("top");
    EXPECT_EQ(again.status, as_status(STATUS_ALREADY_THERE));
    EXPECT_EQ(again.index, 0u);
    EXPECT_EQ(c.record_stream, stream);  // as before the second call
    EXPECT_EQ(c.add_anchor_name("Top").index, 1u);  // names compare byte for byte
    EXPECT_EQ(c.add_anchor_name(std::string(kMaxKey + 1, 'n')).status, as_status(STATUS_OUT_OF_RANGE));
    EXPECT_EQ(c.page.anchor_count, 2u);
    EXPECT_EQ(c.anchor_sets[0].entries, (std::vector<std::pair<std::string, std::uint32_t>>{{"top", 2}, {"Top", 2}}));

    ASSERT_EQ(c.start_page("b.html", 0), 0);  // the next page starts its own set
    const auto next = c.add_anchor_name("top");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.index, 0u);
    EXPECT_EQ(c.anchor_set_handle, 2u);
    EXPECT_EQ(c.pages[0].anchor_set, 1u);
    EXPECT_EQ(c.pages[0].anchor_count, 2u);
}

TEST(TableStream, CellFormatsAreInterned) {
    Converter c;
    CellFormat f{};
    f[35] = 0x21;
    const std::size_t before = c.record_stream.size();
    EXPECT_EQ(c.intern_cell_format(f), 0u);
    EXPECT_EQ(c.intern_cell_format(CellFormat{}), 1u);
    EXPECT_EQ(c.intern_cell_format(f), 0u);
    EXPECT_EQ(c.record_stream.size(), before + 2 * 46);
    EXPECT_EQ(c.cell_formats.at(0)[35], 0x21);
}

}  // namespace
