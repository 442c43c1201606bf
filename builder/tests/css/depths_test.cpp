// Lists by depth and merged ranges: the cases, the failures, a property
// check of the merge on random lists, and the lists read back through the two
// group records and section 6.
#include "css/cells/depths.h"

#include "css/cells/starts.h"
#include "read/cells.h"
#include "read/sections.h"
#include "store/store.h"
#include "open_doc.h"
#include "texts.h"
#include "vazir.h"
#include "zuvu/groups.h"
#include "zuvu/tables.h"
#include "../zuvu/writer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

using css::cells::Range;
using css::cells::TableInstance;
using zuvu::Group;
using zuvu::Triple;
namespace rt = qr::read::tables;

// Only base, end and depth matter to the depth lists. Groups and cells are set to 1 so the
// instance is not empty of them.
TableInstance instance(std::uint32_t base, std::uint32_t end, std::uint16_t depth) {
    TableInstance t;
    t.base = base;
    t.end = end;
    t.depth = depth;
    t.groups = 1;
    t.cells = 1;
    return t;
}

css::cells::CellLayout layout_of(std::vector<TableInstance> instances, std::uint32_t depths) {
    css::cells::CellLayout layout;
    layout.instances = std::move(instances);
    layout.depth_count = depths;
    return layout;
}

// The style index points into text_styles. paragraph_groups turns it into that style's kind.
css::builder::BlockRecord group(std::uint32_t start, std::uint32_t end, std::uint16_t depth, std::uint32_t style) {
    css::builder::BlockRecord g;
    g.start = start;
    g.end = end;
    g.depth = depth;
    g.text_style = style;
    return g;
}

TEST(InstancesByDepth, Cases) {
    struct Case {
        const char* name;
        std::vector<TableInstance> instances;
        std::uint32_t depths;
        std::vector<Group> lists;
    } cases[] = {
        {"depths 0, 1, 0",
         {instance(10, 15, 0), instance(20, 22, 1), instance(30, 40, 0)},
         2,
         {{{10, 5, 0}, {30, 10, 2}}, {{20, 2, 1}}}},
        {"an instance without text is in no list",
         {instance(10, 10, 0), instance(12, 13, 0), instance(14, 14, 1)},
         2,
         {{{12, 1, 1}}, {}}},
        {"a depth without instances", {instance(5, 9, 2)}, 3, {{}, {}, {{5, 4, 0}}}},
        {"no depths, no instances", {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Each list holds (start, length, instance index) triples in document order. Instances
        // with no text, where base equals end, are left out but keep their index. In the second
        // case, instance 1 at [12, 13) becomes {12, 1, 1}.
        const auto got = css::cells::instances_by_depth(layout_of(c.instances, c.depths));
        ASSERT_TRUE(got.ok()) << c.name;
        EXPECT_EQ(*got, c.lists) << c.name;
    }

    // A depth of 255 with a count of 256 is the deepest accepted. A count of 257 fails with
    // 0x80000000 even though the instance sits at depth 0.
    const auto deepest = css::cells::instances_by_depth(layout_of({instance(1, 2, 255)}, 256));
    ASSERT_TRUE(deepest.ok());
    EXPECT_EQ(deepest->size(), 256u);
    EXPECT_EQ(deepest->back(), (Group{{1, 1, 0}}));
    const auto too_deep = css::cells::instances_by_depth(layout_of({instance(1, 2, 0)}, 257));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), 0x80000000u);

    // A count that leaves an instance out would lose its table.
    for (const auto& [instances, depths] :
         {std::pair{std::vector{instance(9, 10, 0), instance(5, 9, 3)}, 1u}, {std::vector{instance(5, 5, 1)}, 1u},
          {std::vector{instance(5, 9, 0)}, 0u}}) {
        // In each case the last instance's depth is not below the count: 3 against 1, 1 against 1,
        // and 0 against 0. That instance is named in the message.
        try {
            (void)css::cells::instances_by_depth(layout_of(instances, depths));
            ADD_FAILURE() << "no program error at depth count " << depths;
        } catch (const store::ProgramError& e) {
            EXPECT_EQ(std::string(e.what()), "a table instance at depth " + std::to_string(instances.back().depth) +
                                                 " past the depth count " + std::to_string(depths));
        }
    }
}

TEST(ParagraphGroups, Cases) {
    css::kinds::KindState state;
    // A group's triple takes the kind of its style as its value. For example, group(5, 20, 1, 2)
    // uses style 2, whose kind is 12, giving {5, 15, 12}.
    state.text_styles = {{3, 7}, {1, 0}, {9, 12}};  // (uses, kind)
    state.groups = {group(0, 100, 0, 0), group(5, 20, 1, 2), group(30, 40, 1, 1), group(100, 100, 0, 2),
                    group(150, 160, 3, 0)};
    state.group_depths = 4;
    const auto got = css::cells::paragraph_groups(state);
    ASSERT_TRUE(got.ok());
    // Groups without text stay: only instances are left out.
    const std::vector<Group> want{{{0, 100, 7}, {100, 0, 12}}, {{5, 15, 12}, {30, 10, 0}}, {}, {{150, 10, 7}}};
    EXPECT_EQ(*got, want);
    for (std::uint32_t d = 0; d < 4; ++d) {
        // The single-depth call must give the same list as the matching entry of the full result.
        const auto one = css::cells::next_group_depth(state, d);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(*one, want[d]) << "depth " << d;
    }

    css::kinds::KindState none;
    EXPECT_TRUE(css::cells::paragraph_groups(none)->empty());

    // A count that leaves a group out would lose it.
    state.groups.push_back(group(200, 210, 2, 3));
    // The group at depth 3 from the first list is now past a count of 3, which throws instead of
    // returning an error.
    state.group_depths = 3;
    EXPECT_THROW((void)css::cells::paragraph_groups(state), store::ProgramError);
    // A style past the kinds.
    state.group_depths = 4;
    // Style 3 is past the three text styles, so the error 0xFFFFFFFF appears. It surfaces only for
    // depth 2, which holds that group; depth 1 still succeeds.
    ASSERT_FALSE(css::cells::paragraph_groups(state).ok());
    EXPECT_EQ(css::cells::paragraph_groups(state).error(), 0xFFFFFFFFu);
    EXPECT_EQ(css::cells::next_group_depth(state, 2).error(), 0xFFFFFFFFu);
    EXPECT_TRUE(css::cells::next_group_depth(state, 1).ok());

    state.groups.pop_back();
    // Group depths share the bounds of instance depths: 257 gives 0x80000000 and 256 succeeds.
    state.group_depths = 257;
    EXPECT_EQ(css::cells::paragraph_groups(state).error(), 0x80000000u);
    state.group_depths = 256;
    EXPECT_EQ(css::cells::paragraph_groups(state)->size(), 256u);
}

TEST(MergeRanges, Cases) {
    using R = std::vector<Range>;
    struct Case {
        const char* name;
        R a, b;
        std::vector<Triple> merged;
    } cases[] = {
        {"one run over both", {{0, 10}, {20, 30}}, {{5, 25}}, {{0, 30, 3}}},
        {"touching ranges join", {{0, 10}}, {{10, 12}}, {{0, 12, 3}}},
        {"a gap of one keeps them apart", {{0, 10}}, {{11, 12}}, {{0, 10, 1}, {11, 1, 2}}},
        {"nothing", {}, {}, {}},
        {"only b", {}, {{3, 4}, {4, 9}, {20, 21}}, {{3, 6, 2}, {20, 1, 2}}},
        {"a range inside the run keeps its end", {{0, 50}}, {{10, 20}, {60, 61}}, {{0, 50, 3}, {60, 1, 2}}},
        {"equal starts take a first", {{5, 6}}, {{5, 6}}, {{5, 1, 3}}},
        {"a stops at a start of all ones", {{0, 2}, {0xFFFFFFFF, 0xFFFFFFFF}, {4, 8}}, {{6, 7}}, {{0, 2, 1}, {6, 1, 2}}},
        {"empty ranges", {{4, 4}}, {{5, 5}}, {{4, 0, 1}, {5, 0, 2}}},
    };
    // Each triple is (start, length, sources), where bit 1 means from a and bit 2 means from b.
    // Ranges that overlap or touch join into one run, so [0, 10) and [10, 12) make {0, 12, 3},
    // while a gap of one keeps them apart. Once a has a start of all ones, a's later ranges appear
    // in no run.
    for (const Case& c : cases) EXPECT_EQ(css::cells::merge_ranges(c.a, c.b), c.merged) << c.name;
}

std::vector<Range> random_ranges(testsupport::Rng& r, std::size_t n, std::uint32_t step) {
    // Starts never decrease, because at only grows. Ranges may nest, overlap, touch or be empty.
    std::vector<Range> out;
    std::uint32_t at = r.below(step);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({at, at + r.below(3 * step)});
        at += r.below(step);
    }
    return out;
}

// Runs are apart from each other, every range lies in exactly one, each run
// begins at a range's start, ends at a range's end, and names the lists of
// the ranges in it.
TEST(MergeRanges, RunsCoverTheirRangesOnRandomLists) {
    // A fixed seed makes every round repeat exactly across runs.
    testsupport::Rng r(135);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t step = 1 + r.below(40);
        const auto a = random_ranges(r, r.below(60), step), b = random_ranges(r, r.below(60), step);
        const auto merged = css::cells::merge_ranges(a, b);
        for (std::size_t i = 1; i < merged.size(); ++i)
            ASSERT_LT(merged[i - 1].start + merged[i - 1].length, merged[i].start) << "round " << round;
        std::vector<std::uint32_t> sources(merged.size(), 0);
        std::vector<bool> start_seen(merged.size(), false), end_seen(merged.size(), false);
        // For each range, counts the runs that wholly contain it and ORs the list's bit into that
        // run. It also notes whether the range starts or ends at the run's bounds.
        auto place = [&](const std::vector<Range>& list, std::uint32_t bit) {
            for (const Range& x : list) {
                std::size_t holders = 0;
                for (std::size_t i = 0; i < merged.size(); ++i) {
                    const Triple& m = merged[i];
                    if (x.start < m.start || x.end > m.start + m.length) continue;
                    ++holders;
                    sources[i] |= bit;
                    start_seen[i] = start_seen[i] || x.start == m.start;
                    end_seen[i] = end_seen[i] || x.end == m.start + m.length;
                }
                ASSERT_EQ(holders, 1u) << "round " << round << ": [" << x.start << ", " << x.end << ")";
            }
        };
        place(a, css::cells::kFromA);
        place(b, css::cells::kFromB);
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].value, sources[i]) << "round " << round << ", run " << i;
            EXPECT_TRUE(start_seen[i] && end_seen[i]) << "round " << round << ", run " << i;
        }
    }
}

TEST(RangesOf, PreItemsAndInstances) {
    const std::vector<css::cells::PreItem> items{{4, 9, 1, 1, 10}, {12, 12, 0, 0, 3}};
    // pre_ranges keeps the first two fields of each item, and collect_positions keeps base and
    // end. [4, 9) and [8, 20) overlap into {4, 16, 3}, [12, 12) falls inside that run, and the
    // empty [30, 30) stands alone as {30, 0, 2}.
    EXPECT_EQ(css::cells::pre_ranges(items), (std::vector<Range>{{4, 9}, {12, 12}}));
    const std::vector<TableInstance> instances{instance(8, 20, 0), instance(30, 30, 1)};
    EXPECT_EQ(css::cells::collect_positions(instances), (std::vector<Range>{{8, 20}, {30, 30}}));
    EXPECT_EQ(css::cells::merge_ranges(css::cells::pre_ranges(items), css::cells::collect_positions(instances)),
              (std::vector<Triple>{{4, 16, 3}, {30, 0, 2}}));
}

// Rows of a group as the reader gives them.
std::vector<rt::TableRow> rows_of(const Group& g, std::uint32_t first_record) {
    std::vector<rt::TableRow> rows;
    // Each record holds 1024 rows. Row i lies in record first_record + i / 1024 at index i % 1024,
    // so row 1500 is in the second record at index 476.
    for (std::size_t i = 0; i < g.size(); ++i)
        rows.push_back({1, g[i].value, g[i].start, g[i].length, first_record + static_cast<std::uint32_t>(i / 1024),
                        static_cast<std::uint16_t>(i % 1024)});
    return rows;
}

// Instances and paragraph groups of random nesting, through both group
// records; their merged ranges through section 6.
TEST(DepthLists, ReaderFindsThemThroughGroupRecordsAndSection6) {
    testsupport::Rng r(1135);
    for (int round = 0; round < 4; ++round) {
        // Round 0 has 2500 instances, so lists spread across several records. Round 3 uses the
        // largest depth count, 256.
        const std::uint32_t depths = round == 3 ? 256 : 1 + r.below(6);
        // Instances in document order: growing bases, random depths, some empty.
        std::vector<TableInstance> instances;
        std::uint32_t at = 0;
        const std::size_t n = round == 0 ? 2500 : 300;
        for (std::size_t i = 0; i < n; ++i) {
            // Some instances get length 0, so the empty-instance rule is exercised in every round.
            const std::uint32_t length = r.below(5) == 0 ? 0 : 1 + r.below(60);
            instances.push_back(instance(at, at + length, static_cast<std::uint16_t>(r.below(depths))));
            at += 1 + r.below(40);
        }
        css::kinds::KindState state;
        // Twenty styles with random kinds. Every group below picks a style index under 20, so all
        // styles are in range.
        for (std::uint32_t k = 0; k < 20; ++k) state.text_styles.push_back({1, r.below(256)});
        at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t start = at;
            at += 1 + r.below(50);
            // Group starts grow, but ends are random. A group may be empty or reach past the
            // starts of the following groups.
            state.groups.push_back(group(start, start + r.below(90), static_cast<std::uint16_t>(r.below(depths)),
                                         r.below(20)));
        }
        state.group_depths = depths;

        const auto by_depth = css::cells::instances_by_depth(layout_of(instances, depths));
        const auto groups = css::cells::paragraph_groups(state);
        ASSERT_TRUE(by_depth.ok() && groups.ok());
        for (const Group& g : *by_depth) ASSERT_EQ(css::cells::starts_grow(g), std::nullopt);
        for (const Group& g : *groups) ASSERT_EQ(css::cells::starts_grow(g), std::nullopt);
        // An instance keeps its index: its row names it.
        for (const Group& g : *by_depth)
            for (const Triple& t : g) ASSERT_EQ(instances[t.value].base, t.start);

        std::vector<Range> second;
        for (const auto& g : state.groups) second.push_back({g.start, g.end});
        // Section 6 holds the merge of instance positions (bit 1) with group ranges (bit 2).
        const auto merged = css::cells::merge_ranges(css::cells::collect_positions(instances), second);

        testsupport::VazirDb db;
        const std::uint16_t first =
            db.add_written([&](std::vector<zuvu::Bytes>& list) { zuvu::grouped_table(0, *groups, list); });
        const std::uint16_t next =
            db.add_written([&](std::vector<zuvu::Bytes>& list) { zuvu::grouped_table(1, *by_depth, list); });
        // Paragraph groups are written as grouped table 0 and registered as the first group
        // record. Instance lists are grouped table 1 and registered as the second.
        db.set_group_record(false, first);
        db.set_group_record(true, next);
        db.add_section(6, zuvu::triple_tables(merged, 1024));
        const auto doc = testsupport::open(db);
        ASSERT_TRUE(doc);

        struct Slot {
            rt::WhichGroupRecord which;
            const std::vector<Group>& lists;
            std::uint16_t number;
        };
        for (const Slot& slot : {Slot{rt::WhichGroupRecord::First, *groups, first},
                                 Slot{rt::WhichGroupRecord::Second, *by_depth, next}}) {
            // A table's first depth starts in the record after the table's number. Each depth then
            // moves on by its rows rounded up to whole records of 1024, so 2500 rows take three
            // records and an empty list takes none.
            std::uint32_t record = slot.number + 1u;
            for (std::uint32_t d = 0; d < slot.lists.size(); ++d) {
                // The range 0 to 0xFFFFFFFF asks for every row of the depth.
                const auto got = rt::group_table(*doc, slot.which, d, 0, 0xFFFFFFFF);
                ASSERT_TRUE(got.ok()) << got.error().fmt();
                EXPECT_EQ(got->rows, rows_of(slot.lists[d], record)) << "round " << round << ", depth " << d;
                record += static_cast<std::uint32_t>((slot.lists[d].size() + 1023) / 1024);
            }
        }

        const auto regions = qr::read::cells::section6_regions(*doc, 0, 0xFFFFFFFF);
        ASSERT_TRUE(regions.ok()) << regions.error().fmt();
        ASSERT_EQ(regions->size(), merged.size());
        for (std::size_t i = 0; i < merged.size(); ++i)
            EXPECT_EQ((*regions)[i], (qr::read::cells::Region{merged[i].start, merged[i].start + merged[i].length,
                                                              merged[i].value}))
                << "round " << round << ", run " << i;
    }
}

}  // namespace
