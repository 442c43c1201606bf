// Group records: the examples byte for byte, the groups read back by the
// document reader through both slots of record 0, the store trace of the
// paragraph groups, and the counts the record cannot hold.
#include "zuvu/zuvu.h"

#include "read/doc.h"
#include "read/sections.h"
#include "texts.h"
#include "vazir.h"
#include "writer_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using writertest::hex;
using zuvu::Bytes;
using zuvu::Group;
using zuvu::Triple;
namespace rt = qr::read::tables;

// Starts rise by 1 to 400 per triple from a start below 1000, and lengths stay below 300. About
// one value in five lies in 0x40000000 to 0x40000063; the others are below 70000.
Group growing_group(testsupport::Rng& r, std::size_t n) {
    Group g;
    std::uint32_t start = r.below(1000);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t length = r.below(300);
        g.push_back({start, length, r.below(5) == 0 ? 0x40000000u + r.below(100) : r.below(70000)});
        start += 1 + r.below(400);
    }
    return g;
}

// grouped_table returns the number of the first record it appends, 40 here. The group record's
// payload is 04, the slot, 00 and the group count less one. Then each group has a 2-byte first
// table record and a 2-byte record count: 00 29 00 01 is record 41, one record.
TEST(GroupedTable, OneGroupOfThreeAfterFortyRecords) {
    std::vector<Bytes> records(40);
    const std::vector<Group> groups{{{10, 2, 7}, {20, 5, 8}, {30, 1, 9}}};
    EXPECT_EQ(zuvu::grouped_table(0, groups, records), 40);
    ASSERT_EQ(records.size(), 42u);
    EXPECT_TRUE(writertest::framed(records[40], 0x03));
    EXPECT_EQ(writertest::payload(records[40]), hex("04 00 00 00 00 29 00 01"));
    const auto t = rt::read_table_record(records[41]);
    ASSERT_TRUE(t.ok()) << t.error().fmt();
    EXPECT_EQ(t->layout, 2);
    EXPECT_EQ(t->column_kind, 0);
    EXPECT_EQ(t->keys, (std::vector<std::uint32_t>{10, 20, 30}));
    // end_key is the last start plus its length, 30 + 1 = 31.
    EXPECT_EQ(t->end_key, 31u);
    EXPECT_EQ(t->values, (std::vector<std::uint32_t>{2, 5, 1}));
    EXPECT_EQ(t->second, (std::vector<std::uint32_t>{7, 8, 9}));
}

TEST(GroupedTable, LongAndEmptyGroupsAndTheCountByte) {
    testsupport::Rng r(130);
    std::vector<Group> groups{growing_group(r, 1500), {}, growing_group(r, 2), {}};
    std::vector<Bytes> records(5);
    // Worked payload: slot 01 and count byte 03 for four groups, then entries (6, 2), (8, 0), (8,
    // 1) and (9, 0). An empty group points at the record where the next table starts.
    EXPECT_EQ(zuvu::grouped_table(1, groups, records), 5);
    // 1500 entries take two records, the empty groups none.
    EXPECT_EQ(writertest::payload(records[5]), hex("04 01 00 03  00 06 00 02  00 08 00 00  00 08 00 01  00 09 00 00"));
    EXPECT_EQ(records.size(), 5u + 1 + 3);

    // Record byte 7 holds the group count less one, so 256 groups fit in it: 256 → 255, 16 → 15, 1
    // → 0.
    for (const auto& [count, byte] : {std::pair{16u, 15}, {256u, 255}, {1u, 0}}) {
        std::vector<Bytes> list;
        const std::vector<Group> some(count, Group{{1, 1, 1}});
        (void)zuvu::grouped_table(0, some, list);
        EXPECT_EQ(list[0][7], byte) << count << " groups";
        // Four bytes per group follow the first 8. list[0] is the group record because the list
        // starts empty.
        EXPECT_EQ(list[0].size(), 8 + 4 * count);
    }
}

// Counts outside 1 to 256 throw ProgramError before anything is appended, and grouped_trace
// refuses the same counts.
TEST(GroupedTable, CountsTheRecordCannotHoldAreProgramErrors) {
    for (std::size_t count : {0u, 257u, 1000u}) {
        const std::vector<Group> groups(count);
        std::vector<Bytes> list(3);
        const std::string expected = "a groups record holds 1 to 256 groups, not " + std::to_string(count);
        try {
            (void)zuvu::grouped_table(0, groups, list);
            ADD_FAILURE() << count << " groups written";
        } catch (const store::ProgramError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_EQ(list.size(), 3u) << "nothing appended";
        EXPECT_THROW((void)zuvu::grouped_trace(3, groups), store::ProgramError);
    }
}

TEST(GroupedTable, TraceGivesTheSameRecordsAndBitesWhenChanged) {
    testsupport::Rng r(131);
    // The list is padded to 12 records, so n is 12 and the emitted records are the ones after the
    // padding. The cases are the example group, 1024 triples that exactly fill one table record
    // between empty groups, and 256 groups, the most a record holds.
    const std::vector<std::vector<Group>> cases = {
        {{{10, 2, 7}, {20, 5, 8}, {30, 1, 9}}},
        {growing_group(r, 1500), {}, growing_group(r, 1), growing_group(r, 1024), {}},
        std::vector<Group>(256, Group{{4, 4, 4}, {9, 1, 2}}),
    };
    for (const auto& groups : cases) {
        std::vector<Bytes> list(12);
        const std::uint16_t n = zuvu::grouped_table(0, groups, list);
        const std::vector<Bytes> emitted(list.begin() + n, list.end());
        const store::StoreTrace trace = zuvu::grouped_trace(n, groups);
        auto s = writertest::store_at(n);
        EXPECT_EQ(writertest::failure_of(zuvu::check_store_trace(s, "paragraph groups", trace, emitted, n)),
                  std::nullopt);

        writertest::expect_changes_fail("paragraph groups", trace, emitted, n, zuvu::check_store_trace);
    }
}

using writertest::filter;

TEST(GroupedTable, ReaderFindsEveryGroupThroughBothSlots) {
    testsupport::Rng r(132);
    const std::vector<Group> paragraphs{growing_group(r, 3000), {}, growing_group(r, 40)};
    const std::vector<Group> tables{growing_group(r, 700), growing_group(r, 1025)};
    testsupport::VazirDb db;
    const std::uint16_t first =
        db.add_written([&](std::vector<Bytes>& list) { zuvu::grouped_table(0, paragraphs, list); });
    const std::uint16_t second =
        db.add_written([&](std::vector<Bytes>& list) { zuvu::grouped_table(1, tables, list); });
    db.set_group_record(false, first);
    db.set_group_record(true, second);
    auto opened = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(opened.ok()) << opened.error().fmt();
    const auto& doc = **opened;

    struct Slot {
        rt::WhichGroupRecord which;
        const std::vector<Group>& groups;
        std::uint16_t number;
    };
    for (const Slot& slot : {Slot{rt::WhichGroupRecord::First, paragraphs, first},
                             Slot{rt::WhichGroupRecord::Second, tables, second}}) {
        // A slot's tables start right after its group record, and each group takes ceil(size /
        // 1024) records. So 3000 triples take three records and the empty group takes none.
        std::uint32_t record = slot.number + 1u;
        for (std::uint32_t g = 0; g < slot.groups.size(); ++g) {
            std::vector<rt::TableRow> rows;
            for (std::size_t i = 0; i < slot.groups[g].size(); ++i) {
                const Triple& t = slot.groups[g][i];
                // Row i sits in the group's record i / 1024 at index i % 1024; for example, triple
                // 1500 is in its second record at index 476.
                rows.push_back({1, t.value, t.start, t.length, record + static_cast<std::uint32_t>(i / 1024),
                                static_cast<std::uint16_t>(i % 1024)});
            }
            record += static_cast<std::uint32_t>((slot.groups[g].size() + 1023) / 1024);
            const std::uint32_t top = rows.empty() ? 1000 : rows.back().key + 500;
            // Range ends are drawn below the last key plus 500, or below 1000 for an empty group.
            // Every fifth query opens the top and every seventh starts at 0, so q = 0 covers the
            // whole group.
            for (int q = 0; q < 40; ++q) {
                std::uint32_t lo = r.below(top), hi = r.below(top);
                if (q % 5 == 0) hi = 0xFFFFFFFF;
                if (q % 7 == 0) lo = 0;
                const auto got = rt::group_table(doc, slot.which, g, lo, hi);
                ASSERT_TRUE(got.ok()) << got.error().fmt();
                ASSERT_EQ(got->rows, filter(rows, lo, hi)) << "group " << g << " [" << lo << ", " << hi << ")";
            }
        }
        // A group number one past the slot's last group must fail.
        const auto past = rt::group_table(doc, slot.which, static_cast<std::uint32_t>(slot.groups.size()), 0, 10);
        EXPECT_FALSE(past.ok());
    }
}

}  // namespace
