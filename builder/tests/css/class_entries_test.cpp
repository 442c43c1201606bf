// Table and row-group classes: the examples byte for byte, random shapes
// decoded back by the document reader's entry decoders, lots, the class
// records against their store trace, and each failure.
#include "css/cells/class_entries.h"

#include "read/cells.h"
#include "texts.h"
#include "zuvu/zuvu.h"
#include "../zuvu/writer_support.h"

#include <gtest/gtest.h>

namespace {

using namespace css::cells;
using writertest::hex;
using Bytes = std::vector<std::uint8_t>;
using Styles = std::map<std::uint32_t, css::kinds::StyleKind>;

// Styles 0..n-1 of kind = style + 1, or as given.
Styles styles(std::uint32_t n) {
    // Maps style i to kind {1, i + 1}, so styles(3) gives kinds 1, 2 and 3 for styles 0, 1 and 2.
    Styles s;
    for (std::uint32_t i = 0; i < n; ++i) s[i] = {1, i + 1};
    return s;
}

// A state whose pools hold the shapes as given, ranked in that order.
CellLayout state(const std::vector<Bytes>& tables, const std::vector<Bytes>& groups) {
    // Every shape is interned with a count of 0 and then both pools are sorted by count. The shape
    // counts are set to how many shapes were given, which table_entries and row_group_entries use
    // as the number of ranks to emit.
    CellLayout l = new_string_pool();
    for (const Bytes& t : tables) (void)intern_string(l.table_shapes, t, 0);
    for (const Bytes& g : groups) (void)intern_string(l.group_shapes, g, 0);
    (void)shell_sort_by_count(l.table_shapes, l.table_shapes.entries.size());
    (void)shell_sort_by_count(l.group_shapes, l.group_shapes.entries.size());
    l.table_shape_count = static_cast<std::uint32_t>(tables.size());
    l.group_shape_count = static_cast<std::uint32_t>(groups.size());
    return l;
}

// Cells in one plain row with these styles.
std::vector<ShapeCell> row(const std::vector<std::uint32_t>& styles) {
    // Cell k sits at column k of row 0 with 1 × 1 spans. This is the shape the reader assumes when
    // an entry carries no spans.
    std::vector<ShapeCell> cells;
    for (std::size_t k = 0; k < styles.size(); ++k) cells.push_back({styles[k], static_cast<std::uint16_t>(k), 0, 1, 1});
    return cells;
}

// Builds one row-group shape, assigns kinds to styles 0 to kinds − 1, and returns the first packed
// entry. It returns an empty vector on failure, so the byte comparison then fails.
Bytes group_entry(std::uint16_t rows, const std::vector<ShapeCell>& cells, std::uint32_t kinds = 8) {
    auto l = state({}, {group_shape(rows, cells)});
    EXPECT_TRUE(shape_kinds(l, styles(kinds)).ok());
    auto e = row_group_entries(l);
    EXPECT_TRUE(e.ok());
    return e ? e->at(0) : Bytes{};
}

// Byte 2 is the low byte of the cell count and byte 3 the row count. Three cells of style 4 show a
// single kind 05 at the end.
TEST(ClassEntries, RowGroupExamples) {
    // Kinds are style + 1.
    EXPECT_EQ(group_entry(1, row({4, 4, 4})), hex("04 12 03 01 00 05"));
    EXPECT_EQ(group_entry(1, row({0, 1, 2, 3})), hex("04 14 04 01 01 02 03 04"));
    EXPECT_EQ(group_entry(1, row({0, 0, 0, 1})), hex("04 10 04 01 00 02 01 03 02 01"));
    // Two rows: spans follow, one byte each.
    std::vector<ShapeCell> two = row({0, 0});
    two[1].row = 1;
    two[1].column = 0;
    // Per cell, the spans are column, row, colspan and rowspan: cell 0 is 00 00 01 01 and cell 1
    // is 00 01 01 01.
    EXPECT_EQ(group_entry(2, two), hex("04 02 02 02 00 01 00 00 01 01 00 01 01 01"));
    // A row whose cells are out of column order is no plain row.
    std::vector<ShapeCell> swapped = row({0, 0});
    std::swap(swapped[0].column, swapped[1].column);
    // The swapped columns appear in the spans as 01 00 01 01 followed by 00 00 01 01.
    EXPECT_EQ(group_entry(1, swapped), hex("04 02 02 01 00 01 01 00 01 01 00 00 01 01"));
    // A span of 256 makes 2-byte span numbers.
    std::vector<ShapeCell> wide_span = row({0});
    wide_span[0].colspan = 256;
    // Once a colspan of 256 exceeds one byte, every span field in the entry widens to two bytes.
    EXPECT_EQ(group_entry(1, wide_span), hex("04 22 01 01 00 01 0000 0000 0100 0001"));

    // 20000 cells: the high bytes of the counts follow the head.
    std::vector<std::uint32_t> many(20000, 2);
    // 20000 is 0x4E20, so 0x20 goes in the head and 0x4E follows it. The 20000 equal kinds (style
    // 2, kind 3) take one byte, keeping the entry at 8 bytes.
    const Bytes big = group_entry(1, row(many));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 8), hex("04 13 20 01 4E 00 00 03"));
    EXPECT_EQ(big.size(), 8u);
}

// The first entry shows layout 3, attributes 7 and 8, and kind 3 (style 2 + 1). These are followed
// by 16-bit columns 3, rows 4, groups 3 and cells 9.
TEST(ClassEntries, TableExamples) {
    const std::uint32_t classes[] = {0, 0, 1};
    auto l = state({table_shape({.columns = 3, .rows = 4, .cells = 9, .style = 2, .layout = 3, .attributes = {7, 8}},
                                classes),
                    table_shape({.columns = 1, .rows = 0x12345, .cells = 2, .style = 0, .layout = 9}, classes)},
                   {});
    ASSERT_TRUE(shape_kinds(l, styles(3)).ok());
    const auto e = table_entries(l);
    ASSERT_TRUE(e.ok());
    // Classes 0 0 1: two runs, n × 1 = 3 is below 2 × 2 × 1: one byte each, padded.
    EXPECT_EQ(e->at(0), hex("0E 04 03 07 08 03 0003 0004 0003 0009 00 00 01 00"));
    // 0x12345 rows make the wide head; a layout past 4 is none.
    EXPECT_EQ(e->at(1), hex("0E 05 00 00 00 01 0001 2345 0003 0002 00 00 0001 0000 0000 00 00 01 00"));
}

// Random shapes, packed and read back by the reader's entry decoders.
TEST(ClassEntries, ReaderDecodesRandomEntries) {
    namespace rc = qr::read::cells;
    // Seed residues pick the larger cases: 400 kinds, up to 300 rows, 600 cells, column 1000, 3000
    // groups and rows below 100000. These reach the wide forms.
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        testsupport::Rng r(seed);
        const std::uint32_t kinds = seed % 4 == 0 ? 400 : 1 + r.below(6);
        // A row group.
        const std::uint16_t rows = static_cast<std::uint16_t>(1 + r.below(seed % 5 == 0 ? 300 : 3));
        std::vector<ShapeCell> cells;
        const std::uint32_t n = 1 + r.below(seed % 7 == 0 ? 600 : 12);
        std::uint32_t style = r.below(kinds);
        for (std::uint32_t k = 0; k < n; ++k) {
            if (r.below(3) == 0) style = r.below(kinds);
            // Every third seed builds a plain row, which lets the encoder leave out spans.
            const bool plain = seed % 3 == 0;
            cells.push_back({style, static_cast<std::uint16_t>(plain ? k : r.below(seed % 11 == 0 ? 1000 : 20)),
                             static_cast<std::uint16_t>(plain ? 0 : r.below(rows)),
                             static_cast<std::uint16_t>(plain ? 1 : 1 + r.below(3)),
                             static_cast<std::uint16_t>(plain ? 1 : 1 + r.below(3))});
        }
        // A table.
        std::vector<std::uint32_t> classes;
        const std::uint32_t groups = 1 + r.below(seed % 9 == 0 ? 3000 : 20);
        std::uint32_t cls = r.below(kinds);
        for (std::uint32_t g = 0; g < groups; ++g) {
            if (r.below(seed % 2 == 0 ? 2 : 40) == 0) cls = r.below(kinds);
            classes.push_back(cls);
        }
        const TableHead head{static_cast<std::uint16_t>(r.below(70000)), r.below(seed % 6 == 0 ? 100000 : 50),
                             r.below(70000), r.below(kinds), static_cast<std::uint8_t>(r.below(6)),
                             {static_cast<std::uint8_t>(r.below(256)), static_cast<std::uint8_t>(r.below(256))}};

        auto l = state({table_shape(head, classes)}, {group_shape(rows, cells)});
        ASSERT_TRUE(shape_kinds(l, styles(kinds)).ok());
        const auto t = table_entries(l);
        const auto g = row_group_entries(l);
        ASSERT_TRUE(t.ok() && g.ok());

        const auto group = rc::decode_row_group(g->at(0));
        ASSERT_TRUE(group) << seed << ": " << group.error().fmt();
        EXPECT_EQ(group->cell_count, n);
        EXPECT_EQ(group->row_count, rows);
        rc::NumberCursor formats(group->formats);
        for (std::uint32_t k = 0; k < n; ++k) {
            const auto f = formats.next();
            ASSERT_TRUE(f) << seed;
            EXPECT_EQ(*f, cells[k].style + 1) << seed << " cell " << k;
            const rc::CellSpan want{cells[k].column, cells[k].row, cells[k].colspan, cells[k].rowspan};
            // A decoded group without spans stands for the plain row, so cell k is compared as
            // column k of row 0 with 1 × 1 spans.
            const rc::CellSpan got = group->spans ? group->spans->at(k) : rc::CellSpan{static_cast<std::uint16_t>(k), 0, 1, 1};
            EXPECT_EQ(got, want) << seed << " cell " << k;
        }

        const auto table = rc::decode_table_entry(t->at(0));
        ASSERT_TRUE(table) << seed << ": " << table.error().fmt();
        EXPECT_EQ(table->columns, head.columns);
        EXPECT_EQ(table->rows, head.rows);
        EXPECT_EQ(table->groups, groups);
        EXPECT_EQ(table->cells, head.cells);
        EXPECT_EQ(table->format, head.style + 1);
        // Only layouts 1 to 4 survive as the frame; any other value decodes as 0.
        EXPECT_EQ(table->frame, head.layout >= 1 && head.layout <= 4 ? head.layout : 0);
        EXPECT_EQ(table->border_width, head.attributes[0]);
        EXPECT_EQ(table->table_byte, head.attributes[1]);
        rc::NumberCursor list(table->group_list);
        for (std::uint32_t c : classes) {
            const auto v = list.next();
            ASSERT_TRUE(v) << seed;
            EXPECT_EQ(*v, c) << seed;
        }
    }
}

// The 69999 threes exceed the 16-bit run count. They are split into runs of 65535 (FFFF) and 4464
// (0x1170) before the single run of 4.
TEST(ClassEntries, RunsLongerThan16BitsAreSplit) {
    std::vector<std::uint32_t> classes(70000, 3);
    classes.back() = 4;
    auto l = state({table_shape({.columns = 1, .rows = 70000, .cells = 70000}, classes)}, {});
    ASSERT_TRUE(shape_kinds(l, styles(1)).ok());
    const auto t = table_entries(l);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(Bytes(t->at(0).end() - 14, t->at(0).end()), hex("0003 0003 FFFF 0003 1170 0004 0001"));
    const auto table = qr::read::cells::decode_table_entry(t->at(0));
    ASSERT_TRUE(table) << table.error().fmt();
    qr::read::cells::NumberCursor list(table->group_list);
    for (std::uint32_t c : classes) ASSERT_EQ(list.next(), c);
}

// Most failures report 0xFFFFFFFF. A kind above 0xFFFE reports 0x80000000 instead.
TEST(ClassEntries, Failures) {
    const std::uint32_t one[] = {0};
    struct Case {
        const char* name;
        std::vector<Bytes> tables, groups;
        Styles styles;
        bool at_kinds;  // fails in shape_kinds, else in the entries
        std::uint32_t status;
    };
    Bytes short_table = table_shape({}, one);
    // 39 bytes is less than the table head, so shape_kinds rejects the shape before any entry is
    // built.
    short_table.resize(39);
    Bytes short_group = group_shape(1, row({0, 0}));
    short_group.pop_back();
    Bytes few_classes = table_shape({}, one);
    // Byte 8 now claims two groups while only one class follows, so the shape passes shape_kinds
    // and fails only in table_entries.
    few_classes[8] = 2;  // two groups, one class
    Styles huge = styles(1);
    // Style 1 gets kind 0xFFFF, one past the largest kind accepted.
    huge[1] = {1, 0xFFFF};
    const Case cases[] = {
        {"a table shape shorter than its head", {short_table}, {}, styles(1), true, 0xFFFFFFFF},
        {"a row-group shape shorter than its cells", {}, {short_group}, styles(1), true, 0xFFFFFFFF},
        {"a table style without kind", {table_shape({.style = 5}, one)}, {}, styles(1), true, 0xFFFFFFFF},
        {"a cell style without kind", {}, {group_shape(1, row({0, 7}))}, styles(1), true, 0xFFFFFFFF},
        {"a kind above 0xFFFE", {}, {group_shape(1, row({0, 1}))}, huge, true, 0x80000000},
        {"a table shape short of its classes", {few_classes}, {}, styles(1), false, 0xFFFFFFFF},
        {"a row group without cells", {}, {group_shape(1, {})}, styles(1), false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        auto l = state(c.tables, c.groups);
        const auto k = shape_kinds(l, c.styles);
        if (c.at_kinds) {
            ASSERT_FALSE(k.ok()) << c.name;
            EXPECT_EQ(k.error(), c.status) << c.name;
            continue;
        }
        ASSERT_TRUE(k.ok()) << c.name;
        const auto t = table_entries(l);
        const auto g = row_group_entries(l);
        // The table failure is checked first, then the row-group failure, and 0 means neither
        // failed.
        const auto failed = !t ? t.error() : !g ? g.error() : 0u;
        EXPECT_EQ(failed, c.status) << c.name;
    }

    // Asking for more ranks than the pool holds is a program error.
    auto l = state({table_shape({}, one)}, {});
    // The pool holds one table shape but two ranks are requested, which throws instead of
    // returning a status.
    l.table_shape_count = 2;
    EXPECT_THROW((void)table_entries(l), store::ProgramError);
}

TEST(ClassEntries, Lots) {
    // Each entry is `s` bytes of value 1; only the sizes matter to lots.
    auto sizes = [](std::vector<std::size_t> n) {
        std::vector<Bytes> e;
        for (std::size_t s : n) e.push_back(Bytes(s, 1));
        return e;
    };
    using Starts = std::vector<std::uint16_t>;
    EXPECT_EQ(lots(sizes({})).value(), Starts{});
    EXPECT_EQ(lots(sizes({10000, 10000, 10000})).value(), (Starts{0, 1, 2}));
    // A lot holds at most 16384 bytes: 8192 + 8192 fit, the 1 starts lot 2, and 1 + 16384 is too
    // much, so 16384 starts lot 3. The empty entry still fits after it.
    EXPECT_EQ(lots(sizes({8192, 8192, 1, 16384, 0})).value(), (Starts{0, 2, 3}));
    // 0 + 16384 fill the first lot exactly, so the 1 starts a second lot at index 2.
    EXPECT_EQ(lots(sizes({0, 16384, 1})).value(), (Starts{0, 2}));
    // A single 16385-byte entry fits no lot, giving status 0x85160007 from lots, class_records and
    // cell_records alike.
    const auto too_long = lots(sizes({5, 16385}));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), 0x85160007u);
    EXPECT_EQ(class_records(0, sizes({16385})).error(), 0x85160007u);
    EXPECT_EQ(cell_records(0, sizes({16385})).error(), 0x85160007u);
}

TEST(ClassEntries, RecordsAgreeWithTheirTrace) {
    // 6000 + 6000 + 4000 = 16000 fit one lot, and adding 9000 would not. The second lot is 9000 +
    // 7000 = 16000, giving lots of 3 and 2 entries.
    const std::vector<Bytes> five{Bytes(6000, 1), Bytes(6000, 2), Bytes(4000, 3), Bytes(9000, 4), Bytes(7000, 5)};
    for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}}) {
        const auto recs = class_records(cls, five);
        ASSERT_TRUE(recs.ok());
        // Two lots of 3 and 2 entries.
        EXPECT_TRUE(writertest::framed(recs->header, 0x07));
        // After the kind byte and the class, the header lists the boundaries 0, 3 and 5: each
        // lot's first entry and the total.
        EXPECT_EQ(writertest::payload(recs->header), (Bytes{0x02, cls, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05}));
        ASSERT_EQ(recs->records.size(), 2u);
        const Bytes second = writertest::payload(recs->records[1]);
        // The second lot starts at entry 3 and ends before 5. 0x2328 = 9000 and 0x3E80 = 16000 are
        // its entries' running end offsets.
        EXPECT_EQ(Bytes(second.begin(), second.begin() + 12), (Bytes{0x06, cls, 0, 3, 0, 5, 0, 0, 0x23, 0x28, 0x3E, 0x80}));
        std::vector<Bytes> emitted{recs->header};
        emitted.insert(emitted.end(), recs->records.begin(), recs->records.end());

        auto trace = cell_records(cls, five);
        ASSERT_TRUE(trace.ok());
        store::StoreTrace both;
        // Appending the trace into an empty store trace should keep every entry.
        append_entries(both, trace.value());
        EXPECT_EQ(both.size(), trace->size());
        auto s = writertest::store_at(4);
        // At store 4 the emitted header and records must match the trace. expect_changes_fail then
        // checks that altered traces are reported as failures.
        EXPECT_EQ(writertest::failure_of(zuvu::check_store_trace(s, "classes", both, emitted, 4)), std::nullopt);
        writertest::expect_changes_fail("classes", both, emitted, 4, zuvu::check_store_trace);
    }
    // No entries: a header alone.
    const auto none = class_records(0, {});
    ASSERT_TRUE(none.ok());
    // Without entries only the header is written, and its payload holds no lot boundaries.
    EXPECT_EQ(writertest::payload(none->header), hex("02 00 00 00"));
    EXPECT_TRUE(none->records.empty());
}

}  // namespace
