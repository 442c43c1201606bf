// Tables: class records, table instances, section-6 regions and the cell
// layout of one table instance, read from crafted documents.
#include "read/cells.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

#include "open_doc.h"
#include "vazir.h"
#include "vazir_props.h"

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace cells = qr::read::cells;
namespace props = qr::read::props;
using cells::Cell;
using cells::Region;
using qr::read::FormatError;

namespace {

// Builds small table documents in memory with VazirDb, opens them and checks what the cells reader
// makes of them: cell starts, spans and formats from table_instance, section-6 regions, class-0
// and class-1 entry decoding, and the problems read_classes collects. TableDoc gathers records and
// places them in sections and the property directory when open() runs. Plain gives a 2 × 2
// baseline table that most damage cases edit before calling doc(). Failures are compared by their
// exact fmt() text, and problems that do not stop a table are checked in t->problems. cat appends
// b to a copy of a.
Bytes cat(Bytes a, const Bytes& b) {
    put_bytes(a, b);
    return a;
}

// A document with tables: class-0 and class-1 entries (one record each),
// 04 09 records added as the test goes, the instances and the cell formats.
struct TableDoc {
    // The record store: add() appends a record and returns its number, next() gives the number the
    // next add() will get.
    VazirDb db;
    // Class-0 entries; open() packs all of them into one class record (lot 0) in section 11.
    std::vector<Bytes> tables;
    // Class-1 row-group entries, packed the same way into section 12.
    std::vector<Bytes> groups;
    std::vector<InstanceRecipe> instances;
    std::vector<PropEntry> formats;  // kind 8
    std::vector<Bytes> section6, section7;

    // Adds a 04 09 layout record holding the given numbers and returns its record number, for an
    // InstanceRecipe's record field. Records added this way come before anything open() adds.
    std::uint16_t layout(const Bytes& numbers) { return db.add(layout_record(numbers)); }

    // Records are added in one pass: class records, then sections 6 and 7, then the kind-8 and
    // kind-11 property records, and last the directory that names them. Calling open() twice would
    // add everything again.
    std::shared_ptr<const doc::Document> open() {
        auto section = [&](std::size_t s, const std::vector<Bytes>& records) {
            // An empty list leaves the section unset rather than naming zero records.
            if (records.empty()) return;
            // Taken before adding so that the section range starts at the first of these records,
            // which get consecutive numbers.
            const std::uint16_t first = db.next();
            for (const Bytes& r : records) db.add(r);
            db.record0.section(s, first, static_cast<std::uint16_t>(records.size()));
        };
        section(11, tables.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{class_record(0, tables)});
        section(12, groups.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{class_record(0, groups)});
        section(6, section6);
        section(7, section7);
        std::vector<DirEntry> dir;
        // Kind-8 cell formats with field widths {2, 4, 4} and kind-11 table instances with widths
        // {6, 6}. The TableInstances test shows a {6, 4} width list refused.
        if (!formats.empty()) dir.push_back({8, {2, 4, 4}, db.add(property_record(8, 0, formats, 2)), 1});
        if (!instances.empty()) dir.push_back({11, {6, 6}, db.add(instance_record(0, instances)), 1});
        // Added after the records it points at, since it needs their numbers.
        db.record0.property_directory = db.add(property_directory(dir));
        return ::open(db);
    }
};

// Leaves format_index and format at their defaults, so an expected cell built here matches only a
// decoded cell that took no format.
Cell cell(std::uint32_t start, std::uint32_t end, std::uint32_t row, std::uint16_t column, std::uint16_t column_span = 1,
          std::uint16_t row_span = 1) {
    Cell c;
    c.start = start;
    c.end = end;
    c.row = row;
    c.column = column;
    c.column_span = column_span;
    c.row_span = row_span;
    return c;
}

// The 2 × 2 table at [100, 120): one class-1 entry per row, cells starting at
// 101 (implied), 105, 110 and 115.
struct Plain {
    // Four cells in two row groups of one row each. Every table shape refers to class-1 entry 0,
    // the group below.
    TableShape shape{.flags = 0x02, .columns = 2, .rows = 2, .groups = 2, .cells = 4};
    GroupShape group{.flags = 0x02, .cell_count = 2, .row_count = 1, .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}}};
    InstanceRecipe instance;
    // Layout numbers: first the group starts after the first group (110), then the cell starts
    // after each group's first cell (105, then 115). The first group's start and each group's
    // first cell start are implied.
    Bytes starts = cat(numbers(4, {110}), numbers(4, {105, 115}));
    // Text start 100, length 20, instance 0, so the table text is [100, 120).
    cells::TableRequest request{100, 20, 0};

    // Works on a copy of instance and points its record at a new layout of starts. Edits to
    // instance, starts, shape or group must come before this call.
    TableDoc doc() const {
        TableDoc d;
        d.tables = {shape.build()};
        d.groups = {group.build()};
        InstanceRecipe i = instance;
        i.record = d.layout(starts);
        d.instances = {i};
        return d;
    }
};

// Cells cover [101, 119): one unit after the table start up to one unit before its end. Each cell
// ends where the next starts.
const std::vector<Cell> kPlainCells = {cell(101, 105, 0, 0), cell(105, 110, 0, 1), cell(110, 115, 1, 0),
                                       cell(115, 119, 1, 1)};

TEST(TableInstance, EveryLayoutEncodingGivesTheSameCells) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        Bytes numbers;
    };
    // Each case encodes the same starts. With table-relative group offsets, 100 + 10 = 110. With
    // cell offsets from their group, 101 + 4 = 105 and 110 + 5 = 115. Setting both cell bits
    // (0x06) reads 1-byte offsets.
    const Case cases[] = {
        {"text offsets", 0x00, cat(numbers(4, {110}), numbers(4, {105, 115}))},
        {"group offsets from the table", 0x01, cat(numbers(2, {10}), numbers(4, {105, 115}))},
        {"1-byte cell offsets", 0x02, cat(numbers(4, {110}), numbers(1, {4, 5}))},
        {"2-byte cell offsets", 0x04, cat(numbers(4, {110}), numbers(2, {4, 5}))},
        {"both cell bits: 1 byte", 0x06, cat(numbers(4, {110}), numbers(1, {4, 5}))},
        {"over records", 0x08, cat(numbers(4, {110}), numbers(4, {105, 115}))},
        {"over records, short numbers", 0x0B, cat(numbers(2, {10}), numbers(1, {4, 5}))},
    };
    for (const auto& c : cases) {
        Plain p;
        p.instance.flags = c.flags;
        p.starts = c.numbers;
        // Under bit 0x08 the offset is 999, far past any record, yet the cells still decode, so
        // that encoding does not read the offset.
        p.instance.offset = (c.flags & 0x08) ? 999 : 4;  // records of their own start at byte 4
        auto d = p.doc();
        const auto document = d.open();
        auto t = cells::table_instance(*document, p.request);
        ASSERT_TRUE(t) << c.name << ": " << t.error().fmt();
        EXPECT_EQ(t->cells, kPlainCells) << c.name;
        // Without a caption the caption range is empty at the first cell start, 101.
        EXPECT_FALSE(t->has_caption);
        EXPECT_EQ(t->caption_start, 101u);
        EXPECT_EQ(t->caption_end, 101u);
        EXPECT_EQ(t->start, 100u);
        EXPECT_EQ(t->end, 120u);
        EXPECT_EQ(t->rows, 2u);
        EXPECT_EQ(t->columns, 2);
        EXPECT_TRUE(t->problems.empty()) << c.name;
    }
}

// Tests a table with a caption, spanning cells, cell formats and a frame. Span rows are relative
// to their row group: the second group's {0, 0, ...} lands on table row 1. Format indexes are
// 1-based: 1 picks the first kind-8 entry, 2 the second, and 3 is past the list.
TEST(TableInstance, SpanningTableWithCaptionFormatsAndFrame) {
    // Three columns, two rows: A spans two columns, B two rows; C and D below A.
    TableDoc d;
    d.tables = {TableShape{.flags = 0x04, .frame = 0x15, .border_width = 2, .table_byte = 3, .format = 1,
                           .columns = 3, .rows = 2, .groups = 2, .cells = 4, .group_list = number_list({0, 1}, false)}
                    .build()};
    // The second group's run list gives both of its cells format 3.
    d.groups = {GroupShape{.flags = 0x04, .cell_count = 2, .row_count = 1, .formats = number_list({1, 2}, false),
                           .spans = {{0, 0, 2, 1}, {2, 0, 1, 2}}}
                    .build(),
                GroupShape{.flags = 0x08, .cell_count = 2, .row_count = 1, .formats = number_runs({{3, 2}}, true),
                           .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}}}
                    .build()};
    d.formats = {PropEntry{{0, 0}, {Bytes{0, 0, 0, 10}, std::nullopt}}, PropEntry{{0, 0}, {Bytes{1, 0, 0, 20}, std::nullopt}}};
    // 2-byte group offsets from the table start, 1-byte cell offsets from their group.
    const std::uint16_t r = d.layout(cat(Bytes{0xEE, 0xEE}, cat(numbers(2, {10, 30}), numbers(1, {8, 5}))));
    d.instances = {{.flags = 0x03, .class0 = 0, .record = r, .offset = 6, .caption = 1}};
    const auto document = d.open();
    auto t = cells::table_instance(*document, {1000, 50, 0});
    ASSERT_TRUE(t) << t.error().fmt();

    std::vector<Cell> want = {cell(1010, 1018, 0, 0, 2, 1), cell(1018, 1030, 0, 2, 1, 2), cell(1030, 1035, 1, 0),
                              cell(1035, 1049, 1, 1)};
    // The first row takes formats 1 and 2 from its list; both cells of the second row take format
    // 3 from the run.
    const std::uint32_t indexes[] = {1, 2, 3, 3};
    for (std::size_t i = 0; i < 4; ++i) want[i].format_index = indexes[i];
    want[0].format.width = 10;
    want[0].format.width_mode = 1;
    want[1].format.width = 20;
    want[1].format.width_mode = 0;
    want[1].format.cell_flags = 1;
    EXPECT_EQ(t->cells, want);
    EXPECT_TRUE(t->has_caption);
    EXPECT_EQ(t->caption_flag, 1);
    EXPECT_EQ(t->caption_start, 1001u);
    EXPECT_EQ(t->caption_end, 1010u);
    EXPECT_EQ(t->format_index, 1u);
    // The table's own format 1 decodes to the same values as the first cell's.
    EXPECT_EQ(t->format, want[0].format);
    EXPECT_EQ(t->frame, 0x15);
    EXPECT_EQ(t->border_width, 2);
    EXPECT_EQ(t->table_byte, 3);
    EXPECT_EQ(t->columns, 3);
    EXPECT_EQ(t->rows, 2u);
    // Format 3 is past the list: the cells keep the default and the table goes on.
    ASSERT_EQ(t->problems.size(), 2u);
    for (const auto& p : t->problems) EXPECT_EQ(p.fmt(), "damaged file: kind-8 index past the last cell format");
}

// Tests two instances that read different parts of one layout record.
TEST(TableInstance, NestedTablesShareOneLayoutRecord) {
    // The outer 2 × 2 table at [100, 120); the inner one-cell table with a caption
    // lies in the outer table's second cell, [106, 109). Both layouts are packed
    // in one record.
    TableDoc d;
    d.tables = {TableShape{.flags = 0x02, .columns = 2, .rows = 2, .groups = 2, .cells = 4}.build(),
                TableShape{.flags = 0x02, .columns = 1, .rows = 1, .groups = 1, .cells = 1,
                           .group_list = single_number(1)}
                    .build()};
    d.groups = {GroupShape{.flags = 0x02, .cell_count = 2, .row_count = 1, .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}}}.build(),
                GroupShape{.flags = 0x12, .cell_count = 1, .row_count = 1}.build()};
    // The inner numbers begin 4 + 4 + 8 = 16 bytes into the record, which is the inner instance's
    // offset.
    const std::uint16_t r = d.layout(cat(cat(numbers(4, {110}), numbers(4, {105, 115})), numbers(4, {108})));
    d.instances = {{.flags = 0, .class0 = 0, .record = r, .offset = 4},
                   {.flags = 0, .class0 = 1, .record = r, .offset = 16, .caption = 1}};
    const auto document = d.open();
    auto outer = cells::table_instance(*document, {100, 20, 0});
    ASSERT_TRUE(outer) << outer.error().fmt();
    EXPECT_EQ(outer->cells, kPlainCells);
    // The inner text [106, 109) with a caption: the stored group start 108 ends the caption begun
    // at 107. Its one cell [108, 108) stops one unit before the end at 109.
    auto inner = cells::table_instance(*document, {106, 3, 1});
    ASSERT_TRUE(inner) << inner.error().fmt();
    EXPECT_EQ(inner->cells, (std::vector<Cell>{cell(108, 108, 0, 0)}));
    EXPECT_EQ(inner->caption_start, 107u);
    EXPECT_EQ(inner->caption_end, 108u);
    EXPECT_EQ(inner->instance, 1u);
}

// The unit by which cells stand off the table's start and end depends on text_flags and mib_enum
// as the cases list. A group without a span list puts its cells in one row, one per column.
TEST(TableInstance, CharacterUnitAndGroupsWithoutSpanLists) {
    struct Case {
        const char* name;
        std::uint16_t text_flags, mib;
        std::uint32_t unit;
    };
    const Case cases[] = {
        {"windows-1252", 0, 2252, 1}, {"UTF-16BE flag", 0x10, 2252, 2}, {"UTF-8 flag", 0x08, 1013, 1},
        {"UTF-16 MIBenum", 0, 1013, 2}, {"UTF-16LE MIBenum", 0, 1014, 2}, {"UTF-16LE 1015", 0, 1015, 2},
        {"Shift_JIS", 0, 17, 1},        {"UTF-8 MIBenum", 0, 106, 1},
    };
    for (const auto& c : cases) {
        // The writer's row group 04 12 03 01 00 05: three cells in one row, format 5.
        TableDoc d;
        d.tables = {TableShape{.flags = 0x02, .columns = 3, .rows = 1, .groups = 1, .cells = 3}.build()};
        d.groups = {Bytes{0x04, 0x12, 0x03, 0x01, 0x00, 0x05}};
        // One group and no caption, so only the two cell starts after the first are stored.
        d.instances = {{.record = d.layout(numbers(4, {210, 220}))}};
        d.db.record0.text_flags = c.text_flags;
        d.db.record0.mib_enum = c.mib;
        const auto document = d.open();
        auto t = cells::table_instance(*document, {200, 30, 0});
        ASSERT_TRUE(t) << c.name << ": " << t.error().fmt();
        // With unit 2 the cells are [202, 210), [210, 220) and [220, 228).
        std::vector<Cell> want = {cell(200 + c.unit, 210, 0, 0), cell(210, 220, 0, 1), cell(220, 230 - c.unit, 0, 2)};
        for (auto& w : want) w.format_index = 5;
        EXPECT_EQ(t->cells, want) << c.name;
        EXPECT_EQ(t->problems.size(), 3u) << c.name;  // format 5 is past the (empty) kind-8 list
    }
}

// Each case edits a fresh Plain. "good" shows the unedited baseline gives "ok", so each other text
// comes from its one edit.
TEST(TableInstance, DamagedTablesFailWithTheirOwnText) {
    struct Case {
        const char* name;
        std::function<void(Plain&)> edit;
        const char* error;
    };
    // "table past 2^32" sets 0xFFFFFFF0 + 0x10, which is exactly 2^32. "cells without text" sets a
    // zero-length table. The span and column cases all give the same outside-the-table text.
    const Case cases[] = {
        {"good", [](Plain&) {}, nullptr},
        {"instance past", [](Plain& p) { p.request.instance = 1; }, "damaged file: table instance past the last"},
        {"class-0 past", [](Plain& p) { p.instance.class0 = 1; },
         "damaged file: table instance naming a missing class-0 entry"},
        {"class-0 invalid", [](Plain& p) { p.shape.flags = 0x04; p.shape.group_list = Bytes{0}; },
         "damaged file: table instance naming a missing class-0 entry"},
        {"more groups than cells", [](Plain& p) { p.shape.cells = 1; },
         "damaged file: class-0 entry with more groups than cells"},
        {"layout short", [](Plain& p) { p.starts.pop_back(); }, "truncated file: 04 09 cell layout"},
        {"layout offset past", [](Plain& p) { p.instance.offset = 200; }, "truncated file: 04 09 cell layout"},
        {"table past 2^32", [](Plain& p) { p.request = {0xFFFFFFF0, 0x10, 0}; }, "damaged file: table past 2^32"},
        {"group list short", [](Plain& p) { p.shape.flags = 0; p.shape.group_list = number_runs({{0, 1}, {0, 0}}, false); },
         "damaged file: class-0 group list shorter than the 04 09 groups"},
        {"class-1 past", [](Plain& p) { p.shape.group_list = single_number(1); },
         "damaged file: row group naming a missing class-1 entry"},
        {"class-1 invalid", [](Plain& p) { p.group.formats = Bytes{}; p.group.spans = {}; },
         "damaged file: row group naming a missing class-1 entry"},
        {"class-1 without cells", [](Plain& p) { p.group.cell_count = 0; p.group.spans = {}; },
         "damaged file: class-1 entry without cells"},
        {"fewer cell starts", [](Plain& p) { p.shape.cells = 3; },
         "damaged file: 04 09 with fewer cell starts than the row groups' cells"},
        {"more cell starts", [](Plain& p) { p.shape.cells = 5; p.starts = cat(numbers(4, {110}), numbers(4, {105, 115, 116})); },
         "damaged file: 04 09 with more cell starts than the row groups' cells"},
        {"format list short", [](Plain& p) { p.group.flags = 0x00; p.group.formats = number_runs({{1, 1}}, false); },
         "damaged file: class-1 format list shorter than its cells"},
        {"column span 0", [](Plain& p) { p.group.spans[1] = {1, 0, 0, 1}; },
         "damaged file: cell outside the table's columns and rows"},
        {"row span 0", [](Plain& p) { p.group.spans[1] = {1, 0, 1, 0}; },
         "damaged file: cell outside the table's columns and rows"},
        {"past the columns", [](Plain& p) { p.shape.columns = 1; },
         "damaged file: cell outside the table's columns and rows"},
        {"past the rows", [](Plain& p) { p.shape.rows = 1; }, "damaged file: cell outside the table's columns and rows"},
        {"row span past the rows", [](Plain& p) { p.group.spans[0] = {0, 0, 1, 2}; },
         "damaged file: cell outside the table's columns and rows"},
        {"cell before the previous", [](Plain& p) { p.starts = cat(numbers(4, {110}), numbers(4, {112, 115})); },
         "damaged file: cell starts out of order or outside the table"},
        {"cell before the table text",
         [](Plain& p) {
             // A caption makes the first group start stored. Here it is 100, the table start
             // itself, before the text the cells may use.
             p.instance.caption = 1;
             p.starts = cat(numbers(4, {100, 110}), numbers(4, {105, 115}));
         },
         "damaged file: cell starts out of order or outside the table"},
        {"cell past the table", [](Plain& p) { p.starts = cat(numbers(4, {110}), numbers(4, {105, 120})); },
         "damaged file: cell starts out of order or outside the table"},
        {"cells without text", [](Plain& p) { p.request = {0, 0, 0}; p.starts = cat(numbers(4, {1}), numbers(4, {1, 1})); },
         "damaged file: table of cells without text"},
        {"group start past 2^32",
         [](Plain& p) {
             // Table-relative 2-byte group offsets: 0xFFFFFF00 + 0xFFFF passes 2^32.
             p.instance.flags = 0x01;
             p.request = {0xFFFFFF00, 0x20, 0};
             p.starts = cat(numbers(2, {0xFFFF}), numbers(4, {105, 115}));
         },
         "damaged file: cell start past 2^32"},
        {"cell start past 2^32",
         [](Plain& p) {
             // Group offset 0x10 puts the group at 0xFFFFFF10, and a 2-byte cell offset of 0xFFFF
             // from there passes 2^32.
             p.instance.flags = 0x05;
             p.request = {0xFFFFFF00, 0x20, 0};
             p.starts = cat(numbers(2, {0x10}), numbers(2, {0xFFFF, 1}));
         },
         "damaged file: cell start past 2^32"},
    };
    for (const auto& c : cases) {
        Plain p;
        c.edit(p);
        auto d = p.doc();
        const auto document = d.open();
        auto t = cells::table_instance(*document, p.request);
        // text_of gives "ok" for a success and the error text otherwise.
        EXPECT_EQ(text_of(t), c.error ? c.error : "ok") << c.name;
    }
}

// A layout record that cannot be used fails the table. With no groups only the caption is checked:
// a caption needs at least one unit of table text, and no caption needs none.
TEST(TableInstance, LayoutRecordsAndCaptionsThatCannotBeUsed) {
    struct Case {
        const char* name;
        std::uint16_t record;  // 0: the table's own layout record
        std::uint8_t caption;
        std::uint32_t groups, cells;
        cells::TableRequest request;
        const char* error;
    };
    const Case cases[] = {
        {"record past the last", 900, 0, 2, 4, {100, 20, 0}, "damaged file: 04 09 past the last record"},
        {"not a 04 09 record", 1, 0, 2, 4, {100, 20, 0},
         "damaged file: table instance pointing at a record other than 04 09"},
        {"no groups, caption", 0, 1, 0, 0, {100, 0, 0}, "damaged file: table caption outside the table"},
        {"no groups, empty caption", 0, 1, 0, 0, {100, 1, 0}, nullptr},
        {"no groups, no caption", 0, 0, 0, 0, {100, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        Plain p;
        p.shape.groups = c.groups;
        p.shape.cells = c.cells;
        p.instance.caption = c.caption;
        p.request = c.request;
        TableDoc d = p.doc();
        // Record 1 is not a layout record; 900 is past the last record.
        if (c.record != 0) d.instances[0].record = c.record;
        const auto document = d.open();
        auto t = cells::table_instance(*document, p.request);
        EXPECT_EQ(text_of(t), c.error ? c.error : "ok") << c.name;
        // A table without groups decodes to no cells.
        if (t) { EXPECT_TRUE(t->cells.empty()) << c.name; }
    }
}

TEST(TableInstance, NumbersOverRecordsFollowTheRunSizes) {
    struct Case {
        const char* name;
        std::uint16_t many;  // cells of class-1 entry 1 (entry 0 has one cell)
        std::vector<std::pair<std::uint16_t, std::uint16_t>> runs;  // the group list
    };
    // 4097 groups: the 4096 stored group starts fill their record, so the cell
    // starts begin in the next one. Two groups, the second of 4097 cells: the one
    // group start counts in its record's run, which takes 4095 cell starts; the
    // last cell start is in the next record.
    const Case cases[] = {{"full head record", 2, {{1, 4096}, {0, 1}}}, {"shared record", 4097, {{0, 1}, {1, 1}}}};
    for (const auto& c : cases) {
        std::vector<std::uint16_t> entry_of_group;
        for (auto [value, count] : c.runs) entry_of_group.insert(entry_of_group.end(), count, value);
        const auto groups = static_cast<std::uint32_t>(entry_of_group.size());
        std::vector<std::uint32_t> group_starts, cell_starts;
        std::vector<Cell> want;
        // Each cell is one byte long, from 1 upward, so the last cell ends at the final value of
        // at.
        std::uint32_t at = 1;  // one-byte cells from the table start + 1
        for (std::uint32_t g = 0; g < groups; ++g) {
            // Class-1 entry 0 has one cell, entry 1 has c.many, matching the group shapes below.
            const std::uint32_t n = entry_of_group[g] == 0 ? 1 : c.many;
            // The first group's start and each group's first cell start are implied, so they are
            // not stored.
            if (g > 0) group_starts.push_back(at);
            for (std::uint32_t k = 0; k < n; ++k, ++at) {
                if (k > 0) cell_starts.push_back(at);
                want.push_back(cell(at, at + 1, g, static_cast<std::uint16_t>(k)));
            }
        }
        TableDoc d;
        d.tables = {TableShape{.flags = 0x08,
                               .columns = c.many,
                               .rows = groups,
                               .groups = groups,
                               .cells = static_cast<std::uint32_t>(want.size()),
                               .group_list = number_runs(c.runs, true)}
                        .build()};
        d.groups = {GroupShape{.flags = 0x12, .cell_count = 1, .row_count = 1}.build(),
                    GroupShape{.flags = 0x13, .cell_count = c.many, .row_count = 1}.build()};
        // Runs of 4096 4-byte numbers per record after its head.
        std::vector<Bytes> records;
        std::size_t next_cell = 0;
        // Group starts fill records 4096 at a time. A record left short takes cell starts in its
        // remaining room, 4096 - n. In "shared record" n = 1, so 4095 cell starts join it and the
        // last one goes to a second record.
        for (std::size_t g = 0; g < group_starts.size(); g += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, group_starts.size() - g);
            Bytes r = numbers(4, std::vector<std::uint32_t>(group_starts.begin() + static_cast<std::ptrdiff_t>(g),
                                                            group_starts.begin() + static_cast<std::ptrdiff_t>(g + n)));
            if (n < 4096) {
                next_cell = std::min<std::size_t>(cell_starts.size(), 4096 - n);
                r = cat(r, numbers(4, std::vector<std::uint32_t>(cell_starts.begin(),
                                                                 cell_starts.begin() + static_cast<std::ptrdiff_t>(next_cell))));
            }
            records.push_back(r);
        }
        // Remaining cell starts go 4096 to a record. In "full head record" all 4096 land here
        // because the head record is full.
        for (; next_cell < cell_starts.size(); next_cell += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, cell_starts.size() - next_cell);
            records.push_back(numbers(4, std::vector<std::uint32_t>(
                                             cell_starts.begin() + static_cast<std::ptrdiff_t>(next_cell),
                                             cell_starts.begin() + static_cast<std::ptrdiff_t>(next_cell + n))));
        }
        // The instance names only the first record. The second is added right after it, so the
        // reader has to go on to the next record.
        ASSERT_EQ(records.size(), 2u) << c.name;
        const std::uint16_t first = d.layout(records[0]);
        d.layout(records[1]);
        d.instances = {{.flags = 0x08, .record = first}};
        const auto document = d.open();
        // Length at + 1 makes the table end one past the last cell's end, matching the unit
        // stand-off seen in Plain.
        auto t = cells::table_instance(*document, {0, at + 1, 0});
        ASSERT_TRUE(t) << c.name << ": " << t.error().fmt();
        EXPECT_EQ(t->cells.size(), want.size()) << c.name;
        EXPECT_TRUE(t->cells == want) << c.name;
    }
}

// Problems with cell formats, section-6 regions and section-7 blocks are listed in t->problems
// while the cells still decode. The expected order shows per-cell formats first, then regions,
// then blocks, then the table's own format.
TEST(TableInstance, ProblemsOfRegionsBlocksAndFormatsDoNotStopTheTable) {
    Plain p;
    p.group.flags = 0x04;
    // Format 1 names the one kind-8 entry and 7 is past it. The table's own format 9 is past it
    // too.
    p.group.formats = number_list({1, 7}, false);
    p.shape.format = 9;
    TableDoc d = p.doc();
    d.formats = {PropEntry{{0, 0}, {}}};
    d.section6 = {Bytes{0x04, 0x09, 0, 0}};  // not a table: the regions fail
    TableRecipe no_byte_column;
    // Keys and values only, with no byte column.
    no_byte_column.keys = {90};
    no_byte_column.values = {50};
    d.section7 = {no_byte_column.build()};
    const auto document = d.open();
    auto t = cells::table_instance(*document, p.request);
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->cells.size(), 4u);
    std::vector<std::string> texts;
    for (const auto& e : t->problems) texts.push_back(e.fmt());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "damaged file: kind-8 index past the last cell format",  // second cell of the first row
                         "damaged file: kind-8 index past the last cell format",  // and of the second
                         "unsupported document format: section without 04 02 tables",
                         "damaged file: section-7 table without its byte column",
                         "damaged file: kind-8 index past the last cell format",  // the table's own format
                     }));
    EXPECT_TRUE(t->regions.empty());
    EXPECT_TRUE(t->preformatted.empty());
}

// Regions are kept when they meet [100, 120). [90, 105) reaches in from before, the empty [105,
// 105) lies inside, and [119, 124) starts inside. The row at 120 starts at the table end and is
// left out. Of the blocks, only key 102 with length 3 ([102, 105)) lies in the table.
TEST(TableInstance, RegionsAndBlocksOfTheTableText) {
    Plain p;
    TableDoc d = p.doc();
    TableRecipe regions;
    regions.keys = {90, 105, 119, 120};
    regions.values = {15, 0, 5, 3};
    regions.second = std::vector<std::uint32_t>{1, 2, 3, 4};
    regions.layout = 2;
    d.section6 = {regions.build()};
    TableRecipe blocks;
    blocks.keys = {102, 130};
    blocks.values = {3, 1};
    blocks.layout = 2;
    blocks.column_kind = 3;
    blocks.raw = Bytes{0, 8, 0, 7, 1, 2, 0, 0, 0, 0};
    d.section7 = {blocks.build()};
    const auto document = d.open();
    auto t = cells::table_instance(*document, p.request);
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->regions, (std::vector<Region>{{90, 105, 1}, {105, 105, 2}, {119, 124, 3}}));
    EXPECT_EQ(t->preformatted, (std::vector<qr::read::page::PreformattedBlock>{{102, 105, 1, 2, 7}}));
    EXPECT_TRUE(t->problems.empty());
}

// A bad instance fails only its own call. The class data is built on the first table_instance call
// and kept, so read_classes returns the same object afterwards.
TEST(TableInstance, ADamagedLayoutFailsOnlyItsTableAndTheFailureStays) {
    Plain p;
    TableDoc d = p.doc();
    d.instances.push_back({.record = 1});  // the bookmark record, not a layout
    const auto document = d.open();
    // Nothing is read when the document opens; the first table_instance call fills the classes.
    EXPECT_FALSE(document->classes.filled());
    EXPECT_EQ(text_of(cells::table_instance(*document, {100, 20, 1})),
              "damaged file: table instance pointing at a record other than 04 09");
    EXPECT_TRUE(document->classes.filled());
    const cells::Classes* classes = &cells::read_classes(*document);
    auto good = cells::table_instance(*document, {100, 20, 0});
    ASSERT_TRUE(good) << good.error().fmt();
    EXPECT_EQ(good->cells, kPlainCells);
    EXPECT_EQ(classes, &cells::read_classes(*document));  // built once
}

// Eight threads make their first calls at once; all of them must decode the table and see one
// Classes object.
TEST(TableInstance, ConcurrentFirstCallersShareOneBuild) {
    Plain p;
    TableDoc d = p.doc();
    const auto document = d.open();
    std::vector<const cells::Classes*> seen(8);
    std::vector<int> decoded(8);  // not vector<bool>: each thread writes its own element
    {
        // The jthreads join when this block ends, so every element is written before the checks
        // below.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&, i] {
                auto t = cells::table_instance(*document, p.request);
                decoded[i] = t && t->cells == kPlainCells;
                seen[i] = &cells::read_classes(*document);
            });
        }
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(decoded[i]) << i;
        EXPECT_EQ(seen[i], seen[0]) << i;
    }
    // The properties are likewise built once and returned by reference.
    EXPECT_EQ(&props::read_properties(*document), &props::read_properties(*document));
}

// [SECTION] Regions

TEST(Section6Regions, KeepsEveryRegionThatTouchesTheRange) {
    // Overlapping regions; the result must match a scan of every row.
    const std::vector<std::uint32_t> keys = {10, 20, 25, 40, 41, 60}, lengths = {5, 30, 0, 1, 0, 100};
    // The regions overlap. Row 1 ([20, 50)) spans rows 2 to 4, and row 5 runs far past the others.
    TableRecipe t;
    t.keys = keys;
    t.values = lengths;
    t.second = std::vector<std::uint32_t>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    t.layout = 2;
    VazirDb db;
    db.record0.section(6, db.add(t.build()), 1);
    const auto document = open(db);
    // Every range is checked, including empty ones with lo == hi, against the reference scan
    // below.
    for (std::uint32_t lo = 0; lo < 170; lo += 3) {
        for (std::uint32_t hi = lo; hi < 175; hi += 7) {
            std::vector<Region> want;
            // The rows the table gives: the one that holds lo, then those below hi.
            std::size_t holder = 0;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // The holder is the last row starting at or before lo, or row 0 when none does.
                if (keys[i] <= lo) holder = i;
            }
            // The scan starts at the holder, so an earlier row reaching into the range is not
            // expected. For lo 42, the holder is 41, and [20, 50) is left out. Rows ending at or
            // before lo are skipped, and the scan stops at the first key at or past hi.
            for (std::size_t i = holder; i < keys.size() && lo < hi; ++i) {
                const std::uint32_t end = keys[i] + lengths[i];
                if (keys[i] >= hi) break;
                if (keys[i] < lo && end <= lo) continue;
                want.push_back({keys[i], end, (*t.second)[i]});
            }
            auto r = cells::section6_regions(*document, lo, hi);
            ASSERT_TRUE(r) << r.error().fmt();
            EXPECT_EQ(*r, want) << lo << ".." << hi;
        }
    }
}

// A missing flag column is an error only when a row is used. From 15 to 18, row 10 ends at 15 and
// row 20 is past 18, so no row is used. A region ending at 0xFFFFFFF0 + 0x10 = 2^32 is refused,
// and one ending at 0xFFFFFFFF is kept.
TEST(Section6Regions, RefusesRowsItCannotUse) {
    struct Case {
        const char* name;
        TableRecipe table;
        std::uint32_t lo, hi;
        const char* error;
    };
    TableRecipe one_column;
    one_column.keys = {10, 20};
    one_column.values = {5, 5};
    TableRecipe far;
    far.keys = {0xFFFFFFF0};
    far.values = {0x10};
    far.second = std::vector<std::uint32_t>{1};
    far.layout = 2;
    TableRecipe last;
    last.keys = {0xFFFFFFF0};
    last.values = {0xF};
    last.second = std::vector<std::uint32_t>{1};
    last.layout = 2;
    const Case cases[] = {
        {"no flag column", one_column, 0, 30, "damaged file: section-6 table without its flag column"},
        {"no flag column, row passed over", one_column, 15, 18, nullptr},
        {"past 2^32", far, 0xFFFFFFF0, 0xFFFFFFFF, "damaged file: section-6 region past 2^32"},
        {"ends at 2^32 - 1", last, 0xFFFFFFF0, 0xFFFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        VazirDb db;
        db.record0.section(6, db.add(c.table.build()), 1);
        const auto document = open(db);
        EXPECT_EQ(text_of(cells::section6_regions(*document, c.lo, c.hi)), c.error ? c.error : "ok") << c.name;
    }
}

// [SECTION] Classes

std::vector<std::uint16_t> items(const cells::NumberList& list, std::size_t at_most = 100) {
    std::vector<std::uint16_t> out;
    cells::NumberCursor cursor(list);
    while (out.size() < at_most) {
        auto v = cursor.next();
        if (!v) break;
        out.push_back(*v);
    }
    return out;
}

TEST(ClassEntries, DecodeHeadsAndNumberLists) {
    struct Case {
        const char* name;
        Bytes entry;
        std::vector<std::uint16_t> groups;  // the group list's items
        std::uint32_t rows, group_count, cell_count;
        std::uint16_t format;
        const char* error;
    };
    // A single number repeats once per group, and a zero-count run adds nothing ({5, 3}, {7, 0},
    // {9, 2} gives 5, 5, 5, 9, 9). An odd byte list may lack its final pad. Counts the bytes
    // cannot hold end in a truncation error.
    const Case cases[] = {
        {"single", TableShape{.flags = 0x02, .rows = 3, .groups = 3, .cells = 3, .group_list = single_number(7)}.build(),
         {7, 7, 7}, 3, 3, 3, 0, nullptr},
        {"list of bytes", TableShape{.flags = 0x04, .groups = 4, .cells = 4, .group_list = Bytes{1, 2, 3, 4}}.build(),
         {1, 2, 3, 4}, 1, 4, 4, 0, nullptr},
        {"odd list, pad missing at the end",
         TableShape{.flags = 0x04, .groups = 3, .cells = 3, .group_list = Bytes{1, 2, 3}}.build(), {1, 2, 3}, 1, 3, 3, 0,
         nullptr},
        {"list of shorts", TableShape{.flags = 0x0C, .groups = 2, .cells = 2, .group_list = number_list({300, 2}, true)}.build(),
         {300, 2}, 1, 2, 2, 0, nullptr},
        {"runs", TableShape{.flags = 0x00, .groups = 4, .cells = 4, .group_list = Bytes{0, 2, 1, 3, 2, 1}}.build(),
         {1, 1, 1, 2}, 1, 4, 4, 0, nullptr},
        {"runs with a zero count",
         TableShape{.flags = 0x00, .groups = 5, .cells = 5, .group_list = number_runs({{5, 3}, {7, 0}, {9, 2}}, false)}.build(),
         {5, 5, 5, 9, 9}, 1, 5, 5, 0, nullptr},
        {"wide head",
         TableShape{.flags = 0x03, .format = 0x1234, .rows = 0x10002, .groups = 0x30004, .cells = 0x50006,
                    .group_list = single_number(1)}
             .build(),
         {}, 0x10002, 0x30004, 0x50006, 0x1234, nullptr},
        {"13 bytes", Bytes(13, 14), {}, 0, 0, 0, 0, "truncated file: class-0 table entry"},
        {"head 15", cat(Bytes{15}, Bytes(15, 0)), {}, 0, 0, 0, 0, "damaged file: class-0 entry head"},
        {"wide head cut", [] { Bytes b = TableShape{.flags = 0x03}.build(); b.resize(21); return b; }(), {}, 0, 0, 0, 0,
         "truncated file: class-0 table entry"},
        {"list cut", TableShape{.flags = 0x04, .groups = 4, .cells = 4, .group_list = Bytes{1, 2, 3}}.build(), {}, 0, 0, 0,
         0, "truncated file: class-0 table entry"},
        {"runs cut", TableShape{.flags = 0x00, .groups = 4, .cells = 4, .group_list = Bytes{0, 2, 1, 3, 2}}.build(), {}, 0,
         0, 0, 0, "truncated file: class-0 table entry"},
        {"single cut", TableShape{.flags = 0x02, .group_list = Bytes{0}}.build(), {}, 0, 0, 0, 0,
         "truncated file: class-0 table entry"},
        // Billions of groups in a few bytes: kept as a run, never expanded.
        {"huge list claim", TableShape{.flags = 0x05, .groups = 0xFFFFFFFF, .cells = 0xFFFFFFFF, .group_list = Bytes{1, 2}}.build(),
         {}, 0, 0, 0, 0, "truncated file: class-0 table entry"},
    };
    for (const auto& c : cases) {
        auto t = cells::decode_table_entry(c.entry);
        if (c.error) {
            EXPECT_EQ(text_of(t), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(t) << c.name << ": " << t.error().fmt();
        // Cases with an empty list skip the item check; the wide head's single number would repeat
        // 0x30004 times.
        if (!c.groups.empty()) { EXPECT_EQ(items(t->group_list), c.groups) << c.name; }
        EXPECT_EQ(t->rows, c.rows) << c.name;
        EXPECT_EQ(t->groups, c.group_count) << c.name;
        EXPECT_EQ(t->cells, c.cell_count) << c.name;
        EXPECT_EQ(t->format, c.format) << c.name;
    }
}

// A group without a span list decodes spans as nullopt. Its single format number repeats for every
// cell, as in the writer's entry.
TEST(ClassEntries, DecodeRowGroups) {
    struct Case {
        const char* name;
        Bytes entry;
        std::uint16_t cells, rows;
        std::vector<std::uint16_t> formats;
        std::optional<std::vector<cells::CellSpan>> spans;
        const char* error;
    };
    const Case cases[] = {
        {"writer's entry", Bytes{0x04, 0x12, 0x03, 0x01, 0x00, 0x05}, 3, 1, {5, 5, 5}, std::nullopt, nullptr},
        {"byte spans", GroupShape{.flags = 0x04, .cell_count = 2, .row_count = 2, .formats = Bytes{1, 2},
                                  .spans = {{0, 0, 1, 2}, {1, 1, 1, 1}}}
                           .build(),
         2, 2, {1, 2}, std::vector<cells::CellSpan>{{0, 0, 1, 2}, {1, 1, 1, 1}}, nullptr},
        {"wide head, short spans",
         GroupShape{.flags = 0x23, .cell_count = 0x101, .row_count = 0x102, .formats = single_number(4),
                    .spans = std::vector<SpanRecipe>(0x101, SpanRecipe{0x300, 1, 1, 1})}
             .build(),
         0x101, 0x102, std::vector<std::uint16_t>(0x101, 4), std::vector<cells::CellSpan>(0x101, {0x300, 1, 1, 1}),
         nullptr},
        {"odd byte list, then its pad and the spans",
         GroupShape{.flags = 0x04, .cell_count = 3, .row_count = 1, .formats = number_list({1, 2, 3}, false),
                    .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}}
             .build(),
         3, 1, {1, 2, 3}, std::vector<cells::CellSpan>{{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}, nullptr},
        {"3 bytes", Bytes{4, 0, 1}, 0, 0, {}, std::nullopt, "truncated file: class-1 row-group entry"},
        {"wide, 5 bytes", Bytes{4, 1, 1, 1, 0}, 0, 0, {}, std::nullopt, "truncated file: class-1 row-group entry"},
        {"head 5", Bytes{5, 0x12, 1, 1, 0, 0}, 0, 0, {}, std::nullopt, "damaged file: class-1 entry head"},
        {"formats cut", Bytes{4, 0x04, 3, 1, 1, 2}, 0, 0, {}, std::nullopt, "truncated file: class-1 row-group entry"},
        {"spans cut", Bytes{4, 0x02, 2, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1}, 0, 0, {}, std::nullopt,
         "truncated file: class-1 row-group entry"},
    };
    for (const auto& c : cases) {
        auto g = cells::decode_row_group(c.entry);
        if (c.error) {
            EXPECT_EQ(text_of(g), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(g) << c.name << ": " << g.error().fmt();
        EXPECT_EQ(g->cell_count, c.cells) << c.name;
        EXPECT_EQ(g->row_count, c.rows) << c.name;
        // Allows up to 1000 items, so the 0x101 formats of the wide head all come back.
        EXPECT_EQ(items(g->formats, 1000), c.formats) << c.name;
        EXPECT_EQ(g->spans, c.spans) << c.name;
    }
}

// A bad record stops its own class. Later records of that class are not read, and other classes
// are unaffected. The problem records the Record stage, class 0 and the bad record's number.
TEST(ClassRecords, AFailingRecordEndsItsClassOnly) {
    const Bytes entry = TableShape{}.build();
    auto edited = [&](std::function<void(Bytes&)> f) {
        Bytes b = class_record(1, {entry});
        f(b);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> second;  // records after a good first one
        std::size_t tables;
        const char* error;
    };
    const Case cases[] = {
        {"good, with a 04 07 record between", {Bytes{0x04, 0x07, 0, 0}, class_record(1, {entry})}, 2, nullptr},
        {"one byte", {Bytes{0x04}}, 1, "truncated file: 04 08 class entries"},
        {"nine bytes", {edited([](Bytes& b) { b.resize(9); })}, 1, "truncated file: 04 08 class entries"},
        {"tag", {edited([](Bytes& b) { b[1] = 9; })}, 1, "damaged file: not a 04 08 record"},
        {"byte 4", {edited([](Bytes& b) { b[4] = 4; })}, 1, "damaged file: not a 04 08 record"},
        {"end before first", {edited([](Bytes& b) { set_u16(b, 8, 0); })}, 1,
         "damaged file: 04 08 end before its first entry"},
        {"offsets cut", {edited([](Bytes& b) { b.resize(13); })}, 1, "truncated file: 04 08 class entries"},
        {"offsets decreasing", {edited([](Bytes& b) { set_u16(b, 10, 0x100); })}, 1,
         "damaged file: 04 08 entry offsets decreasing"},
        {"entry past the record", {edited([](Bytes& b) { b.pop_back(); })}, 1, "truncated file: 04 08 class entries"},
        {"lots out of order", {class_record(2, {entry})}, 1, "damaged file: 04 08 lots out of order"},
    };
    for (const auto& c : cases) {
        TableDoc d;
        const std::uint16_t first = d.db.next();
        // Lot 0 first, then the case's records. A lot-2 record at the end only follows correctly
        // after lot 1.
        d.db.add(class_record(0, {entry}));
        for (const Bytes& r : c.second) d.db.add(r);
        d.db.add(class_record(2, {entry}));  // never read after a failure
        d.db.record0.section(11, first, static_cast<std::uint16_t>(2 + c.second.size()));
        // One row group in section 12 shows class 1 still read after class 0 fails.
        d.groups = {GroupShape{}.build()};
        const auto document = d.open();
        const auto& classes = cells::read_classes(*document);
        EXPECT_EQ(classes.row_groups.size(), 1u) << c.name;
        if (!c.error) {
            EXPECT_EQ(classes.tables.size(), 3u) << c.name;
            EXPECT_TRUE(classes.problems.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(classes.tables.size(), c.tables) << c.name;
        ASSERT_EQ(classes.problems.size(), 1u) << c.name;
        EXPECT_EQ(classes.problems[0].stage, cells::ClassStage::Record);
        EXPECT_EQ(classes.problems[0].cls, 0);
        EXPECT_EQ(classes.problems[0].number, first + 1u) << c.name;
        EXPECT_EQ(classes.problems[0].error.fmt(), c.error) << c.name;
    }
    // A section reaching past the last record.
    VazirDb db;
    // Section 13 claims five records but only one follows. Its second entry has a single byte, so
    // it stays not present with an Entry-stage problem for class 2, entry 1. The record-level
    // problem comes first.
    db.record0.section(13, db.add(class_record(0, {Bytes{0, 9}, Bytes{0}})), 5);
    const auto document = open(db);
    const auto& classes = cells::read_classes(*document);
    ASSERT_EQ(classes.page_states.size(), 2u);
    EXPECT_TRUE(classes.page_states[0].present);
    EXPECT_EQ(classes.page_states[0].state, 9);
    EXPECT_FALSE(classes.page_states[1].present);
    ASSERT_EQ(classes.problems.size(), 2u);
    EXPECT_EQ(classes.problems[0].error.fmt(), "damaged file: class record past the last record");
    EXPECT_EQ(classes.problems[1].stage, cells::ClassStage::Entry);
    EXPECT_EQ(classes.problems[1].cls, 2);
    EXPECT_EQ(classes.problems[1].number, 1u);
    EXPECT_EQ(classes.problems[1].error.fmt(), "truncated file: class-2 page state");
}

// The 04 07 record before the class record is passed over, as it is between class-0 records.
TEST(ClassRecords, ReadsTheWritersPageStates) {
    // The writer's header record (kind 07, skipped) and its one-lot class record for class 2.
    VazirDb db;
    const std::uint16_t first = db.add(Bytes{0x04, 0x07, 0xCC, 0xCC, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01});
    db.add(Bytes{0x04, 0x08, 0xCC, 0xCC, 0x06, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06,
                 0x06, 0x02, 0x00, 0x00, 0x00, 0x00});
    db.record0.section(13, first, 2);
    const auto document = open(db);
    const auto& classes = cells::read_classes(*document);
    EXPECT_TRUE(classes.problems.empty());
    ASSERT_EQ(classes.page_states.size(), 1u);
    EXPECT_TRUE(classes.page_states[0].present);
    EXPECT_EQ(classes.page_states[0].state, 0x02);
}

// A bad entry keeps its index with valid false, and the entries after it still decode. A problem's
// number is the entry index within its class.
TEST(ClassRecords, BadEntriesStayInvalidAtTheirPlace) {
    TableDoc d;
    d.tables = {TableShape{}.build(), Bytes{14, 0}, TableShape{.columns = 7}.build()};
    d.groups = {Bytes{4}, GroupShape{}.build()};
    const auto document = d.open();
    const auto& classes = cells::read_classes(*document);
    ASSERT_EQ(classes.tables.size(), 3u);
    EXPECT_TRUE(classes.tables[0].valid);
    EXPECT_FALSE(classes.tables[1].valid);
    EXPECT_EQ(classes.tables[2].columns, 7);
    ASSERT_EQ(classes.row_groups.size(), 2u);
    EXPECT_FALSE(classes.row_groups[0].valid);
    EXPECT_TRUE(classes.row_groups[1].valid);
    ASSERT_EQ(classes.problems.size(), 2u);
    EXPECT_EQ(classes.problems[0].number, 1u);
    EXPECT_EQ(classes.problems[0].error.fmt(), "truncated file: class-0 table entry");
    EXPECT_EQ(classes.problems[1].cls, 1);
    EXPECT_EQ(classes.problems[1].number, 0u);
}

// A bad record stops the instances. Those read before it stay, and problems record the failing
// record's number. A width list that is refused fails at the first record.
TEST(TableInstances, ReadOrStopAtTheFirstBadRecord) {
    const std::vector<InstanceRecipe> two = {{.flags = 0x09, .class0 = 0x123, .record = 7, .offset = 8, .caption = 1},
                                           {.flags = 0x04, .class0 = 2, .record = 9, .offset = 10}};
    auto edited = [&](std::function<void(Bytes&)> f) {
        Bytes b = instance_record(2, {{}});
        f(b);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> records;  // after the first, good record
        Bytes widths;
        std::size_t instances;
        const char* error;
    };
    const Case cases[] = {
        {"good", {instance_record(2, {{}})}, {6, 6}, 3, nullptr},
        {"widths", {}, {6, 4}, 0, "unsupported document format: 04 06 field widths of the table instances"},
        {"eleven bytes", {edited([](Bytes& b) { b.resize(11); })}, {6, 6}, 2, "truncated file: 04 05 table instances"},
        {"tag", {edited([](Bytes& b) { b[1] = 6; })}, {6, 6}, 2, "damaged file: not a 04 05 record"},
        {"byte 4", {edited([](Bytes& b) { b[4] = 5; })}, {6, 6}, 2, "damaged file: not a 04 05 record"},
        {"image table", {instance_record(2, {{}}, 0)}, {6, 6}, 2,
         "unsupported document format: 04 05 of another type than table instances"},
        {"last before first", {edited([](Bytes& b) { set_u16(b, 8, 1); })}, {6, 6}, 2,
         "damaged file: 04 05 last instance before the first"},
        {"main cut", {edited([](Bytes& b) { b.pop_back(); })}, {6, 6}, 2, "truncated file: 04 05 table instances"},
        {"column cut", {[] { Bytes b = instance_record(2, {{.caption = 1}}); b.pop_back(); return b; }()}, {6, 6}, 2,
         "truncated file: 04 05 table instances"},
        {"out of order", {instance_record(3, {{}})}, {6, 6}, 2, "damaged file: 04 05 records out of order"},
    };
    for (const auto& c : cases) {
        VazirDb db;
        const std::uint16_t first = db.next();
        db.add(instance_record(0, two));
        for (const Bytes& r : c.records) db.add(r);
        db.record0.property_directory =
            db.add(property_directory({{11, c.widths, first, static_cast<std::uint16_t>(1 + c.records.size())}}));
        const auto document = open(db);
        const auto& classes = cells::read_classes(*document);
        EXPECT_EQ(classes.instances.size(), c.instances) << c.name;
        if (c.instances >= 2) {
            // The fields follow InstanceRecipe: class0, record, offset, flags, caption.
            EXPECT_EQ(classes.instances[0], (cells::TableInstance{0x123, 7, 8, 0x09, 1}));
            EXPECT_EQ(classes.instances[1], (cells::TableInstance{2, 9, 10, 0x04, 0}));
        }
        if (!c.error) {
            EXPECT_TRUE(classes.problems.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(classes.problems.size(), 1u) << c.name;
        EXPECT_EQ(classes.problems[0].cls, cells::kInstanceTable);
        EXPECT_EQ(classes.problems[0].number, c.instances == 0 ? first : first + 1u) << c.name;
        EXPECT_EQ(classes.problems[0].error.fmt(), c.error) << c.name;
    }

    // No kind 11 at all: no instances and no problem. A directory that fails: its error.
    VazirDb none;
    // A directory with no kind 11 gives no instances and no problem. A directory that fails
    // reports its own error, and every table instance is then past the last.
    none.record0.property_directory = none.add(property_directory({{1, {4}, 0, 0}}));
    EXPECT_TRUE(cells::read_classes(*open(none)).problems.empty());
    VazirDb broken;
    broken.record0.property_directory = broken.add(Bytes{0x04, 0x06});
    const auto broken_doc = open(broken);
    const auto& classes = cells::read_classes(*broken_doc);
    ASSERT_EQ(classes.problems.size(), 1u);
    EXPECT_EQ(classes.problems[0].error.fmt(), "truncated file: 04 06 directory");
    EXPECT_EQ(text_of(cells::table_instance(*broken_doc, {0, 10, 0})), "damaged file: table instance past the last");
}

// Fuzzes the saved document and checks only what must hold for any decoded table.
TEST(TableInstance, DamagedBytesNeverBreakTheReader) {
    // Flip bytes of a document with a spanning table: every answer is a value,
    // and a table that decodes has cells that cut its text in order.
    Plain p;
    p.instance.caption = 1;
    p.shape.groups = 2;
    p.starts = cat(numbers(4, {103, 110}), numbers(4, {105, 115}));
    TableDoc d = p.doc();
    d.formats = {PropEntry{{0, 0}, {Bytes{0, 0, 0, 10}, std::nullopt}}};
    const auto original = d.open();
    ASSERT_TRUE(cells::table_instance(*original, p.request));
    const Bytes file(original->image().begin(), original->image().end());
    // Bytes from record 1 onward are changed; record 0 is left as written.
    const std::size_t from = static_cast<std::size_t>(original->record_offsets[1]);
    // A fixed seed makes every run flip the same bytes.
    std::mt19937 rng(99);
    for (int round = 0; round < 600; ++round) {
        Bytes f = file;
        // Four random bytes are overwritten per round, each at a position from `from` up to the
        // end of the file.
        for (int k = 0; k < 4; ++k) f[from + rng() % (f.size() - from)] = static_cast<std::uint8_t>(rng());
        auto document = doc::classify_document(f);
        // A document that no longer opens, or a table that fails, is a valid answer and is
        // skipped.
        if (!document) continue;
        auto t = cells::table_instance(**document, p.request);
        if (!t) continue;
        std::uint32_t at = t->caption_end;
        for (const Cell& c : t->cells) {
            EXPECT_EQ(c.start, at);
            EXPECT_LE(c.start, c.end);
            at = c.end;
        }
        // The cells run without gaps from the caption end to one unit before the table end, 119.
        if (!t->cells.empty()) { EXPECT_EQ(at, p.request.start + p.request.length - 1); }
    }
}

}  // namespace
