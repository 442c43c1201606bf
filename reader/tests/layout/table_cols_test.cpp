// Column widths from cell requests: the integer rules' worked cases as a table, the order in which
// spanning requests are met, saturation of crafted requests, and random tables against the
// invariants (every column's maximum at least its minimum, every spanning minimum met).
#include "layout/table_cols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using layout::CellWidth;
using layout::ColumnWidth;
using layout::distribute;

CellWidth automatic(std::uint64_t first, std::uint64_t span, float min, float max) {
    return {first, span, min, max, 0, 0, 0};
}
CellWidth fixed(std::uint64_t first, std::uint64_t span, float min, std::uint16_t width) {
    return {first, span, min, min, 1, width, 0};
}

TEST(DistributeColumns, WorkedCases) {
    struct Case {
        const char* name;
        std::uint16_t n;
        std::vector<CellWidth> cells;
        std::vector<ColumnWidth> want;
    };
    const std::vector<Case> cases = {
        {"one cell over three empty columns shares evenly", 3, {automatic(0, 3, 30, 90)}, {{10, 30}, {10, 30}, {10, 30}}},
        {"a spanning minimum goes to the column with room",
         2,
         {automatic(0, 1, 10, 50), automatic(1, 1, 10, 10), automatic(0, 2, 60, 60)},
         {{50, 50}, {10, 10}}},
        {"a fixed cell fixes an automatic column at the larger minimum",
         1,
         {automatic(0, 1, 40, 200), fixed(0, 1, 10, 25)},
         {{40, 40, 1}}},
        {"a fixed width larger than the content wins", 1, {fixed(0, 1, 10, 70)}, {{70, 70, 1}}},
        {"a fixed column only grows", 1, {fixed(0, 1, 10, 50), automatic(0, 1, 30, 300), fixed(0, 1, 80, 0)},
         {{80, 80, 1}}},
        {"a minimum that rounds to 0 adds nothing", 2, {automatic(0, 1, 0.4f, 500), automatic(0, 2, 0.49f, 900)},
         {{0, 0}, {0, 0}}},
        {"halves round away from zero", 1, {automatic(0, 1, 2.5f, 7.5f)}, {{3, 8}}},
        {"a cell past the last column is dropped", 2, {automatic(2, 1, 40, 40), automatic(1, 2, 40, 40)},
         {{0, 0}, {0, 0}}},
        {"span 0 is dropped", 1, {automatic(0, 0, 40, 40)}, {{0, 0}}},
        {"no wrapping makes the maximum the minimum", 1, {{0, 1, 10, 90, 0, 0, 1}}, {{90, 90}}},
        {"negative and NaN requests are 0", 1, {automatic(0, 1, -5, 50), automatic(0, 1, NAN, NAN)}, {{0, 0}}},
        {"requests stop at 32000", 1, {automatic(0, 1, 1e9f, INFINITY)}, {{32000, 32000}}},
        {"columns that ask for width share a lack without room evenly",
         3,
         {automatic(0, 1, 10, 10), automatic(2, 1, 20, 20), automatic(0, 3, 50, 50)},
         {{20, 20}, {0, 0}, {30, 30}}},
        {"pixels lost to rounding shares go one each to the first columns with room",
         3,
         {automatic(0, 1, 10, 20), automatic(1, 1, 10, 20), automatic(2, 1, 10, 20), automatic(0, 3, 31, 60)},
         {{11, 20}, {10, 20}, {10, 20}}},
        {"a lack of maximum is shared by room, each share rounded to nearest",
         2,
         {automatic(0, 1, 10, 20), automatic(1, 1, 10, 12), automatic(0, 2, 10, 51)},
         {{10, 36}, {10, 15}}},
        {"a lack of maximum without room is shared evenly, rounded to nearest",
         3,
         {automatic(0, 1, 10, 10), automatic(2, 1, 20, 20), automatic(0, 3, 30, 51)},
         {{10, 21}, {0, 0}, {20, 31}}},
        {"a fixed spanning request fixes its columns", 2, {fixed(0, 2, 40, 0)}, {{20, 20, 1}, {20, 20, 1}}},
        {"equal spanning requests merge, the larger wins", 2, {automatic(0, 2, 20, 40), automatic(0, 2, 60, 80)},
         {{30, 40}, {30, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = distribute(c.n, c.cells, 0, 0);
        EXPECT_EQ(got.count, c.n);
        EXPECT_EQ(got.columns, c.want);
    }
}

TEST(DistributeColumns, TotalsCountSpacingOnceInTheMinimumTwiceInTheMaximum) {
    const std::vector<CellWidth> cells = {automatic(0, 1, 10, 20), automatic(1, 1, 10, 20), automatic(2, 1, 10, 20)};
    struct Case {
        std::uint16_t n;
        std::uint8_t spacing, rule;
        std::int32_t total_min, total_max;
    };
    for (const Case& c : {Case{3, 2, 1, 44, 82}, Case{3, 0, 1, 32, 62}, Case{3, 0, 0, 30, 60}, Case{0, 0, 3, -3, -3},
                          Case{0, 4, 3, 4, 8}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " S " << int(c.spacing) << " R " << int(c.rule));
        const auto got = distribute(c.n, cells, c.spacing, c.rule);
        EXPECT_EQ(got.total_min, c.total_min);
        EXPECT_EQ(got.total_max, c.total_max);
    }
}

// Requests over overlapping spans show the order they are met in: each finds what the ones before
// it left in its columns.
TEST(DistributeColumns, SpanningRequestsMetLastGroupOfEightFirst) {
    // Columns 0..10; request k spans columns k and k + 1 with minimum 10 + k.
    std::vector<CellWidth> cells;
    for (std::uint64_t k = 0; k < 10; ++k) cells.push_back(automatic(k, 2, float(10 + k), float(10 + k)));
    const auto got = distribute(11, cells, 0, 0);
    // Requests 8 and 9 come first: 18 over empty columns 8 and 9 gives 9 each, 19 over {9, 10} gives
    // its lack to column 9, the only one asking for width. Request 7 then finds 9 in column 8 and
    // needs only 8 in column 7; in list order it would have come before 8 and taken all 17.
    EXPECT_EQ(got.columns[7].min, 8);
    EXPECT_EQ(got.columns[8].min, 9);
    EXPECT_EQ(got.columns[9].min, 19);
    EXPECT_EQ(got.columns[10].min, 0);
    EXPECT_EQ(got.columns[0].min, 5);
    EXPECT_EQ(got.columns[1].min, 11);
}

TEST(DistributeColumns, WidthsSaturateInsteadOfWrapping) {
    // A fixed width past the 16-bit range, alone and spread over two columns.
    auto got = distribute(3, std::vector<CellWidth>{fixed(0, 1, 10, 65535), fixed(1, 2, 10, 40000)}, 0, 0);
    EXPECT_EQ(got.columns[0], (ColumnWidth{32767, 32767, 1}));
    EXPECT_EQ(got.columns[1], (ColumnWidth{16384, 16384, 1}));
    EXPECT_EQ(got.columns[2], (ColumnWidth{16384, 16384, 1}));
    // The most columns, every one at the limit: the totals stop at the 32-bit limit.
    std::vector<CellWidth> wide;
    for (std::uint64_t c = 0; c < 65535; ++c) wide.push_back(fixed(c, 1, 1, 65535));
    got = distribute(65535, wide, 255, 255);
    EXPECT_EQ(got.total_min, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(got.total_max, std::numeric_limits<std::int32_t>::max());
}

// Random tables of random requests: whatever they ask, no column ends with its maximum below its
// minimum, every spanning request's minimum is met by its columns, and the totals add up.
TEST(DistributeColumns, RandomTablesKeepTheInvariants) {
    std::mt19937 rng(16);
    for (int round = 0; round < 400; ++round) {
        const auto n = static_cast<std::uint16_t>(rng() % 12 + 1);
        std::vector<CellWidth> cells;
        const int count = int(rng() % 30);
        for (int i = 0; i < count; ++i) {
            CellWidth c;
            c.first = rng() % (n + 1);
            c.span = rng() % 5;
            // Mostly ordinary widths, sometimes huge ones, sometimes a minimum above the maximum.
            const float scale = rng() % 8 == 0 ? 40000.0f : 300.0f;
            c.min = float(rng() % 1000) / 1000.0f * scale;
            c.max = rng() % 10 == 0 ? c.min / 2 : c.min + float(rng() % 1000) / 1000.0f * scale;
            c.kind = rng() % 5 == 0 ? 1 : 0;
            c.fixed = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() % 65536 : rng() % 200);
            c.nowrap = rng() % 6 == 0;
            cells.push_back(c);
        }
        const auto spacing = static_cast<std::uint8_t>(rng() % 4), rule = static_cast<std::uint8_t>(rng() % 3);
        const auto got = distribute(n, cells, spacing, rule);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(got.columns.size(), n);
        std::int64_t sum_min = 0, sum_max = 0;
        for (const ColumnWidth& c : got.columns) {
            EXPECT_GE(c.min, 0);
            EXPECT_GE(c.max, c.min);
            sum_min += c.min;
            sum_max += c.max;
        }
        for (const CellWidth& c : cells) {
            if (c.span < 2 || c.first + c.span > n) continue;
            std::int64_t lo = std::lround(std::min(c.min, 32000.0f));
            if (c.kind == 1) lo = std::max<std::int64_t>(lo, c.fixed);
            if (c.nowrap) lo = c.kind == 1 ? lo : std::lround(std::min(c.max, 32000.0f));
            std::int64_t have = 0;
            for (std::uint64_t k = c.first; k < c.first + c.span; ++k) have += got.columns[k].min;
            EXPECT_GE(have, std::min<std::int64_t>(lo, 32767)) << "cell at " << c.first << " span " << c.span;
        }
        const std::int64_t gaps = spacing ? 2 * n : n - 1;
        EXPECT_EQ(got.total_min, sum_min + (n + 1) * spacing + gaps * rule);
        EXPECT_EQ(got.total_max, sum_max + 2 * (n + 1) * spacing + gaps * rule);
    }
}

}  // namespace
