// Table records: the examples byte for byte, every form read back by the
// document reader, runs cut at 1024 keys, the writers' program errors, and
// the store traces that must give the same records (and fail when one of
// their operations changes).
#include "zuvu/zuvu.h"

#include "read/sections.h"
#include "texts.h"
#include "writer_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace {

using store::TraceOp;
using writertest::hex;
using zuvu::Bytes;
using U32s = std::vector<std::uint32_t>;
namespace rt = qr::read::tables;

// Growing keys with small and large gaps, from `first`.
U32s growing_keys(testsupport::Rng& r, std::size_t n, std::uint32_t first = 0) {
    // One gap in five is up to 100000 and the rest are under 40, so the gap widths vary; keys
    // always grow by at least 1.
    U32s keys;
    std::uint32_t k = first;
    for (std::size_t i = 0; i < n; ++i) {
        keys.push_back(k);
        k += 1 + (r.below(5) == 0 ? r.below(100000) : r.below(40));
    }
    return keys;
}

U32s some_values(testsupport::Rng& r, std::size_t n) {
    U32s v(n);
    // Each call picks one range for the whole list, from 200 up to almost 2^31, so the lists come
    // out in different value widths.
    const std::uint32_t range = std::array<std::uint32_t, 4>{200, 5000, 70000, 0x7FFFFFFF}[r.below(4)];
    for (auto& x : v) x = r.below(range);
    return v;
}

// On a read failure it records the failure and returns an empty record, so the later checks fail
// instead of the test crashing.
rt::TableRecord read_back(const Bytes& record) {
    auto t = rt::read_table_record(record);
    EXPECT_TRUE(t.ok()) << t.error().fmt();
    return t.ok() ? t.value() : rt::TableRecord{};
}

// The message of the store::ProgramError that `f` throws, or "" when none.
std::string program_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const store::ProgramError& e) {
        return e.what();
    }
    return "";
}

// ---- records ----------------------------------------------------------------------

TEST(TableRecord, Examples) {
    // The 27-byte record, its check apart.
    const Bytes rec = zuvu::table_record(4, U32s{100, 101, 110}, 120, zuvu::Column{U32s{5, 6, 7}});
    EXPECT_TRUE(writertest::framed(rec, 0x02));
    EXPECT_EQ(writertest::payload(rec), hex("10 04 00 00 00 18 00 03 00 00 00 64 00 00 00 78 00 08 00 00 05 06 07"));

    // One key: no gaps, the values at offset 20.
    const Bytes one = zuvu::table_record(4, U32s{9}, 10, zuvu::Column{U32s{77}});
    // With no gaps the header is followed at once by the value, 77 as 4D, and the end key 10
    // appears as 0A.
    EXPECT_EQ(writertest::payload(one), hex("10 04 00 00 00 14 00 01 00 00 00 09 00 00 00 0A 4D"));

    // The same code goes to bits 4-5 for a PageColumn, 2-3 for a Column.
    const U32s five{1, 2, 3, 4, 5};
    // 300 does not fit in a byte, which makes the code 1; record byte 6 is the payload's third
    // byte.
    const U32s coded1{300, 1, 2, 3, 4};
    EXPECT_EQ(zuvu::table_record(0, five, 9, zuvu::PageColumn{coded1})[6], 0x10);
    EXPECT_EQ(zuvu::table_record(0, five, 9, zuvu::Column{coded1})[6], 0x04);

    // A first list of three bytes: one zero byte, the second list at L = 8.
    const Bytes pair = zuvu::table_record(2, U32s{0, 1, 2}, 3, zuvu::Pair{1, U32s{1, 2, 3}, U32s{0x1234, 5, 6}});
    EXPECT_EQ(writertest::payload(pair),
              hex("10 02 00 02 00 18 00 03 00 00 00 00 00 00 00 03 00 00 00 00"
                  "04 01 00 08 01 02 03 00 12 34 00 05 00 06"));

    // Ranges end one past their last key.
    const auto ranges = zuvu::range_tables(U32s{4, 9}, U32s{1, 2});
    ASSERT_EQ(ranges.size(), 1u);
    // Keys 4 and 9 end at 10, and record byte 5 holds the table kind, 3 for ranges.
    EXPECT_EQ(read_back(ranges[0]).end_key, 10u);
    EXPECT_EQ(ranges[0][5], 3);
}

TEST(TableRecord, EveryFormReadsBack) {
    testsupport::Rng r(121);
    for (std::size_t n : {1u, 2u, 77u, 1024u}) {
        // Sizes run from one key up to a full run of 1024, and about half the key lists start near
        // 2^31, so large first keys are covered.
        const U32s keys = growing_keys(r, n, r.below(2) ? 0 : 0x7FFF0000u);
        const U32s a = some_values(r, n), b = some_values(r, n);
        const Bytes area = testsupport::random_bytes(r.below(40), n);
        struct Form {
            std::string name;
            std::uint8_t table_kind;
            zuvu::TableValues values;
            std::uint8_t column_kind;
        };
        const Form forms[] = {
            {"Column", 4, zuvu::Column{a}, 0},
            {"PageColumn", 1, zuvu::PageColumn{a}, 0},
            {"Pair 0", 2, zuvu::Pair{0, a, b}, 0},
            {"Pair 1", 2, zuvu::Pair{1, a, b}, 1},
            {"Pair 2", 2, zuvu::Pair{2, a, b}, 2},
            {"ListBytes", 2, zuvu::ListBytes{3, a, area}, 3},
        };
        for (const Form& f : forms) {
            SCOPED_TRACE(f.name + ", " + std::to_string(n) + " keys");
            // Every form must read back its first column as a, along with the given end key; only
            // the Pair forms have a second column, and only layout 2 is checked for a column kind.
            const Bytes rec = zuvu::table_record(f.table_kind, keys, 0xABCD0123, f.values);
            EXPECT_TRUE(writertest::framed(rec, 0x02));
            const rt::TableRecord t = read_back(rec);
            EXPECT_EQ(t.layout, f.table_kind);
            EXPECT_EQ(t.keys, keys);
            EXPECT_EQ(t.end_key, 0xABCD0123u);
            EXPECT_EQ(t.values, a);
            if (f.table_kind == 2) {
                EXPECT_EQ(t.column_kind, f.column_kind);
            }
            if (f.name.starts_with("Pair")) {
                ASSERT_TRUE(t.second.has_value());
                EXPECT_EQ(*t.second, b);
            } else {
                EXPECT_FALSE(t.second.has_value());
            }
            // ListBytes keeps its byte area raw, and the reader returns it unchanged.
            if (f.name == "ListBytes") {
                EXPECT_EQ(Bytes(t.raw.begin(), t.raw.end()), area);
            }
        }
    }
}

// The keys, values, second column and end keys of a run list, read back.
struct RunBack {
    U32s keys, values, second, ends;
};
// Concatenates the keys and both value columns of all records, and gathers one end key per record.
RunBack read_run(const std::vector<Bytes>& records) {
    RunBack b;
    for (const Bytes& rec : records) {
        const rt::TableRecord t = read_back(rec);
        b.keys.insert(b.keys.end(), t.keys.begin(), t.keys.end());
        b.values.insert(b.values.end(), t.values.begin(), t.values.end());
        if (t.second) b.second.insert(b.second.end(), t.second->begin(), t.second->end());
        b.ends.push_back(t.end_key);
    }
    return b;
}

// The end keys a run list of these keys must have.
U32s run_ends(const U32s& keys, const std::function<std::uint32_t(std::size_t begin, std::size_t end)>& last) {
    U32s ends;
    for (std::size_t begin = 0; begin < keys.size(); begin += 1024) {
        const std::size_t end = std::min(keys.size(), begin + 1024);
        ends.push_back(end < keys.size() ? keys[end] : last(begin, end));
    }
    return ends;
}

TEST(TableRuns, CutAt1024Keys) {
    testsupport::Rng r(122);
    for (std::size_t n : {1u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(std::to_string(n) + " keys");
        const U32s keys = growing_keys(r, n), values = some_values(r, n), second = some_values(r, n);
        // Ceiling of n / 1024: 1025 keys give two runs.
        const std::size_t runs = (n + 1023) / 1024;

        const auto pages = zuvu::run_tables(1, keys, values);
        ASSERT_EQ(pages.size(), runs);
        const RunBack p = read_run(pages);
        EXPECT_EQ(p.keys, keys);
        EXPECT_EQ(p.values, values);
        // Run tables end their last run at 0xFFFFFFFF, and byte 5 of every record is the 1 passed
        // in.
        EXPECT_EQ(p.ends, run_ends(keys, [](auto, auto) { return 0xFFFFFFFFu; }));
        for (const Bytes& rec : pages) EXPECT_EQ(rec[5], 1);

        const auto starts = zuvu::column_tables(4, keys, values, 0x00C0FFEE);
        const RunBack s = read_run(starts);
        EXPECT_EQ(s.keys, keys);
        EXPECT_EQ(s.values, values);
        // Column tables end their last run at the end key given, here 0x00C0FFEE.
        EXPECT_EQ(s.ends, run_ends(keys, [](auto, auto) { return 0x00C0FFEEu; }));

        const auto ranges = zuvu::range_tables(keys, values);
        const RunBack g = read_run(ranges);
        EXPECT_EQ(g.keys, keys);
        EXPECT_EQ(g.values, values);
        U32s range_ends;
        // Ranges do not chain: each run ends one past its own last key.
        for (std::size_t begin = 0; begin < n; begin += 1024)
            range_ends.push_back(keys[std::min(n, begin + 1024) - 1] + 1);
        EXPECT_EQ(g.ends, range_ends);

        std::vector<zuvu::Triple> rows;
        for (std::size_t i = 0; i < n; ++i) rows.push_back({keys[i], values[i], second[i]});
        for (std::uint8_t sub_kind : {0, 1, 2}) {
            const auto pairs = zuvu::pair_tables(sub_kind, rows, 1024);
            const RunBack t = read_run(pairs);
            EXPECT_EQ(t.keys, keys);
            EXPECT_EQ(t.values, values);
            EXPECT_EQ(t.second, second);
            U32s chunk_ends;
            for (std::size_t begin = 0; begin < n; begin += 1024) {
                const std::size_t last = std::min(n, begin + 1024) - 1;
                // For pairs the value column is the length, so a chunk ends at its last row's
                // start plus that length.
                chunk_ends.push_back(keys[last] + values[last]);
            }
            EXPECT_EQ(t.ends, chunk_ends) << "every chunk: the start of its last row plus its length";
        }
        // triple_tables writes the same records as pair_tables with sub-kind 2.
        EXPECT_EQ(zuvu::triple_tables(rows, 1024), zuvu::pair_tables(2, rows, 1024));
    }
    // No keys give no records, not an empty record.
    EXPECT_TRUE(zuvu::run_tables(0, U32s{}, U32s{}).empty());
    EXPECT_TRUE(zuvu::pair_tables(1, std::vector<zuvu::Triple>{}, 1024).empty());
}

TEST(TableRuns, ChunksOfOtherSizesAndEndsThatWrap) {
    // Chunks of 3 rows leave the fourth row alone in a second record.
    const std::vector<zuvu::Triple> rows{{10, 2, 7}, {20, 5, 8}, {30, 1, 9}, {0xFFFFFFF0u, 0x20, 1}};
    const auto records = zuvu::triple_tables(rows, 3);
    ASSERT_EQ(records.size(), 2u);
    // 30 + 1 = 31, while 0xFFFFFFF0 + 0x20 wraps around to 0x10.
    EXPECT_EQ(read_back(records[0]).end_key, 31u);
    EXPECT_EQ(read_back(records[1]).end_key, 0x10u) << "start + length modulo 2^32";
}

TEST(TableRuns, RangesWithMoreValuesThanKeys) {
    // The surplus values stay out: in the last run they would come before
    // the extensions the reader looks for right after the keys' own values.
    testsupport::Rng r(123);
    const U32s keys = growing_keys(r, 1100);
    U32s values(1500);
    // One value in four is 0x12345, so some values need extensions.
    for (auto& v : values) v = r.below(4) == 0 ? 0x12345 : r.below(100);
    const auto records = zuvu::range_tables(keys, values);
    ASSERT_EQ(records.size(), 2u);
    // Passing only the first 1100 values gives identical records, so the extra 400 are dropped.
    EXPECT_EQ(records, zuvu::range_tables(keys, std::span(values).first(1100)));
    const RunBack b = read_run(records);
    EXPECT_EQ(b.keys, keys);
    EXPECT_EQ(b.values, U32s(values.begin(), values.begin() + 1100));
    // 1100 keys make runs of 1024 and 76 keys, each ending one past its own last key.
    EXPECT_EQ(b.ends, (U32s{keys[1023] + 1, keys[1099] + 1}));
}

TEST(TableRuns, KeysThatDoNotGrowPackAsWrappedGaps) {
    // The writer takes keys that repeat or fall; the wrapped gaps need four-byte gap words, shown
    // as code 03 in payload byte 2, and they push the values to 0x1C.
    const Bytes rec = zuvu::table_record(4, U32s{5, 5, 3}, 9, zuvu::Column{U32s{1, 2, 3}});
    // Gaps 0xFFFFFFFF and 0xFFFFFFFD in words with extensions.
    EXPECT_EQ(writertest::payload(rec), hex("10 04 03 00 00 1C 00 03 00 00 00 05 00 00 00 09"
                                            "FF FF FF FD FF FF FF FF 01 02 03"));
    const auto t = rt::read_table_record(rec);
    ASSERT_FALSE(t.ok());
    // Summing the gaps carries the keys past 2^32, so the reader rejects the record with this
    // label.
    EXPECT_EQ(t.error().label(), "04 02 keys past 2^32");
}

TEST(TableRuns, ProgramErrors) {
    const U32s three{1, 2, 3}, two{1, 2};
    const std::vector<zuvu::Triple> rows{{1, 1, 1}};
    const std::string shorter = "a table's value list is shorter than its keys";
    const std::string chunk = "a chunk size of 0 for a table of ranges";
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    // Each writer entry point checks its input before writing: a value list shorter than its keys,
    // or a chunk size of 0.
    const Case cases[] = {
        {"run_tables", [&] { (void)zuvu::run_tables(0, three, two); }, shorter},
        {"column_tables", [&] { (void)zuvu::column_tables(4, three, two, 9); }, shorter},
        {"range_tables", [&] { (void)zuvu::range_tables(three, two); }, shorter},
        {"delta_runs", [&] { (void)zuvu::delta_runs(0, three, two); }, shorter},
        {"column_record", [&] { (void)zuvu::column_record(4, three, two, 9); }, shorter},
        {"range_trace", [&] { (void)zuvu::range_trace(three, two); }, shorter},
        {"pair_tables", [&] { (void)zuvu::pair_tables(1, rows, 0); }, chunk},
        {"pair_runs_trace",
         [&] {
             store::StoreTrace t;
             zuvu::pair_runs_trace(t, 0, 1, rows, 0);
         },
         chunk},
    };
    // An empty message means nothing was thrown, and that fails the comparison.
    for (const Case& c : cases) EXPECT_EQ(program_error(c.call), c.message) << c.name;
}

// ---- traces -------------------------------------------------------------------------

TEST(TableTrace, TheRunOfThreeKeysOperationByOperation) {
    // The trace opens slot 0, zeroes the first 20 bytes, writes the gaps 00 08 and their padding,
    // the header at 4, the values at 24 and the header again, then seals 27 bytes as record kind 2
    // and closes.
    const store::StoreTrace t = zuvu::column_record(4, U32s{100, 101, 110}, U32s{5, 6, 7}, 120);
    const Bytes header = hex("10 04 00 00 00 18 00 03 00 00 00 64 00 00 00 78");
    const store::StoreTrace expected{
        TraceOp::create_open(0x4000, 0), TraceOp::zero(0, 20, 0),        TraceOp::write(20, hex("00 08"), 0),
        TraceOp::write(22, hex("00 00"), 0), TraceOp::write(4, header, 0), TraceOp::write(24, hex("05 06 07"), 0),
        TraceOp::write(4, header, 0),       TraceOp::seal(27, 2, 0),       TraceOp::close(0),
    };
    ASSERT_EQ(t.size(), expected.size());
    // Compares field by field, so a mismatch names both the operation and the field.
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].kind, expected[i].kind) << i;
        EXPECT_EQ(t[i].slot, expected[i].slot) << i;
        EXPECT_EQ(t[i].size, expected[i].size) << i;
        EXPECT_EQ(t[i].count, expected[i].count) << i;
        EXPECT_EQ(t[i].record_kind, expected[i].record_kind) << i;
        EXPECT_EQ(t[i].bytes, expected[i].bytes) << i;
    }
    // On a store with 3 records, the replay must create the record that table_record builds.
    auto s = writertest::store_at(3);
    const Bytes rec = zuvu::table_record(4, U32s{100, 101, 110}, 120, zuvu::Column{U32s{5, 6, 7}});
    EXPECT_TRUE(zuvu::check_store_trace(s, "section 1", t, std::span(&rec, 1), 3).ok());
}

TEST(TableTrace, OneKeyAndAFirstListOfFourBytesWriteNoPadding) {
    // One key: no key bytes, no padding; the header right after the zeroed
    // head, the value at offset 20.
    const store::StoreTrace one = zuvu::column_record(4, U32s{9}, U32s{77}, 10);
    // Create, zero, header, value, header, seal and close: there is no gap or padding write.
    ASSERT_EQ(one.size(), 7u);
    EXPECT_EQ(one[2].size, 4u);
    EXPECT_EQ(one[3].size, 20u);
    EXPECT_EQ(one[3].bytes, Bytes{77});

    // Eight bytes of gaps and a first list of four bytes: no zero bytes to write.
    const U32s keys{0, 0x10001, 0x10002, 0x10003}, first{9, 9, 9, 9}, second{1, 2, 3, 4};
    store::StoreTrace pair;
    zuvu::pair_trace(pair, 3, 1, keys, first, second);
    // Every operation stays in the slot passed in, and no write carries only zero bytes, because
    // the gaps fill 8 bytes and the four one-byte values fill 4, which leaves no padding.
    for (const TraceOp& op : pair) {
        EXPECT_FALSE(op.kind == TraceOp::Kind::Write && op.bytes == Bytes(op.bytes.size(), 0));
        EXPECT_EQ(op.slot, 3);
    }
    store::StoreTrace in_slot0;
    zuvu::pair_trace(in_slot0, 0, 1, keys, first, second);
    auto s = writertest::store_at(1);
    // The end key is the last start plus its length: 0x10003 + 9.
    const Bytes rec = zuvu::table_record(2, keys, 0x10003 + 9, zuvu::Pair{1, first, second});
    EXPECT_TRUE(zuvu::check_store_trace(s, "links", in_slot0, std::span(&rec, 1), 1).ok());
}

// A trace and the records it must create from `first` on.
struct Step {
    std::string name;
    store::StoreTrace trace;
    std::vector<Bytes> records;
};

// From one set of random keys, builds each writer's trace beside the records its non-trace writer
// gives, so both paths are compared on the same input.
std::vector<Step> table_steps(std::size_t n, std::uint64_t seed) {
    testsupport::Rng r(seed);
    const U32s keys = growing_keys(r, n), values = some_values(r, n), second = some_values(r, n);
    std::vector<zuvu::Triple> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({keys[i], values[i], second[i]});
    std::vector<Step> steps;
    steps.push_back({"page starts", zuvu::column_record(4, keys, values, 0xFFFF0),
                     zuvu::column_tables(4, keys, values, 0xFFFF0)});
    // Sections 2 and 3 are checked together.
    Step pages{"style runs", zuvu::delta_runs(0, keys, values), zuvu::run_tables(0, keys, values)};
    // Style runs over the values and paragraph runs over the second column are traced one after
    // another as a single step.
    for (TraceOp& op : zuvu::delta_runs(1, keys, second)) pages.trace.push_back(std::move(op));
    for (Bytes& rec : zuvu::run_tables(1, keys, second)) pages.records.push_back(std::move(rec));
    steps.push_back(std::move(pages));
    steps.push_back({"ranges", zuvu::range_trace(keys, values), zuvu::range_tables(keys, values)});
    Step links{"links", {}, zuvu::pair_tables(1, rows, 1024)};
    // Links trace into slot 0 with sub-kind 1 and chunks of 1024, matching pair_tables(1, rows,
    // 1024).
    zuvu::pair_runs_trace(links.trace, 0, 1, rows, 1024);
    steps.push_back(std::move(links));
    return steps;
}

TEST(TableTrace, ReplaysToTheSameRecords) {
    for (std::size_t n : {1u, 5u, 1024u, 1025u, 5000u}) {
        for (Step& step : table_steps(n, 124 + n)) {
            SCOPED_TRACE(step.name + ", " + std::to_string(n) + " keys");
            auto s = writertest::store_at(7);
            // Each replay starts on a store of 7 records and must add exactly the step's records.
            const auto checked = zuvu::check_store_trace(s, step.name, step.trace, step.records, 7);
            EXPECT_EQ(writertest::failure_of(checked), std::nullopt);
            EXPECT_EQ(s.record_count(), 7 + step.records.size());
        }
    }
}

TEST(TableTrace, OneChangedOperationFailsTheCheck) {
    // 1500 keys make two records per run list, so each trace spans two records; the store starts
    // at 2 records.
    for (const Step& step : table_steps(1500, 125))
        writertest::expect_changes_fail(step.name, step.trace, step.records, 2, zuvu::check_store_trace);
}

}  // namespace
