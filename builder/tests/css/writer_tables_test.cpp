// Cell-layout records and the table directory: random tables read back by the
// document reader, packed and spread layouts around every per-record count,
// the directory's bytes, and each failure.
#include "css/cells/writer_tables.h"

#include "table_pipeline.h"
#include "texts.h"
#include "zuvu/instances.h"
#include "../zuvu/writer_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using css::cells::TableInstance;
using tablecheck::TablePlan;
using writertest::hex;
using Bytes = std::vector<std::uint8_t>;

std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// A table of plain rows: group g starts `group_step` after the one before,
// its cells `cell_step` apart; `far` moves the very last cell on by that much.
TablePlan uniform(std::uint32_t base, std::uint32_t groups, std::uint32_t cells, bool caption,
                  std::uint32_t group_step = 1, std::uint32_t cell_step = 1, std::uint32_t far = 0) {
    TablePlan t;
    t.base = base;
    t.caption = caption;
    t.columns = static_cast<std::uint16_t>(cells);
    std::uint32_t p = base + 1 + (caption ? 1 : 0);
    for (std::uint32_t g = 0; g < groups; ++g) {
        tablecheck::GroupPlan group;
        if (g > 0) p += group_step;
        for (std::uint32_t k = 0; k < cells; ++k) {
            if (k > 0) p += cell_step;
            // Few cells alternate two styles; many share one, to keep the class entry short.
            group.cells.push_back({p, static_cast<std::uint16_t>(k), 0, 1, 1, cells > 1000 ? 0 : k % 2});
        }
        t.groups.push_back(std::move(group));
    }
    t.groups.back().cells.back().start += far;
    t.end = t.groups.back().cells.back().start + 2;
    return t;
}

// The directory entry of instance i: (flags, class low byte, record, place).
struct Entry {
    std::uint8_t flags = 0, class_low = 0;
    std::uint16_t record = 0, place = 0;
    std::optional<std::array<std::uint8_t, 6>> extension;
};

Entry entry(const std::vector<Bytes>& directory, std::size_t i) {
    const Bytes p = writertest::payload(directory.at(i / 512));
    const std::size_t k = i % 512;
    const std::size_t first = be16(p, 2);
    const std::size_t at = 8 + 6 * k;
    Entry e{p[at], p[at + 1], be16(p, at + 2), be16(p, at + 4), std::nullopt};
    if (e.flags & 0x10) {
        std::size_t ext = 8 + be16(p, 6);
        for (std::size_t j = 0; j < k; ++j)
            if (p[8 + 6 * j] & 0x10) ext += 6;
        std::array<std::uint8_t, 6> x{};
        std::memcpy(x.data(), p.data() + ext, 6);
        e.extension = x;
    }
    EXPECT_EQ(first, i - k);
    return e;
}

TEST(WriterTables, RandomTablesReadBackAsBuilt) {
    const tablecheck::Recipe recipes[] = {
        {},
        {.groups = 1, .max_cells = 1, .spans = false},
        {.groups = 6, .max_cells = 9, .cell_gap = 200, .group_gap = 3000, .styles = 5},
        {.groups = 4, .max_cells = 3, .cell_gap = 40000, .styles = 2, .style_base = 300},
        {.groups = 40, .max_cells = 5, .cell_gap = 2, .group_gap = 2, .styles = 1, .spans = false},
    };
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        testsupport::Rng r(seed);
        std::vector<TablePlan> tables;
        std::uint32_t base = 10;
        const std::uint32_t n = 1 + r.below(12);
        for (std::uint32_t i = 0; i < n; ++i) {
            TablePlan t = tablecheck::make_table(r, base, recipes[r.below(std::size(recipes))]);
            t.depth = static_cast<std::uint16_t>(r.below(3));
            base = t.end + r.below(5);
            tables.push_back(std::move(t));
        }
        const auto out = tablecheck::round_trip(tables);
        ASSERT_FALSE(out.status) << "seed " << seed << ": status 0x" << std::hex << *out.status;
        EXPECT_EQ(out.mismatch, "") << "seed " << seed;
        EXPECT_EQ(out.directory.size(), 1u);
    }
}

TEST(WriterTables, NoTablesNoRecords) {
    auto s = tablecheck::detail::store_at(5);
    const auto out = css::cells::writer_tables({}, {}, 5, s);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->records.empty());
    EXPECT_TRUE(out->directory.empty());
    EXPECT_EQ(s.record_count(), 5u);
}

TEST(WriterTables, SmallTablesShareARecord) {
    // 2 groups of 2 cells, text offsets 1 byte: 1 head of 2 bytes + 2 bodies = 4 bytes;
    // with a caption 2 heads + 2 bodies = 6; the odd body of one cell pads to 2.
    const std::vector<TablePlan> tables = {uniform(100, 2, 2, false), uniform(200, 2, 2, true),
                                           uniform(300, 2, 1, false), uniform(400, 1, 2, false)};
    const auto out = tablecheck::round_trip(tables);
    ASSERT_FALSE(out.status);
    EXPECT_EQ(out.mismatch, "");
    ASSERT_EQ(out.layout_records.size(), 1u);
    const std::uint16_t places[] = {4, 8, 14, 16};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const Entry e = entry(out.directory, i);
        EXPECT_EQ(e.record, out.first_layout);
        EXPECT_EQ(e.place, places[i]) << i;
        EXPECT_EQ(e.flags & 0x0F, 0x03) << i;  // 2-byte heads, 1-byte bodies
    }
    // Heads big-endian from the table start, bodies from their group, the last
    // table's single body padded by a zero.
    EXPECT_EQ(out.layout_records[0], [&] {
        Bytes b = out.layout_records[0];
        b.resize(4);
        for (const Bytes& part : {hex("0003 01 01"), hex("0002 0004 01 01"), hex("0002"), hex("01 00")})
            b.insert(b.end(), part.begin(), part.end());
        return b;
    }());
    EXPECT_TRUE(writertest::framed(out.layout_records[0], 0x09));
}

TEST(WriterTables, EmptyLayoutTakesThePlaceOfTheNext) {
    // One group of one cell without a range has nothing to write.
    const std::vector<TablePlan> alone = {uniform(10, 1, 1, false)};
    const auto one = tablecheck::round_trip(alone);
    ASSERT_FALSE(one.status);
    EXPECT_EQ(one.mismatch, "");
    ASSERT_EQ(one.layout_records.size(), 1u);
    EXPECT_EQ(one.layout_records[0].size(), 4u);
    EXPECT_EQ(entry(one.directory, 0).place, 4);

    const std::vector<TablePlan> between = {uniform(10, 2, 2, false), uniform(30, 1, 1, false),
                                            uniform(50, 2, 2, false)};
    const auto three = tablecheck::round_trip(between);
    ASSERT_FALSE(three.status);
    EXPECT_EQ(three.mismatch, "");
    EXPECT_EQ(entry(three.directory, 1).place, 8);
    EXPECT_EQ(entry(three.directory, 2).place, 8);
}

TEST(WriterTables, BodyWidthAtEachLimit) {
    // The last cell of the second group `offset` bytes after its group's start.
    const struct {
        std::uint32_t offset;
        std::uint8_t flags;  // 2-byte heads, and bodies of 1, 2 or 4 bytes
    } cases[] = {{0xFF, 0x03}, {0x100, 0x05}, {0xFFFF, 0x05}, {0x10000, 0x01}};
    for (const auto& c : cases) {
        const std::vector<TablePlan> tables = {uniform(10, 2, 2, false, 1, 1, c.offset - 1)};
        const auto out = tablecheck::round_trip(tables);
        ASSERT_FALSE(out.status) << c.offset;
        EXPECT_EQ(out.mismatch, "") << c.offset;
        EXPECT_EQ(entry(out.directory, 0).flags & 0x0F, c.flags) << c.offset;
    }
}

TEST(WriterTables, PackedRecordFilledToItsLimit) {
    // Two tables of one group, bodies of one byte: the record head and 8190
    // bytes of each fill 0x4000 exactly; two bytes more open a second record.
    const struct {
        std::uint32_t second_cells;
        std::size_t records;
    } cases[] = {{8191, 1}, {8193, 2}};
    for (const auto& c : cases) {
        const TablePlan first = uniform(10, 1, 8191, false, 1, 0);
        const std::vector<TablePlan> tables = {first, uniform(first.end, 1, c.second_cells, false, 1, 0)};
        const auto out = tablecheck::round_trip(tables);
        ASSERT_FALSE(out.status) << c.second_cells;
        EXPECT_EQ(out.mismatch, "") << c.second_cells;
        ASSERT_EQ(out.layout_records.size(), c.records) << c.second_cells;
        const Entry e = entry(out.directory, 1);
        EXPECT_EQ(e.record, out.first_layout + c.records - 1) << c.second_cells;
        EXPECT_EQ(e.place, c.records == 1 ? 4 + 8190 : 4) << c.second_cells;
        if (c.records == 1) {
            EXPECT_EQ(out.layout_records[0].size(), 0x4000u);
        }
    }
}

struct SpreadCase {
    const char* name;
    TablePlan table;
    std::uint8_t flags;          // low four bits of the entry
    std::uint16_t place;         // head records
    std::uint16_t body_records;
    std::size_t records;         // 04 09 records the table takes
    bool shared;                 // the tables after it go on in its last record
};

// Heads of 2 and 4 bytes, bodies of 1, 2 and 4, head counts on both sides of
// each per-record count, and bodies that go on in the last head record.
std::vector<SpreadCase> spread_cases() {
    const std::uint32_t big = 0x20000;  // a cell that makes 4-byte bodies
    return {
        {"4097 groups with a range: 4-byte heads fill two records, place 1", uniform(10, 4097, 2, true, 20), 0x0A,
         1, 1, 2, true},
        {"4097 groups without a range: 4096 heads fill one record", uniform(10, 4097, 2, false, 20), 0x0A, 1, 1, 2,
         true},
        {"4095 4-byte heads, all bodies in the head record", uniform(10, 4096, 2, false, 20), 0x0A, 1, 1, 1, false},
        {"8194 4-byte heads, no bodies", uniform(10, 8194, 1, true, 20), 0x0A, 3, 0, 3, true},
        {"4099 4-byte heads, 2-byte bodies after the last three", uniform(10, 4100, 2, false, 20, 1, 300), 0x0C, 2,
         1, 2, true},
        {"8191 2-byte heads, one 2-byte body in the head record", uniform(10, 8192, 2, false, 1, 1, 300), 0x0D, 1, 1,
         2, false},
        {"8192 2-byte heads fill a record", uniform(10, 8192, 2, true, 1, 1, 300), 0x0D, 1, 1, 2, false},
        {"8193 2-byte heads", uniform(10, 8193, 2, true, 1, 1, 300), 0x0D, 1, 2, 3, true},
        {"16385 2-byte heads, 4-byte bodies", uniform(10, 16386, 2, false, 1, 1, big), 0x09, 3, 5, 7, true},
        {"903 4-byte heads in the last head record, 4-byte bodies after them", uniform(10, 9096, 2, false, 20, 1, big),
         0x08, 3, 3, 5, true},
        {"4808 2-byte heads left: more than a 4-byte body record holds", uniform(10, 13000, 2, true, 1, 1, big), 0x09,
         2, 4, 6, true},
        {"one group of 20000 cells, 1-byte bodies, no head", uniform(10, 1, 20000, false, 1, 0), 0x0B, 0, 2, 2, true},
        {"one head, then 16384 1-byte bodies", uniform(10, 1, 16385, true, 1, 0), 0x0B, 0, 1, 2, true},
    };
}

TEST(WriterTables, SpreadLayoutsReadBackAsBuilt) {
    for (const SpreadCase& c : spread_cases()) {
        // A small table before it, closed off; two small ones after it.
        const TablePlan& t = c.table;
        const std::vector<TablePlan> tables = {uniform(1, 2, 2, false), t, uniform(t.end, 2, 2, true),
                                               uniform(t.end + 20, 3, 1, false)};
        const auto out = tablecheck::round_trip(tables);
        ASSERT_FALSE(out.status) << c.name << ": 0x" << std::hex << *out.status;
        EXPECT_EQ(out.mismatch, "") << c.name;
        const Entry e = entry(out.directory, 1);
        EXPECT_EQ(e.flags & 0x0F, c.flags) << c.name;
        EXPECT_EQ(e.record, out.first_layout + 1) << c.name;
        EXPECT_EQ(e.place, c.place) << c.name;
        ASSERT_TRUE(e.extension) << c.name;
        const Bytes ext(e.extension->begin(), e.extension->end());
        EXPECT_EQ(be16(ext, 2), e.record + c.place) << c.name;
        EXPECT_EQ(be16(ext, 4), c.body_records) << c.name;
        EXPECT_EQ(entry(out.directory, 2).record, out.first_layout + c.records + (c.shared ? 0 : 1)) << c.name;
        EXPECT_EQ(out.layout_records.size(), 1 + c.records + (c.shared ? 0 : 1)) << c.name;
        for (const Bytes& r : out.layout_records) EXPECT_TRUE(writertest::framed(r, 0x09)) << c.name;
    }
}

TEST(WriterTables, ManyTablesAndWideClasses) {
    // 513 tables of distinct shapes: two directory records and class indexes past 255.
    std::vector<TablePlan> tables;
    std::uint32_t base = 5;
    for (std::uint32_t i = 0; i < 513; ++i) {
        TablePlan t = uniform(base, 1 + i % 7, 1 + i / 7 % 9, i % 3 == 0);
        t.columns = static_cast<std::uint16_t>(t.columns + i / 63);
        base = t.end + 1;
        tables.push_back(std::move(t));
    }
    const auto out = tablecheck::round_trip(tables);
    ASSERT_FALSE(out.status);
    EXPECT_EQ(out.mismatch, "");
    ASSERT_EQ(out.directory.size(), 2u);
    const Bytes first = writertest::payload(out.directory[0]), second = writertest::payload(out.directory[1]);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), hex("06 01 00 00 01 FF 0C 00"));
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 8), hex("06 01 02 00 02 00 00 06"));
    EXPECT_TRUE(writertest::framed(out.directory[1], 0x05));
    ASSERT_EQ(out.table_entries.size(), 513u);

    // The instance whose class is 256.
    auto layout = tablecheck::cell_layout(tables);
    std::size_t found = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (layout.instances[i].class_index != 256) continue;
        const Entry e = entry(out.directory, i);
        EXPECT_EQ(e.flags & 0x10, 0x10);
        EXPECT_EQ(e.class_low, 0x00);
        ASSERT_TRUE(e.extension);
        EXPECT_EQ((*e.extension)[1], 0x01);
        ++found;
    }
    EXPECT_EQ(found, 1u);
}

// A bare instance over its own runs, for the failures.
struct Bare {
    std::vector<TableInstance> instances;
    Bytes data;

    void add(std::vector<std::vector<std::uint32_t>> runs, std::uint32_t base = 0) {
        TableInstance t;
        t.base = base;
        t.run_offset = static_cast<std::uint32_t>(data.size());
        t.groups = static_cast<std::uint32_t>(runs.size());
        t.end = base + 100;
        for (const auto& run : runs) {
            const auto n = static_cast<std::uint16_t>(run.size());
            tablecheck::detail::put_host(data, &n, 2);
            for (std::uint32_t p : run) {
                tablecheck::detail::put_host(data, &p, 4);
                t.max_cell_offset = std::max(t.max_cell_offset, p - run.front());
            }
            t.cells += n;
            t.max_group_start = std::max(t.max_group_start, run.front());
        }
        instances.push_back(t);
    }
};

std::optional<std::uint32_t> status_of(const css::cells::TablesResult& r) {
    if (r) return std::nullopt;
    return r.error();
}

TEST(WriterTables, Failures) {
    struct Case {
        const char* name;
        std::function<void(Bare&)> edit;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"a run past the group data", [](Bare& b) { b.instances[1].run_offset = 1000; }, 0xFFFFFFFF},
        {"the last run cut short", [](Bare& b) { b.data.resize(b.data.size() - 1); }, 0xFFFFFFFF},
        {"a run without cells",
         [](Bare& b) {
             b.data[b.instances[1].run_offset] = 0;
             b.data[b.instances[1].run_offset + 1] = 0;
         },
         0xFFFFFFFF},
        {"more cell starts than the instance counts", [](Bare& b) { --b.instances[1].cells; }, 0x8007000B},
        {"a second record where a number was expected", [](Bare&) {}, 0x80000000},
    };
    for (const Case& c : cases) {
        Bare b;
        b.add({{1, 2}, {3}});
        b.add({{11, 12, 13}, {14, 15}});
        c.edit(b);
        auto s = tablecheck::detail::store_at(7);
        const std::uint16_t next = std::string(c.name).starts_with("a second") ? 6 : 7;
        EXPECT_EQ(status_of(css::cells::writer_tables(b.instances, b.data, next, s)), c.status) << c.name;
    }

    // Past the store's last record: the second record of a spread layout.
    Bare big;
    std::vector<std::vector<std::uint32_t>> runs;
    for (std::uint32_t g = 0; g < 9000; ++g) runs.push_back({g + 1});
    big.add(runs);
    auto full = tablecheck::detail::store_at(0xFFFE);
    EXPECT_EQ(status_of(css::cells::writer_tables(big.instances, big.data, 0xFFFE, full)), 0x86010008u);
}

TEST(WriterTables, ProgramErrors) {
    Bare b;
    b.add({{1, 2}, {3}});
    css::cells::CellLayout layout;
    layout.instances = b.instances;
    layout.group_data = b.data;
    css::cells::WriterTables once(std::move(layout));
    auto s = tablecheck::detail::store_at(2);
    EXPECT_TRUE(once(2, s).ok());
    EXPECT_THROW((void)once(3, s), store::ProgramError);

    // Counts that understate the runs are the cells step's bug.
    Bare understated;
    understated.add({{1, 400}});
    understated.instances[0].max_cell_offset = 5;
    auto s2 = tablecheck::detail::store_at(2);
    EXPECT_THROW((void)css::cells::writer_tables(understated.instances, understated.data, 2, s2), store::ProgramError);
    auto fewer = b;
    ++fewer.instances[0].cells;
    auto s3 = tablecheck::detail::store_at(2);
    EXPECT_THROW((void)css::cells::writer_tables(fewer.instances, fewer.data, 2, s3), store::ProgramError);
}

TEST(InstanceRecord, Bytes) {
    const Bytes rec = zuvu::instance_record(512, 2, 12, hex("0B 05 00 07 00 04 1B 00 00 08 00 02 01 01 00 09 00 01"));
    EXPECT_TRUE(writertest::framed(rec, 0x05));
    EXPECT_EQ(writertest::payload(rec), hex("06 01 02 00 02 01 00 0C 0B 05 00 07 00 04 1B 00 00 08 00 02 01 01 00 09 00 01"));
}

}  // namespace
