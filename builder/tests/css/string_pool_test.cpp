/*
 * Tests a pool that interns byte strings at offsets handed out from next_offset, starting at 4096,
 * and counts their uses. The tests also cover the Shell-sort gap sequence and the ranking by use
 * count that writes a rank into each entry and moves next_offset on. The rankings are checked for
 * exact results, for limits and failures, and for random pools.
 */
#include "css/cells/string_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using css::cells::Bytes;
using css::cells::StringPool;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(StringPool, OffsetsAndUses) {
    auto layout = css::cells::new_string_pool();
    StringPool& pool = layout.table_shapes;
    // A new string's offset is next_offset plus 16, and next_offset then grows by 16 plus the
    // length: "ab" lands at 4112 and moves it to 4114, and "abc" lands at 4130.
    EXPECT_EQ(css::cells::intern_string(pool, bytes("ab"), 0), 4112u);
    EXPECT_EQ(css::cells::intern_string(pool, bytes("abc"), 4112), 4130u);
    EXPECT_EQ(pool.next_offset, 4096u + 18 + 19);

    // Again right after itself: one run, one use.
    EXPECT_EQ(css::cells::intern_string(pool, bytes("ab"), 4112), 4112u);
    EXPECT_EQ(pool.entries[0].uses, 1);
    // Again after another item: a second use.
    EXPECT_EQ(css::cells::intern_string(pool, bytes("ab"), 4130), 4112u);
    EXPECT_EQ(pool.entries[0].uses, 2);
    EXPECT_EQ(pool.entries.size(), 2u);

    // The empty string and strings with zero bytes are shapes like any other.
    EXPECT_EQ(css::cells::intern_string(pool, Bytes{}, 0), 4096u + 18 + 19 + 16);
    EXPECT_EQ(css::cells::intern_string(pool, Bytes{0, 0}, 0), 4096u + 18 + 19 + 16 + 16);
    EXPECT_EQ(css::cells::intern_string(pool, Bytes{0}, 0), 4096u + 18 + 19 + 16 + 16 + 18);
    EXPECT_EQ(pool.entries.size(), 5u);
}

TEST(StringPool, UsesSaturate) {
    StringPool pool;
    const Bytes a = bytes("a");
    // Offset 0 never equals "a"'s offset, so every call counts a use; the count stops at 0xFFFF
    // rather than wrapping round to 5.
    for (int i = 0; i < 0x10005; ++i) css::cells::intern_string(pool, a, 0);
    EXPECT_EQ(pool.entries[0].uses, 0xFFFF);
}

TEST(StringPool, GapSequence) {
    using Gaps = std::vector<std::size_t>;
    // A gap of the 1, 4, 13, 40 sequence joins once n reaches three times one less than the gap: 4
    // joins at 9, 13 at 36 and 40 at 117.
    const std::vector<std::pair<std::size_t, Gaps>> cases = {
        {0, {1}},        {8, {1}},         {9, {4, 1}},         {35, {4, 1}},
        {36, {13, 4, 1}}, {116, {13, 4, 1}}, {117, {40, 13, 4, 1}},
    };
    for (const auto& [n, gaps] : cases) EXPECT_EQ(css::cells::shell_gaps(n), gaps) << n;
}

// Interns "shape0", "shape1" and so on, uses[i] times each, with 0 as the previous offset so that
// each call adds a use.
StringPool pool_with_uses(const std::vector<int>& uses) {
    StringPool pool;
    for (std::size_t i = 0; i < uses.size(); ++i) {
        const Bytes b = bytes("shape" + std::to_string(i));
        for (int u = 0; u < uses[i]; ++u) css::cells::intern_string(pool, b, 0);
    }
    return pool;
}

TEST(StringPool, Ranking) {
    StringPool pool = pool_with_uses({1, 3, 3});
    const std::uint32_t next = pool.next_offset;
    // The two entries with 3 uses take ranks 0 and 1 in pool order, and the entry with 1 use takes
    // rank 2. The result lists offsets and lengths by rank, and next_offset grows by 24 for the
    // three entries.
    const auto ranked = css::cells::shell_sort_by_count(pool, 3);
    ASSERT_TRUE(ranked.ok());
    ASSERT_EQ(ranked->size(), 3u);
    const std::vector<std::uint32_t> offsets = {(*ranked)[0].offset, (*ranked)[1].offset, (*ranked)[2].offset};
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{pool.entries[1].offset, pool.entries[2].offset,
                                                   pool.entries[0].offset}));
    EXPECT_EQ((*ranked)[0].length, 6u);
    EXPECT_EQ(pool.entries[0].rank, 2);
    EXPECT_EQ(pool.entries[1].rank, 0);
    EXPECT_EQ(pool.entries[2].rank, 1);
    EXPECT_EQ(pool.next_offset, next + 24);

    StringPool empty;
    const auto none = css::cells::shell_sort_by_count(empty, 0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(empty.next_offset, 4096u);
}

TEST(StringPool, RankingOnlyTheFirstN) {
    // Only the first two entries are ranked, so the one with 9 uses is not compared and keeps rank
    // 0.
    StringPool pool = pool_with_uses({1, 2, 9});
    const auto ranked = css::cells::shell_sort_by_count(pool, 2);
    ASSERT_TRUE(ranked.ok());
    EXPECT_EQ((*ranked)[0].offset, pool.entries[1].offset);
    EXPECT_EQ((*ranked)[1].offset, pool.entries[0].offset);
    EXPECT_EQ(pool.entries[2].rank, 0);  // untouched
}

TEST(StringPool, RankingMoreThanThePoolHoldsChangesNothing) {
    StringPool pool = pool_with_uses({2, 1});
    const std::uint32_t next = pool.next_offset;
    // Asking for more entries than the pool holds fails with 0xFFFFFFFF and writes neither ranks
    // nor next_offset.
    const auto ranked = css::cells::shell_sort_by_count(pool, 3);
    ASSERT_FALSE(ranked.ok());
    EXPECT_EQ(ranked.error(), 0xFFFFFFFFu);
    EXPECT_EQ(pool.next_offset, next);
    EXPECT_EQ(pool.entries[1].rank, 0);
}

// Any pool: the ranks are a permutation, uses never increase along them, and
// equal uses keep pool order wherever the gap passes are all 1.
TEST(StringPool, RandomRankings) {
    // A fixed seed keeps the 200 rounds the same on every run, with pools of up to 149 entries and
    // 1 to 6 uses each.
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = rng() % 150;
        std::vector<int> uses(n);
        for (int& u : uses) u = 1 + static_cast<int>(rng() % 6);
        StringPool pool = pool_with_uses(uses);
        const auto ranked = css::cells::shell_sort_by_count(pool, n);
        ASSERT_TRUE(ranked.ok());
        ASSERT_EQ(ranked->size(), n);

        std::vector<bool> seen(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t r = pool.entries[i].rank;
            ASSERT_LT(r, n);
            ASSERT_FALSE(seen[r]);
            seen[r] = true;
            EXPECT_EQ((*ranked)[r].offset, pool.entries[i].offset);
        }
        std::vector<std::size_t> by_rank(n);
        for (std::size_t i = 0; i < n; ++i) by_rank[pool.entries[i].rank] = i;
        for (std::size_t r = 1; r < n; ++r) {
            const auto before = pool.entries[by_rank[r - 1]];
            const auto after = pool.entries[by_rank[r]];
            ASSERT_GE(before.uses, after.uses);
            // Order among equal uses is only checked for n up to 8, where the gap sequence is {1}
            // alone.
            if (n <= 8 && before.uses == after.uses) {
                EXPECT_LT(by_rank[r - 1], by_rank[r]);
            }
        }
    }
}

}  // namespace
