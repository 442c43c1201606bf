/*
 * Checks how the navigation history bounds its entries. push_bounded keeps at most a given number
 * of same-document entries per normalised path and drops only that path's oldest. It keeps at most
 * a given number of other-document entries across all paths and drops the oldest of them wherever
 * it stands. History::record empties the forward list and applies the history's own limits, and a
 * copy carries both lists and limits.
 */
#include "nav/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nav::HistoryEntry;
using nav::Position;

// Built through make_entry, so the normalised path that push_bounded compares is filled in; other
// marks an other-document entry.
HistoryEntry entry(const std::string& path, std::uint32_t offset, bool other = false) {
    return nav::make_entry(Position{path, offset}, other);
}

// "path@offset" per entry, oldest first: shows what left and that the order held.
std::vector<std::string> shown(const std::vector<HistoryEntry>& list) {
    std::vector<std::string> out;
    for (const HistoryEntry& e : list) {
        // A trailing '*' marks an other-document entry.
        out.push_back(e.position.path.native() + "@" + std::to_string(e.position.offset) +
                      (e.other_document ? "*" : ""));
    }
    return out;
}

TEST(NavHistory, SeventeenthEntryOfOneDocumentDropsOnlyItsOldest) {
    std::vector<HistoryEntry> list;
    nav::push_bounded(list, entry("/d/b.pdb", 1), 16, 8);
    nav::push_bounded(list, entry("/d/c.pdb", 2, true), 16, 8);
    for (std::uint32_t i = 0; i < 16; ++i) nav::push_bounded(list, entry("/d/a.pdb", 100 + i), 16, 8);
    // One b, one c and sixteen a entries: nothing is over a limit yet, so all 18 stay.
    ASSERT_EQ(list.size(), 18u);
    // A seventeenth same-document a entry exceeds 16 for that path, so only a's oldest goes and
    // the size holds at 18.
    nav::push_bounded(list, entry("/d/a.pdb", 200), 16, 8);
    ASSERT_EQ(list.size(), 18u);
    const std::vector<std::string> s = shown(list);
    EXPECT_EQ(s[0], "/d/b.pdb@1");
    EXPECT_EQ(s[1], "/d/c.pdb@2*");
    EXPECT_EQ(s[2], "/d/a.pdb@101");  // @100 left
    EXPECT_EQ(s.back(), "/d/a.pdb@200");
}

TEST(NavHistory, PathsThatNormaliseAlikeShareOneLimit) {
    std::vector<HistoryEntry> list;
    nav::push_bounded(list, entry("/d/a.pdb", 1), 2, 8);
    nav::push_bounded(list, entry("/d/./a.pdb", 2), 2, 8);
    nav::push_bounded(list, entry("/other.pdb", 3), 2, 8);
    // This is the third entry normalising to /d/a.pdb, over the limit of 2, so @1 leaves and the
    // rest keep their order.
    nav::push_bounded(list, entry("/d/x/../a.pdb", 4), 2, 8);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"/d/./a.pdb@2", "/other.pdb@3", "/d/x/../a.pdb@4"}));
    // Other letter case is another document here, with a limit of its own.
    nav::push_bounded(list, entry("/d/A.PDB", 5), 2, 8);
    EXPECT_EQ(list.size(), 4u);
    // Drive paths: either slash, any case.
    nav::push_bounded(list, entry("C:\\Docs\\a.pdb", 6), 1, 8);
    // This normalises like the drive path before it; with a limit of 1 that entry is dropped,
    // leaving the count at 5.
    nav::push_bounded(list, entry("c:/docs/A.PDB", 7), 1, 8);
    EXPECT_EQ(shown(list).back(), "c:/docs/A.PDB@7");
    EXPECT_EQ(list.size(), 5u);
}

TEST(NavHistory, NinthOtherDocumentEntryDropsTheOldestWhereverItStands) {
    std::vector<HistoryEntry> list;
    nav::push_bounded(list, entry("/a.pdb", 0), 16, 8);
    for (std::uint32_t i = 0; i < 8; ++i) {
        nav::push_bounded(list, entry("/o" + std::to_string(i) + ".pdb", i, true), 16, 8);
        nav::push_bounded(list, entry("/a.pdb", 10 + i), 16, 8);
    }
    // Eight other-document and nine same-document entries, within the limits of 8 and 16.
    ASSERT_EQ(list.size(), 17u);
    // A ninth other-document entry, though it shares /a.pdb with same-document entries.
    nav::push_bounded(list, entry("/a.pdb", 99, true), 16, 8);
    const std::vector<std::string> s = shown(list);
    ASSERT_EQ(s.size(), 17u);
    EXPECT_EQ(s[0], "/a.pdb@0");
    EXPECT_EQ(s[1], "/a.pdb@10");  // "/o0.pdb@0*" left, other-document whatever its path
    EXPECT_EQ(s[2], "/o1.pdb@1*");
    EXPECT_EQ(s.back(), "/a.pdb@99*");
    // Same-document entries of that path are not of its kind: 9 of them stay.
    EXPECT_EQ(std::count(s.begin(), s.end(), "/a.pdb@17"), 1);
}

TEST(NavHistory, RecordEmptiesForwardAndKeepsTheLimits) {
    nav::History h;
    h.forward.push_back(entry("/a.pdb", 7));
    EXPECT_TRUE(h.can_go_forward());
    EXPECT_FALSE(h.can_go_back());
    h.record(Position{"/a.pdb", 3}, false);  // inside the document of the forward entry
    EXPECT_FALSE(h.can_go_forward());
    ASSERT_TRUE(h.can_go_back());
    EXPECT_EQ(h.back[0].normalized_path, (std::vector<std::string>{"/", "a.pdb"}));
    EXPECT_EQ(h.back[0].other_document, 0);

    // A copy is whole: lists and limits.
    h.same_document_limit = 1;
    nav::History saved = h;
    // With the limit at 1, only the newest same-document entry stays.
    h.record(Position{"/a.pdb", 4}, false);
    EXPECT_EQ(shown(h.back), (std::vector<std::string>{"/a.pdb@4"}));
    EXPECT_NE(saved, h);
    h = saved;
    EXPECT_EQ(shown(h.back), (std::vector<std::string>{"/a.pdb@3"}));
    EXPECT_EQ(h.same_document_limit, 1u);
    EXPECT_EQ(nav::History{}.other_document_limit, 8u);
}

}  // namespace
