// Tables of a hand-made page stream laid out into row-group and table
// layouts, counted, ranked, and their instances read back field by field.
#include "css/cells/table_layouts.h"

#include "css/cells/class_entries.h"
#include "css/cells/table_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using css::cells::Bytes;
using css::cells::CellLayout;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct CellIn {
    std::uint16_t column = 0;
    std::uint32_t start = 0;
    std::uint16_t colspan = 1;
    std::uint16_t rowspan = 1;
    std::uint32_t format = 0;
    bool copy = false;  // a spanning cell's copy in a later row: left out
};

struct TableIn {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<std::vector<CellIn>> rows;
    std::uint32_t format = 0;
    std::uint16_t depth = 0;
    std::uint16_t columns = 1;  // the record's own count: 0 passes the table over
    std::uint32_t caption_start = 0, caption_end = 0;
    std::uint8_t caption_align = 0;
    std::uint8_t spacing = 0, rules = 0, border = 0;
};

void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
std::uint32_t get32(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t get16(const Bytes& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The tables as the handlers leave them: each table record, then its rows and cells.
Bytes stream_of(const std::vector<TableIn>& tables) {
    Bytes s;
    std::uint32_t previous_table = kNone;
    for (const TableIn& t : tables) {
        const auto at = static_cast<std::uint32_t>(s.size());
        s.resize(s.size() + 76, 0);
        if (previous_table != kNone) put32(s, previous_table, at);
        previous_table = at;
        put32(s, at, kNone);
        put32(s, at + 8, t.format);
        s[at + 12] = t.spacing;
        s[at + 13] = t.rules;
        s[at + 14] = t.border;
        s[at + 15] = t.caption_align;
        put32(s, at + 16, t.start);
        put32(s, at + 20, t.end);
        put32(s, at + 24, t.caption_start);
        put32(s, at + 28, t.caption_end);
        put16(s, at + 32, t.depth);
        put16(s, at + 34, t.columns);
        put32(s, at + 36, static_cast<std::uint32_t>(t.rows.size()));
        put32(s, at + 40, kNone);
        std::uint32_t previous_row = kNone;
        for (const auto& row : t.rows) {
            const auto r = static_cast<std::uint32_t>(s.size());
            s.resize(s.size() + 24, 0);
            put32(s, previous_row == kNone ? at + 40 : previous_row, r);
            previous_row = r;
            put32(s, r, kNone);
            put32(s, r + 8, kNone);
            std::uint32_t link = r + 8;
            for (const CellIn& c : row) {
                const auto x = static_cast<std::uint32_t>(s.size());
                s.resize(s.size() + 20, 0);
                put32(s, link, x);
                link = x;
                put32(s, x, kNone);
                put32(s, x + 4, c.format);
                s[x + 8] = c.copy ? 1 : 0;
                put16(s, x + 10, c.column);
                put16(s, x + 12, c.colspan);
                put16(s, x + 14, c.rowspan);
                put32(s, x + 16, c.start);
            }
        }
    }
    return s;
}

struct Laid {
    CellLayout layout = css::cells::new_string_pool();
    std::vector<std::uint32_t> uses;
    std::uint32_t status = 0;
};

Laid lay_out(const std::vector<TableIn>& tables, std::size_t formats = 4, bool rank = true) {
    Laid l;
    l.uses.assign(formats, 0);
    const Bytes s = stream_of(tables);
    if (auto r = css::cells::lay_out_tables(l.layout, s, l.uses); !r) {
        l.status = r.error();
        return l;
    }
    if (rank)
        if (auto r = css::cells::rank_layouts(l.layout); !r) l.status = r.error();
    return l;
}

// A row-group layout's cells as (column, row, colspan, rowspan).
std::vector<std::array<std::uint16_t, 4>> group_cells(const Bytes& g) {
    std::vector<std::array<std::uint16_t, 4>> out;
    for (std::size_t k = 0; k < get16(g, 2); ++k) {
        const std::size_t at = 20 + 12 * k;
        out.push_back({get16(g, at + 4), get16(g, at + 6), get16(g, at + 8), get16(g, at + 10)});
    }
    return out;
}

TEST(TableLayouts, PlainTableAndItsInstance) {
    TableIn t;
    t.start = 10;
    t.end = 40;
    t.format = 2;
    t.spacing = 3, t.rules = 1, t.border = 2;
    t.caption_start = 11, t.caption_end = 15, t.caption_align = 1;
    t.depth = 1;
    t.rows = {{{0, 16, 1, 1, 1}, {1, 20, 2, 1, 1}}, {{0, 25, 1, 1, 3}, {1, 30, 1, 1, 3}, {2, 33}}};
    Laid l = lay_out({t});
    ASSERT_EQ(l.status, 0u);
    ASSERT_EQ(l.layout.instances.size(), 1u);
    const auto& inst = l.layout.instances[0];
    EXPECT_EQ(inst.groups, 2u);
    EXPECT_EQ(inst.cells, 5u);
    EXPECT_EQ(inst.base, 10u);
    EXPECT_EQ(inst.end, 40u);
    EXPECT_EQ(inst.max_group_start, 25u);  // the later group's first cell
    EXPECT_EQ(inst.max_cell_offset, 8u);   // 33 - 25
    EXPECT_EQ(inst.range_first, 11u);
    EXPECT_EQ(inst.range_last, 15u);
    EXPECT_EQ(inst.range_kind, 2);  // a caption at the bottom
    EXPECT_EQ(inst.depth, 1);
    EXPECT_EQ(l.layout.depth_count, 2u);

    // Cell starts: per group a count, then each start.
    Bytes want;
    auto add = [&](auto v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        want.insert(want.end(), p, p + sizeof v);
    };
    add(std::uint16_t{2}), add(16u), add(20u), add(std::uint16_t{3}), add(25u), add(30u), add(33u);
    EXPECT_EQ(l.layout.group_data, want);

    ASSERT_EQ(l.layout.table_shapes.entries.size(), 1u);
    const Bytes& shape = l.layout.table_shapes.entries[0].bytes;
    ASSERT_EQ(shape.size(), 48u);
    EXPECT_EQ(get16(shape, 2), 3);   // columns: 1 + 2
    EXPECT_EQ(get32(shape, 4), 2u);  // rows
    EXPECT_EQ(get32(shape, 8), 2u);
    EXPECT_EQ(get32(shape, 12), 5u);
    EXPECT_EQ(get32(shape, 20), 2u);  // two runs of one group
    EXPECT_EQ(get32(shape, 24), 1u);
    EXPECT_EQ(get32(shape, 32), 2u);  // the table's format
    EXPECT_EQ(shape[36], 1);          // rules
    EXPECT_EQ(shape[37], 2);          // border width
    EXPECT_EQ(shape[38], 3);          // cell spacing
    // Ranked: the groups are referenced by rank, the largest in bytes 28-31.
    const auto& groups = l.layout.group_shapes.entries;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(get32(shape, 40), groups[0].rank);
    EXPECT_EQ(get32(shape, 44), groups[1].rank);
    EXPECT_EQ(get32(shape, 28), 1u);
    // Formats: runs of equal formats in each new group, and the table's own.
    EXPECT_EQ(l.uses, (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

TEST(TableLayouts, LeftOutCellsAndEmptyRows) {
    // Only copies of spanning cells: no group, still an instance and a layout without references.
    TableIn copies;
    copies.start = 1, copies.end = 9;
    copies.rows = {{{0, 2, 1, 1, 0, true}}, {{0, 3, 1, 1, 0, true}}};
    Laid a = lay_out({copies});
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(a.layout.instances.size(), 1u);
    EXPECT_EQ(a.layout.instances[0].groups, 0u);
    EXPECT_TRUE(a.layout.group_data.empty());
    ASSERT_EQ(a.layout.table_shapes.entries.size(), 1u);
    EXPECT_EQ(a.layout.table_shapes.entries[0].bytes.size(), 40u);
    EXPECT_EQ(a.layout.group_shape_count, 0u);

    // A span of 3 over a row without cells: the row is dropped, the span is 2,
    // the group holds two rows.
    TableIn spans;
    spans.start = 1, spans.end = 20;
    spans.rows = {{{0, 2, 1, 3}}, {}, {{1, 5}}};
    Laid b = lay_out({spans});
    ASSERT_EQ(b.status, 0u);
    ASSERT_EQ(b.layout.group_shapes.entries.size(), 1u);
    const Bytes& g = b.layout.group_shapes.entries[0].bytes;
    EXPECT_EQ(get16(g, 4), 2);  // rows
    EXPECT_EQ(group_cells(g), (std::vector<std::array<std::uint16_t, 4>>{{0, 0, 1, 2}, {1, 1, 1, 1}}));
    EXPECT_EQ(b.layout.instances[0].groups, 1u);

    // An empty row between groups counts for none of them.
    TableIn gaps;
    gaps.start = 1, gaps.end = 20;
    gaps.rows = {{{0, 2}}, {}, {{0, 5}}};
    Laid c = lay_out({gaps});
    ASSERT_EQ(c.status, 0u);
    EXPECT_EQ(c.layout.instances[0].groups, 2u);
    EXPECT_EQ(get32(c.layout.table_shapes.entries[0].bytes, 4), 2u);
}

TEST(TableLayouts, EqualLayoutsAreStoredOnceAndCounted) {
    TableIn t;
    t.start = 1, t.end = 20;
    t.rows = {{{0, 2}, {1, 3}}, {{0, 4}, {1, 5}}, {{0, 6, 2}}};
    TableIn u = t;
    u.start = 30, u.end = 50;
    for (auto& row : u.rows)
        for (CellIn& c : row) c.start += 30;
    Laid l = lay_out({t, u});
    ASSERT_EQ(l.status, 0u);
    // Two identical tables: one table layout used twice.
    ASSERT_EQ(l.layout.table_shapes.entries.size(), 1u);
    EXPECT_EQ(l.layout.table_shapes.entries[0].uses, 2);
    EXPECT_EQ(l.layout.table_shape_count, 1u);
    // Two equal groups in a row: one layout, counted once per table, in one run of 2.
    ASSERT_EQ(l.layout.group_shapes.entries.size(), 2u);
    EXPECT_EQ(l.layout.group_shapes.entries[0].uses, 2);
    const Bytes& shape = l.layout.table_shapes.entries[0].bytes;
    EXPECT_EQ(get32(shape, 20), 2u);  // runs
    EXPECT_EQ(get32(shape, 24), 2u);  // the longest
    EXPECT_EQ(l.layout.instances[1].class_index, 0);
    // The format counts only the new layouts: the run of format 0 once per
    // group layout, and the table's once.
    EXPECT_EQ(l.uses[0], 3u);
}

TEST(TableLayouts, DepthOfATableWithoutEnd) {
    TableIn t;
    t.start = 5, t.end = 0, t.depth = 1;
    t.rows = {{{0, 6}}};
    TableIn top = t;
    top.depth = 0;
    Laid l = lay_out({t, top});
    ASSERT_EQ(l.status, 0u);
    EXPECT_EQ(l.layout.instances[0].depth, 0);
    EXPECT_EQ(l.layout.instances[1].depth, 0);
    EXPECT_EQ(l.layout.depth_count, 2u);  // from the record's own depth
}

TEST(TableLayouts, TablesWithoutColumnsOrRowsArePassedOver) {
    TableIn none;
    none.columns = 0;
    none.rows = {{{0, 2}}};
    TableIn empty;
    TableIn kept;
    kept.start = 10, kept.end = 14;
    kept.rows = {{{0, 11}}};
    Laid l = lay_out({none, empty, kept});
    ASSERT_EQ(l.status, 0u);
    ASSERT_EQ(l.layout.instances.size(), 1u);
    EXPECT_EQ(l.layout.instances[0].base, 10u);
}

TEST(TableLayouts, EqualUsesRankInPoolOrder) {
    // Four tables of distinct single groups; the third layout used twice.
    std::vector<TableIn> tables;
    for (std::uint16_t w : {1, 2, 3, 3, 4}) {
        TableIn t;
        t.start = static_cast<std::uint32_t>(tables.size() * 10 + 1);
        t.end = t.start + 8;
        t.rows = {{{0, t.start + 1, w}}};
        tables.push_back(t);
    }
    Laid l = lay_out(tables);
    ASSERT_EQ(l.status, 0u);
    std::vector<std::uint16_t> ranks;
    for (const auto& e : l.layout.table_shapes.entries) ranks.push_back(e.rank);
    EXPECT_EQ(ranks, (std::vector<std::uint16_t>{1, 2, 0, 3}));
    std::vector<std::uint16_t> classes;
    for (const auto& i : l.layout.instances) classes.push_back(i.class_index);
    EXPECT_EQ(classes, (std::vector<std::uint16_t>{1, 2, 0, 0, 3}));
}

TEST(TableLayouts, Failures) {
    // A stream that holds no table record where one is due.
    {
        CellLayout layout = css::cells::new_string_pool();
        std::vector<std::uint32_t> uses;
        const Bytes short_stream(75, 0);
        auto r = css::cells::lay_out_tables(layout, short_stream, uses);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), 0xFFFFFFFFu);
    }
    // A row link and a cell link out of the stream, and a row chain that loops.
    {
        TableIn t;
        t.rows = {{{0, 1}}};
        for (std::size_t field : {std::size_t{76 + 8}, std::size_t{40}}) {
            Bytes s = stream_of({t});
            put32(s, field, 5000);
            CellLayout layout = css::cells::new_string_pool();
            std::vector<std::uint32_t> uses(1, 0);
            auto r = css::cells::lay_out_tables(layout, s, uses);
            ASSERT_FALSE(r) << field;
            EXPECT_EQ(r.error(), 0xFFFFFFFFu);
        }
        t.rows = {{{0, 1, 1, 2}}, {}};
        Bytes s = stream_of({t});
        put32(s, 76 + 24 + 20, 76);  // the second row leads back to the first
        CellLayout layout = css::cells::new_string_pool();
        std::vector<std::uint32_t> uses(1, 0);
        auto r = css::cells::lay_out_tables(layout, s, uses);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), 0xFFFFFFFFu);
    }
    // Format indexes past the cell formats: a cell's, and the table's.
    {
        TableIn t;
        t.rows = {{{0, 1, 1, 1, 4}}};
        EXPECT_EQ(lay_out({t}, 4).status, 0x80000000u);
        t.rows = {{{0, 1}}};
        t.format = 4;
        EXPECT_EQ(lay_out({t}, 4).status, 0x80000000u);
    }
}

TEST(TableLayouts, GroupLimits) {
    // 65535 cells in one group pass; one more fails.
    for (std::uint32_t n : {0xFFFFu, 0x10000u}) {
        TableIn t;
        t.end = n + 2;
        t.rows.resize(1);
        for (std::uint32_t k = 0; k < n; ++k) t.rows[0].push_back({static_cast<std::uint16_t>(k), k + 1});
        EXPECT_EQ(lay_out({t}, 1, false).status, n == 0xFFFFu ? 0u : 0x85160003u) << n;
    }
    // 65535 rows held in one group by spans pass. Every row of a group holds
    // a cell, so the next row meets the cell limit before the row limit.
    for (std::uint32_t n : {0xFFFFu, 0x10000u}) {
        TableIn t;
        t.end = n + 2;
        for (std::uint32_t k = 0; k < n; ++k) t.rows.push_back({{0, k + 1, 1, 2}});
        Laid l = lay_out({t}, 1, false);
        EXPECT_EQ(l.status, n == 0xFFFFu ? 0u : 0x85160003u) << n;
        if (n == 0xFFFFu) {
            EXPECT_EQ(get32(l.layout.table_shapes.entries.at(0).bytes, 4), n);
        }
    }
}

TEST(TableLayouts, DistinctTableLayoutLimit) {
    // 0xFFFE distinct table layouts pass; the next new one fails.
    for (std::uint32_t n : {0xFFFEu, 0xFFFFu}) {
        std::vector<TableIn> tables(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            tables[i].start = 2 * i + 1;
            tables[i].end = 2 * i + 2;
            tables[i].rows = {{{0, 2 * i + 2, static_cast<std::uint16_t>(i % 30000 + 1)}}};
            tables[i].spacing = static_cast<std::uint8_t>(i / 30000);
        }
        EXPECT_EQ(lay_out(tables, 1, false).status, n == 0xFFFEu ? 0u : 0x85160006u) << n;
    }
}

}  // namespace
