// 04 02 tables, 04 03 groups and page starts, read from crafted documents.
#include "read/sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>

#include "open_doc.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace tables = qr::read::tables;
using qr::read::FormatError;
using tables::TableRow;

namespace {

// Collects the keys of the rows in row order, so a test can compare only which keys a query
// returned.
std::vector<std::uint32_t> keys_of(const tables::SectionTable& t) {
    std::vector<std::uint32_t> k;
    for (const auto& r : t.rows) k.push_back(r.key);
    return k;
}


// Code 0 reads one byte a value and code 2 two big-endian bytes, neither with a flag bit. Codes 1
// and 3 read one- or two-byte units whose top bit flags an extra unit. The extra units follow all
// n units, in order, and each adds its value shifted past the unit's low 7 or 15 bits. For
// example, code 1 bytes 85 02 03 give the units 5 (flagged) and 2. The extra byte 3 then makes the
// first value 5 + 3 * 128 = 389, with 3 bytes used.
TEST(ReadIntegerList, UnpacksUnitsAndOverflowOrRefuses) {
    struct Case {
        std::uint8_t code;
        Bytes bytes;
        std::uint32_t n;
        std::vector<std::uint32_t> values;
        std::size_t used;
        const char* error;
    };
    // Refusals: code 4 lies outside 0 to 3, and two bytes cannot hold three one-byte values. In 85
    // 86 03 both units are flagged but only one extra byte follows. In 80 01 00 the unit is
    // flagged but only one byte is left for a two-byte extra unit.
    const Case cases[] = {
        {1, {0x85, 0x02, 0x03}, 2, {389, 2}, 3, nullptr},
        {1, {0x85, 0x02, 0x03, 0xEE}, 2, {389, 2}, 3, nullptr},  // trailing bytes stay unused
        {0, {0xFF, 0x00, 0x80}, 3, {255, 0, 128}, 3, nullptr},
        {2, {0xFF, 0xFF, 0x80, 0x00}, 2, {0xFFFF, 0x8000}, 4, nullptr},
        {3, {0x80, 0x01, 0x00, 0x02, 0x00, 0x03}, 2, {1 + (3u << 15), 2}, 6, nullptr},
        {3, {0xFF, 0xFF, 0xFF, 0xFF}, 1, {0x7FFF + (0xFFFFu << 15)}, 4, nullptr},
        {0, {}, 0, {}, 0, nullptr},
        {4, {1, 2, 3}, 1, {}, 0, "damaged file: integer list code"},
        {0, {1, 2}, 3, {}, 0, "truncated file: integer list"},
        {2, {1, 2, 3}, 2, {}, 0, "truncated file: integer list"},
        {1, {0x85, 0x86, 0x03}, 2, {}, 0, "truncated file: integer list"},
        {3, {0x80, 0x01, 0x00}, 1, {}, 0, "truncated file: integer list"},
    };
    for (const auto& c : cases) {
        auto r = tables::read_integer_list(c.code, c.bytes, c.n);
        // An error case checks only the message, so its values and used fields are never compared.
        if (c.error) {
            EXPECT_EQ(text_of(r), c.error) << int(c.code) << " n=" << c.n;
            continue;
        }
        ASSERT_TRUE(r) << r.error().fmt();
        EXPECT_EQ(r->values, c.values);
        EXPECT_EQ(r->used, c.used);
    }
}

// The record starts with the signature 04 02. Byte 9 (0x18) points at the value area at offset 24,
// where 5, 6, 7 sit. Bytes 10 and 11 hold the key count 3, bytes 12 to 15 the first key 100, and
// bytes 16 to 19 the end key 120 (0x78). Each later key is one more than the previous key plus its
// stored delta: 0 gives 101 and 8 gives 110.
TEST(ReadTableRecord, ReadsTheWritersRecord) {
    // Keys 100, 101, 110, values 5, 6, 7, table kind 4, end key 120, as the writer stores them.
    const Bytes rec = {0x04, 0x02, 0xcc, 0xcc, 0x10, 0x04, 0x00, 0x00, 0x00, 0x18, 0x00, 0x03, 0x00, 0x00,
                       0x00, 0x64, 0x00, 0x00, 0x00, 0x78, 0x00, 0x08, 0x00, 0x00, 0x05, 0x06, 0x07};
    auto t = tables::read_table_record(rec);
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->keys, (std::vector<std::uint32_t>{100, 101, 110}));
    EXPECT_EQ(t->values, (std::vector<std::uint32_t>{5, 6, 7}));
    EXPECT_FALSE(t->second);
    EXPECT_EQ(t->end_key, 120u);
    EXPECT_EQ(t->layout, 4);
    EXPECT_EQ(t->column_kind, 0);
    EXPECT_EQ(t->raw.size(), 3u);
}

// Delta code 3 and code_a 3 use two-byte units with extra units. This lets deltas near 2^31 and
// the value 0x12345678 fit. The key step from 0x80000001 to 0xFFFFFFFE needs such an extra unit.
TEST(ReadTableRecord, ColumnsOfEachLayout) {
    TableRecipe two;
    two.layout = 2;
    two.keys = {0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};  // a delta of 0 still advances by 1
    two.values = {1, 200, 40000, 0x12345678};
    two.delta_code = 3;
    two.code_a = 3;
    two.code_second = 1;
    two.second = {9, 0, 300, 3};
    auto t = tables::read_table_record(two.build());
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->keys, two.keys);
    EXPECT_EQ(t->values, two.values);
    EXPECT_EQ(t->second, two.second);

    // With column kind 3 the reader returns a slice of the record as raw and no second column.
    // second comes back empty even though the copied recipe still sets it.
    TableRecipe raw_area = two;
    raw_area.column_kind = 3;
    raw_area.raw = {0xAA, 0xBB, 0xCC};
    const Bytes raw_record = raw_area.build();  // the raw area is a slice of it
    auto r = tables::read_table_record(raw_record);
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_FALSE(r->second);
    EXPECT_EQ(r->column_kind, 3);
    EXPECT_EQ(Bytes(r->raw.begin(), r->raw.end()), raw_area.raw);

    TableRecipe code_b;  // one column packed with code B
    code_b.keys = {5, 6};
    code_b.values = {7, 8};
    code_b.code_a = 0;
    Bytes b = code_b.build();
    // The high four bits of byte 6 hold code B. Setting them to 2 makes each value two bytes, so a
    // zero byte goes before each one-byte value, keeping 7 and 8 as 0x0007 and 0x0008. The reader
    // then reports column kind 2.
    b[6] = static_cast<std::uint8_t>(b[6] | (2 << 4));
    b.insert(b.end() - 2, 0x00);  // code 2 needs 2 bytes a value
    // After the first insert, end() - 1 points at the byte 8, so this zero lands just before it.
    b.insert(b.end() - 1, 0x00);
    auto c = tables::read_table_record(b);
    ASSERT_TRUE(c) << c.error().fmt();
    EXPECT_EQ(c->values, (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(c->column_kind, 2);
}

// Each case damages one field of an otherwise valid record and checks the message of the error the
// reader reports.
TEST(ReadTableRecord, RefusesDamagedRecords) {
    auto plain = [] {
        TableRecipe s;
        s.keys = {10, 20};
        s.values = {1, 2};
        return s;
    };
    auto two = [] {
        TableRecipe s;
        s.layout = 2;
        s.keys = {10, 20};
        s.values = {1, 2};
        s.second = {3, 4};
        return s;
    };
    // edit and cut work on copies, so every case starts from a fresh build. at() throws on an
    // offset past the end, so a misplaced offset fails the test instead of writing out of range.
    auto edit = [](Bytes b, std::size_t at, std::uint8_t v) { b.at(at) = v; return b; };
    auto cut = [](Bytes b, std::size_t n) { b.resize(b.size() - n); return b; };
    auto keys = [](std::vector<std::uint32_t> k) {
        TableRecipe s;
        s.keys = k;
        s.values.assign(k.size(), 0);
        return s.build();
    };
    const std::size_t h = plain().build()[9];  // value area offset
    // Setting bytes 8 and 9 to 01 00 makes H 0x0100, beyond the record. Cutting two() down to h +
    // 3 bytes leaves too little after the value area. Byte 7 set to 4 is an integer list code
    // outside 0 to 3. The last case drops one value byte, so the value list runs short.
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes(19, 0), "truncated file: 04 02 table"},
        {edit(plain().build(), 1, 0x03), "damaged file: not a 04 02 record"},
        {edit(plain().build(), 4, 15), "damaged file: 04 02 header length"},
        {edit(plain().build(), 11, 0), "damaged file: 04 02 table without keys"},
        {keys({0xFFFFFFFF, 0}), "damaged file: 04 02 keys past 2^32"},  // any delta after 0xFFFFFFFF
        {keys({0x80000000, 0}), "damaged file: 04 02 keys past 2^32"},  // the delta itself carries
        {edit(edit(plain().build(), 8, 0x01), 9, 0x00), "truncated file: 04 02 table"},  // H past the end
        {cut(two().build(), two().build().size() - h - 3), "truncated file: 04 02 table"},
        {edit(two().build(), h, 0x05), "damaged file: 04 02 column header"},
        {edit(edit(two().build(), h + 2, 0x01), h + 3, 0x00), "truncated file: 04 02 table"},  // h past the end
        {edit(two().build(), 7, 4), "damaged file: integer list code"},
        {edit(plain().build(), 6, 0x3C), "damaged file: 04 02 codes"},
        {cut(plain().build(), 1), "truncated file: integer list"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(text_of(tables::read_table_record(bytes)), text) << text;
}

// The step from 0xFFFFFFFE is stored as delta 0 and lands exactly on 0xFFFFFFFF. The carry check
// must refuse only keys beyond that.
TEST(ReadTableRecord, AcceptsTheLastKeyJustBelow2To32) {
    TableRecipe s;
    s.keys = {0xFFFFFFFE, 0xFFFFFFFF};
    s.values = {0, 0};
    auto t = tables::read_table_record(s.build());
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->keys.back(), 0xFFFFFFFFu);
}

// Section 4: three records of keys 0..29, 30..59, 60..89 step 3 (value = key * 2,
// end = key + 1).
struct ThreeRecordRun {
    // Each key is k + 10 for k = 0, 3, 6, and so on, so record 0 holds 10 to 37, record 1 holds 40
    // to 67 and record 2 holds 70 to 97. Values are 2k and the second column is k + 1.
    VazirDb db;
    std::uint16_t first = 0;
    // Mirrors every row in TableRow field order, ending with the record number and the row's index
    // inside its record.
    std::vector<TableRow> all;

    ThreeRecordRun() {
        // first is taken before any add, so the three records follow one another from it.
        first = db.next();
        for (std::uint32_t r = 0; r < 3; ++r) {
            TableRecipe s;
            s.layout = 2;
            s.second.emplace();
            for (std::uint32_t k = 30 * r; k < 30 * (r + 1); k += 3) {
                s.keys.push_back(k + 10);
                s.values.push_back(2 * k);
                s.second->push_back(k + 1);
                all.push_back(TableRow{1, k + 1, k + 10, 2 * k, first + r, std::uint16_t(s.keys.size() - 1)});
            }
            db.add(s.build());
        }
        // Registers section 4 as a run of three records starting at first.
        db.record0.section(4, first, 3);
    }
};

// Expected rows come from a plain scan of all rows. The scan takes the last row whose key is at
// most lo, or the first row if there is none, then every following row below hi. When lo >= hi,
// there are no rows. Example [39, 40): 40 is the first key above 39, so the scan starts at 37 and
// stops before 40, giving one row.
TEST(SectionTable, MatchesAFilterOverAllRows) {
    ThreeRecordRun run;
    auto d = open(run.db);
    ASSERT_TRUE(d);
    std::mt19937 rng(7);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {0, 0}, {5, 5}, {50, 40}, {0, 1}, {0, 0xFFFFFFFF}, {10, 11}, {11, 12}, {37, 38}, {39, 40}, {40, 70},
        {97, 0xFFFFFFFF}, {98, 200}, {200, 300}, {0, 10}, {0, 11},
    };
    // Seed 7 makes the 300 extra ranges the same on every run. Bounds up to 109 reach past the
    // last key, 97.
    for (int i = 0; i < 300; ++i) ranges.emplace_back(rng() % 110, rng() % 110);
    for (auto [lo, hi] : ranges) {
        std::vector<TableRow> want;
        if (lo < hi) {
            std::size_t k = 0;
            while (k < run.all.size() && run.all[k].key <= lo) ++k;
            for (std::size_t i = k == 0 ? 0 : k - 1; i < run.all.size() && run.all[i].key < hi; ++i) {
                TableRow row = run.all[i];
                want.push_back(row);
            }
        }
        auto got = tables::section_table(*d, 4, lo, hi);
        ASSERT_TRUE(got) << got.error().fmt();
        EXPECT_EQ(got->rows, want) << "[" << lo << ", " << hi << ")";
    }
}

// Records whose keys overlap the next record's (their first keys still rise),
// as a crafted file may hold them; opened the same way again and again, with the
// parses kept by the document, kept by none, and kept until a small budget runs out.
TEST(SectionTable, OverlappingRecordsReadAsTheirRowsInRecordOrder) {
    // Each round builds 1 to 4 records. First keys rise by 0 to 39 from record to record, and keys
    // inside a record step by 1 to 15. So a record can reach past the first key of the next one.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        VazirDb db;
        const std::uint16_t first = db.next();
        std::vector<TableRow> all;  // in record order
        std::uint32_t first_key = 0;
        const std::uint32_t records = 1 + rng() % 4;
        for (std::uint32_t r = 0; r < records; ++r) {
            first_key += rng() % 40;
            TableRecipe s;
            s.layout = 2;
            s.second.emplace();
            std::uint32_t key = first_key;
            for (std::uint32_t i = 0, n = 1 + rng() % 12; i < n; ++i) {
                s.keys.push_back(key);
                s.values.push_back(rng() % 9);
                s.second->push_back(key + 1);
                all.push_back(TableRow{1, key + 1, key, s.values.back(), first + r, static_cast<std::uint16_t>(i)});
                key += 1 + rng() % 15;
            }
            db.add(s.build());
        }
        db.record0.section(4, first, static_cast<std::uint16_t>(records));
        auto d = open(db);
        ASSERT_TRUE(d);
        // Shared counter starting at 300, handed only to the small run.
        auto budget = std::make_shared<std::atomic<std::uint64_t>>(300);
        const tables::TableRun small = tables::read_table_run(*d, first, records, budget);
        const tables::TableRun none = tables::read_table_run(*d, first, records);
        // The run read with the budget reports its records as parsed, while the one read without
        // it reports none. Both must still give the same rows below.
        ASSERT_TRUE(small.parsed);
        ASSERT_FALSE(none.parsed);
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t lo = rng() % 200, hi = lo + rng() % 120;
            // The rows below hi of the records from the last whose first key is at
            // most lo to the last whose first key is below hi, less as many rows
            // at or below lo as there are, but one.
            std::vector<TableRow> want;
            if (lo < hi) {
                // f is the position of the last record whose first key is at most lo (0 if none).
                // h is one past the last record whose first key is below hi, but never below f +
                // 1. Example: first keys 0, 20, 50 and range [25, 60) give at_most_lo 2, so f = 1.
                // below_hi is 3, so h = 3, and rows below 60 of records 1 and 2 are kept.
                std::size_t at_most_lo = 0, below_hi = 0;
                for (const TableRow& r : all) {
                    at_most_lo += r.index == 0 && r.key <= lo;
                    below_hi += r.index == 0 && r.key < hi;
                }
                const std::size_t f = at_most_lo == 0 ? 0 : at_most_lo - 1, h = std::max(f + 1, below_hi);
                for (const TableRow& r : all) {
                    if (r.record - first >= f && r.record - first < h && r.key < hi) want.push_back(r);
                }
                // erase removes the first k - 1 rows of want, where k is the number of rows at or
                // below lo.
                const auto k = std::count_if(want.begin(), want.end(), [&](const TableRow& r) { return r.key <= lo; });
                if (k > 1) want.erase(want.begin(), want.begin() + (k - 1));
            }
            // Each query runs twice and through both runs, so a repeated read and each kind of run
            // must give identical rows.
            for (int again = 0; again < 2; ++again) {
                auto kept = tables::section_table(*d, 4, lo, hi);
                ASSERT_TRUE(kept);
                EXPECT_EQ(kept->rows, want) << "[" << lo << ", " << hi << ")";
                for (const tables::TableRun* run : {&small, &none}) {
                    auto got = tables::open_table(*run, *d, lo, hi);
                    ASSERT_TRUE(got);
                    EXPECT_EQ(got->rows, want) << "[" << lo << ", " << hi << ")";
                }
            }
        }
        // The budget is only ever drawn down. After all queries it is not above its starting 300.
        EXPECT_LE(budget->load(), 300u);
    }
}

// Without a second column, each row's first field is 0 and its end is hi, here 100. lo = 5 still
// brings in key 3 as the last key at or below it.
TEST(SectionTable, OneColumnRowsEndAtHi) {
    VazirDb db;
    TableRecipe s;
    s.keys = {3, 8};
    s.values = {30, 80};
    // db.add returns the new record's number, which becomes the start of the one-record run for
    // section 2.
    db.record0.section(2, db.add(s.build()), 1);
    auto d = open(db);
    ASSERT_TRUE(d);
    auto t = tables::section_table(*d, 2, 5, 100);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rows, (std::vector<TableRow>{{0, 100, 3, 30, 2, 0}, {0, 100, 8, 80, 2, 1}}));
}

// Section 4 is a run of records a, b, c where b or c may be broken.
struct DamagedRunCase {
    const char* what;
    // Builds record b, placed between a (keys 10, 20, 30) and c (keys 100, 110).
    std::function<Bytes()> second;
    std::uint32_t lo, hi;
    const char* result;  // "ok" or the error text
};

// Record a covers ranges whose hi is at most 31, one past its last key 30, while hi 32 already
// needs b. A broken b fails only the ranges that reach it. header_15 keeps a readable first key
// and fails only once b itself is parsed. Record c stays readable for [100, 120).
TEST(SectionTable, ADamagedRecordFailsOnlyTheRangesThatNeedIt) {
    auto table = [](std::vector<std::uint32_t> keys) {
        TableRecipe s;
        s.keys = keys;
        s.values.assign(keys.size(), 1);
        return s.build();
    };
    // Changes the second signature byte, so b is no longer 04 02.
    auto not_0402 = [&] { Bytes b = table({50, 60}); b[1] = 0x09; return b; };
    // Byte 4 is the header length field. The value 15 fails only in a full parse.
    auto header_15 = [&] { Bytes b = table({50, 60}); b[4] = 15; return b; };
    auto short_rec = [] { return Bytes{0x04, 0x02, 0, 0}; };
    // First key 5 lies below record a's first key 10.
    auto backwards = [&] { return table({5}); };
    const DamagedRunCase cases[] = {
        {"range inside the first record", not_0402, 10, 30, "ok"},
        {"range ending right after the first record's last key", not_0402, 10, 31, "ok"},
        {"range reaching past the first record", not_0402, 10, 32, "damaged file: not a 04 02 record"},
        {"range starting in the broken record", not_0402, 55, 200, "damaged file: not a 04 02 record"},
        {"short record", short_rec, 25, 45, "truncated file: 04 02 table"},
        {"first keys out of order", backwards, 25, 45, "damaged file: 04 02 first keys out of order"},
        {"first keys out of order, range before it", backwards, 10, 20, "ok"},
        {"a record that fails only when parsed", header_15, 10, 31, "ok"},
        {"a record that fails only when parsed, needed", header_15, 10, 51, "damaged file: 04 02 header length"},
        {"the record after the damage stays readable", not_0402, 100, 120, "ok"},
    };
    for (const auto& c : cases) {
        VazirDb db;
        const std::uint16_t first = db.add(table({10, 20, 30}));
        db.add(c.second());
        db.add(table({100, 110}));
        db.record0.section(4, first, 3);
        auto d = open(db);
        ASSERT_TRUE(d);
        EXPECT_EQ(text_of(tables::section_table(*d, 4, c.lo, c.hi)), c.result) << c.what;
    }
}

TEST(SectionTable, ARunPastTheLastRecord) {
    // The run names three records where the file holds one.
    auto run_of = [](std::vector<std::uint32_t> keys) {
        VazirDb db;
        TableRecipe s;
        s.keys = keys;
        s.values.assign(keys.size(), 1);
        db.record0.section(4, db.add(s.build()), 3);
        return open(db);
    };
    auto covering = run_of({0x80000000, 0xFFFFFFFF});  // covers every hi: the missing records are never needed
    ASSERT_TRUE(covering);
    // hi 0xFFFFFFFF excludes the key 0xFFFFFFFF itself, so only 0x80000000 comes back.
    auto a = tables::section_table(*covering, 4, 0, 0xFFFFFFFF);
    ASSERT_TRUE(a) << a.error().fmt();
    EXPECT_EQ(keys_of(*a), (std::vector<std::uint32_t>{0x80000000}));
    // The directory entry holds two first keys and one problem, at run position 1, the first
    // record the file lacks. The query above succeeds because that record is never needed.
    const auto& run = *tables::read_section_directory(*covering).sections[4];
    EXPECT_EQ(run.first_keys, (std::vector<std::uint32_t>{0x80000000, 0x80000000}));
    ASSERT_EQ(run.problems.size(), 1u);
    EXPECT_EQ(run.problems[0].first, 1u);
    EXPECT_EQ(run.problems[0].second.fmt(), "truncated file: 04 02 run past the last record");

    auto short_run = run_of({10, 20});
    ASSERT_TRUE(short_run);
    // Keys 10 and 20 cover every hi up to 21. hi 22 needs the next record, which the file lacks.
    EXPECT_EQ(text_of(tables::section_table(*short_run, 4, 0, 21)), "ok");
    EXPECT_EQ(text_of(tables::section_table(*short_run, 4, 0, 22)), "truncated file: 04 02 run past the last record");
}

// Sections with a wrong signature, a one-byte record or a count of 0 are queried together with a
// good one.
TEST(SectionTable, SectionsWithoutTablesAndEmptySections) {
    VazirDb db;
    TableRecipe s;
    s.keys = {1};
    s.values = {1};
    const std::uint16_t good = db.add(s.build());
    db.record0.section(1, db.add(Bytes{0x04, 0x03, 0, 0}), 1);  // not a table
    db.record0.section(3, db.add(Bytes{0x04}), 1);              // one byte
    db.record0.section(6, good, 0);                             // count 0
    // A count of 0 reads nothing, so the absent record 500 causes no error.
    db.record0.section(7, 500, 0);                              // count 0, first record absent
    db.record0.section(8, good, 1);
    auto d = open(db);
    ASSERT_TRUE(d);
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "unsupported document format: section without 04 02 tables"},
        {3, "unsupported document format: section without 04 02 tables"},
        {6, "ok"},
        {7, "ok"},
        {8, "ok"},
        {18, "damaged file: section number past the last section"},
    };
    for (auto [section, text] : cases) EXPECT_EQ(text_of(tables::section_table(*d, section, 0, 100)), text) << section;
    EXPECT_TRUE(tables::section_table(*d, 6, 0, 100)->rows.empty());
    EXPECT_EQ(tables::section_table(*d, 8, 0, 100)->rows.size(), 1u);
}

// broken passes the signature check but fails a full parse. Ranges with lo == hi or lo > hi return
// no rows without parsing it.
TEST(SectionTable, AnEmptyRangeReadsNoRecord) {
    VazirDb db;
    Bytes broken(25, 0x00);
    broken[0] = 0x04, broken[1] = 0x02;  // passes the run check, fails to parse
    db.record0.section(4, db.add(broken), 1);
    auto d = open(db);
    ASSERT_TRUE(d);
    for (auto [lo, hi] : {std::pair{7u, 7u}, std::pair{9u, 3u}}) {
        auto t = tables::section_table(*d, 4, lo, hi);
        ASSERT_TRUE(t) << t.error().fmt();
        EXPECT_TRUE(t->rows.empty());
    }
}

// The key 0xFFFFFFFF ends a record whose successor is broken: the range up to
// 0xFFFFFFFF is covered and must not need the broken record.
TEST(SectionTable, TheLastPossibleKeyCoversEveryRange) {
    VazirDb db;
    TableRecipe s;
    s.keys = {0x80000000, 0xFFFFFFFF};
    s.values = {1, 2};
    const std::uint16_t first = db.add(s.build());
    db.add(Bytes{0x09, 0x09, 0, 0});
    db.record0.section(4, first, 2);
    auto d = open(db);
    ASSERT_TRUE(d);
    // Key 0x80000000 is the last key at or below lo, and 0xFFFFFFFF is not below hi. No key can
    // lie past 0xFFFFFFFF, so the broken 09 09 record is never needed.
    auto t = tables::section_table(*d, 4, 0x80000001, 0xFFFFFFFF);
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(keys_of(*t), (std::vector<std::uint32_t>{0x80000000}));
}

// One 04 03 record with one group (keys 10, 20, 30; lengths 2, 5, 1; values 7, 8, 9)
// and a second group record of two groups.
struct GroupedDb {
    VazirDb db;
    std::uint16_t group1 = 0, table1 = 0;
    GroupedDb() {
        // The group record takes number group1, and its table is added right after it as group1 +
        // 1.
        group1 = db.next();
        table1 = static_cast<std::uint16_t>(group1 + 1);
        // group_record takes (first record, count) pairs and a value later read back as byte_5.
        db.add(group_record({{table1, 1}}, 0));
        TableRecipe s;
        s.layout = 2;
        s.keys = {10, 20, 30};
        s.values = {2, 5, 1};
        s.second = {{7, 8, 9}};
        s.end_key = 31;
        db.add(s.build());
        const std::uint16_t group2 = db.next();
        TableRecipe a;
        a.keys = {100};
        a.values = {1};
        // The second group record holds two groups: one record at group2 + 1, and an empty group
        // {0, 0}.
        db.add(group_record({{std::uint16_t(group2 + 1), 1}, {0, 0}}, 1));
        db.add(a.build());
        db.record0.first_group = group1;
        db.record0.second_group = group2;
    }
};

// Rows of the two-column table carry its second column (7, 8, 9) as their second field. The
// queried range holds all three keys.
TEST(GroupTable, ReadsTheGroupsOfBothRecords) {
    GroupedDb g;
    auto d = open(g.db);
    ASSERT_TRUE(d);
    auto t = tables::group_table(*d, tables::WhichGroupRecord::First, 0, 0, 100);
    ASSERT_TRUE(t) << t.error().fmt();
    EXPECT_EQ(t->rows, (std::vector<TableRow>{{1, 7, 10, 2, g.table1, 0}, {1, 8, 20, 5, g.table1, 1},
                                              {1, 9, 30, 1, g.table1, 2}}));
    const auto& first = tables::first_group_record(*d);
    // Both the result and the value it holds must be set before the fields are read.
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->byte_5, 0);
    ASSERT_EQ((*first)->groups.size(), 1u);
    EXPECT_EQ((*first)->groups[0].first, g.table1);

    auto second = tables::group_table(*d, tables::WhichGroupRecord::Second, 0, 0, 1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(keys_of(*second), (std::vector<std::uint32_t>{100}));
    // Group 1 of the second record is the empty {0, 0} group, so it reads as no rows rather than
    // an error.
    auto empty_group = tables::group_table(*d, tables::WhichGroupRecord::Second, 1, 0, 1000);
    ASSERT_TRUE(empty_group);
    EXPECT_TRUE(empty_group->rows.empty());
    EXPECT_EQ(text_of(tables::group_table(*d, tables::WhichGroupRecord::Second, 2, 0, 10)),
              "unsupported document format: group number past the last group");
}

TEST(GroupTable, ABrokenGroupRecordFailsOnlyItsOwnGroups) {
    // Each case breaks only the first group record. The second group record must still read as
    // "ok".
    auto with_record = [](std::function<void(GroupedDb&)> edit) {
        GroupedDb g;
        edit(g);
        return g;
    };
    auto set_group_record = [](Bytes b) {
        // records is indexed from 0 while record numbers start at 1, so group1 - 1 is the group
        // record itself.
        return [b](GroupedDb& g) { g.db.records[g.group1 - 1] = b; };
    };
    Bytes long_m = group_record({{3, 1}});
    long_m[7] = 2;  // m = 2 needs 20 bytes
    Bytes bad_byte4 = group_record({{3, 1}});
    // A changed byte 4 is refused with the same message as a wrong signature.
    bad_byte4[4] = 5;
    const std::pair<GroupedDb, const char*> cases[] = {
        {with_record([](GroupedDb& g) { g.db.record0.first_group = 60; }), "damaged file: 04 03 past the last record"},
        {with_record(set_group_record(Bytes{0x04, 0x03, 0, 0, 4, 0, 0})), "truncated file: 04 03 groups"},
        {with_record(set_group_record(Bytes{0x04, 0x02, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0})),
         "damaged file: not a 04 03 record"},
        {with_record(set_group_record(bad_byte4)), "damaged file: not a 04 03 record"},
        {with_record(set_group_record(long_m)), "truncated file: 04 03 groups"},
        {with_record(set_group_record(group_record({{3, 1}, {3, 40000}, {3, 40000}}))),
         "damaged file: 04 03 groups past the last record"},
        {with_record([](GroupedDb& g) { g.db.record0.first_group = 0; }),
         "unsupported document format: document without this 04 03 record"},
    };
    for (const auto& [g, text] : cases) {
        auto d = open(g.db);
        ASSERT_TRUE(d);
        EXPECT_EQ(text_of(tables::group_table(*d, tables::WhichGroupRecord::First, 0, 0, 100)), text);
        EXPECT_EQ(text_of(tables::group_table(*d, tables::WhichGroupRecord::Second, 0, 0, 1000)), "ok") << text;
    }
}

// Section 1 holds the page starts as keys; values are not read.
std::shared_ptr<const doc::Document> paged(std::vector<std::uint32_t> starts, std::uint32_t text_length) {
    VazirDb db;
    db.record0.text_length = text_length;
    if (!starts.empty()) {
        TableRecipe s;
        s.keys = starts;
        s.values.assign(starts.size(), 0xFF);
        // Code 0 stores the unread values as one byte each.
        s.code_a = 0;
        db.record0.section(1, db.add(s.build()), 1);
    }
    return open(db);
}

TEST(PageStarts, KeysOfSection1CheckedAgainstTheText) {
    struct Case {
        std::vector<std::uint32_t> keys;
        std::uint32_t text_length;
        std::vector<std::uint32_t> starts;  // empty: refused
    };
    // With no keys, the list is {0}. A start equal to the text length is accepted as an empty last
    // page, one past it is refused, and the first start need not be 0.
    const Case cases[] = {
        {{}, 500, {0}},
        {{0, 100, 200}, 300, {0, 100, 200}},
        {{0, 100, 300}, 300, {0, 100, 300}},  // the last page is empty
        {{0, 100, 301}, 300, {}},
        {{7}, 300, {7}},
    };
    for (const auto& c : cases) {
        auto d = paged(c.keys, c.text_length);
        ASSERT_TRUE(d);
        const auto& s = qr::read::page::page_starts(*d);
        if (c.starts.empty()) {
            EXPECT_EQ(text_of(s), "damaged file: section-1 page starts out of order or past the text");
        } else {
            ASSERT_TRUE(s) << s.error().fmt();
            EXPECT_EQ(*s, c.starts);
        }
    }
}

TEST(PageStarts, RepeatedStartsAreRefused) {
    // Equal keys cannot be stored in one record: two records of one run.
    VazirDb db;
    db.record0.text_length = 1000;
    TableRecipe a, b;
    a.keys = {0, 100};
    a.values = {0, 0};
    b.keys = {100, 200};
    b.values = {0, 0};
    const std::uint16_t first = db.add(a.build());
    db.add(b.build());
    db.record0.section(1, first, 2);
    auto d = open(db);
    ASSERT_TRUE(d);
    EXPECT_EQ(text_of(qr::read::page::page_starts(*d)),
              "damaged file: section-1 page starts out of order or past the text");
    // With the starts refused, page_range(0) is empty and page_of_offset falls back to 0.
    EXPECT_FALSE(d->page_range(0));
    EXPECT_EQ(d->page_of_offset(150), 0u);
}

TEST(PageRange, RangesAndPagesOfOffsets) {
    auto d = paged({10, 100, 250}, 400);
    ASSERT_TRUE(d);
    using Range = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // Page p spans from its start to the next start, and the last page ends at the text length,
    // 400. Page 3 does not exist.
    EXPECT_EQ(d->page_range(0), (Range{{10, 100}}));
    EXPECT_EQ(d->page_range(2), (Range{{250, 400}}));
    EXPECT_EQ(d->page_range(3), Range{});
    const std::pair<std::uint32_t, std::uint32_t> offsets[] = {
        {0, 0}, {9, 0}, {10, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {400, 2}, {0xFFFFFFFF, 2},
    };
    // Offsets below the first start go to page 0. Offsets at or past 400 stay on the last page, 2.
    for (auto [offset, page] : offsets) EXPECT_EQ(d->page_of_offset(offset), page) << offset;

    auto one = paged({}, 77);
    ASSERT_TRUE(one);
    // The single page runs from 0 to the text length, 77.
    EXPECT_EQ(one->page_range(0), (Range{{0, 77}}));
    EXPECT_EQ(one->page_range(1), Range{});
    EXPECT_EQ(one->page_of_offset(50), 0u);
}

}  // namespace
