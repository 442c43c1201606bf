// The paragraph-group walk over hand-made block lists: drops, continued
// siblings, nesting and the closing of several levels at once, and each of
// its failures.
#include "css/cells/paragraph_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using css::builder::BlockRecord;
using css::builder::kNone;
using css::builder::TextStyle;
namespace ts = css::builder::text_style;

// Block flags: the block has children at the next level, or it forms a group of its own.
constexpr std::uint16_t kChildren = css::cells::kBlockHasChildren;
constexpr std::uint16_t kOwn = css::cells::kBlockOwnGroup;
// A next of -1 marks the last sibling; the walk writes -1 the same way in its groups.
constexpr std::int32_t kLast = -1;
constexpr std::int32_t kNext = 0;  // any handle: the walk only asks whether there is one

// Style 0: plain, unmarked. 1: a top margin. 2 and 3: marked, plain, two backgrounds.
// 4: a left border with its style. 5: a top border width alone (still plain).
std::vector<TextStyle> styles() {
    // Six styles, indexes 0 to 5; a style of 6 lies past the list, which the failure cases use.
    std::vector<TextStyle> s(6, TextStyle{});
    s[1][ts::Margins] = 4;
    s[2][ts::Presence] = 0x02;
    s[3][ts::Presence] = 0x02;
    s[3][ts::Background] = 0xFF;
    s[4][ts::BorderWidths + 2] = 1;
    s[4][ts::BorderStyles + 2] = 1;
    s[5][ts::BorderWidths] = 1;
    return s;
}

// The arguments come in a different order from the record's fields, which take next, start, end,
// style, level and flags.
BlockRecord block(std::uint16_t level, std::uint32_t start, std::uint32_t end, std::uint32_t style,
                  std::int32_t next = kLast, std::uint16_t flags = 0) {
    return {next, start, end, style, level, flags};
}

struct Walked {
    std::uint32_t status = 0;  // 0: the walk succeeded
    css::kinds::KindState state;
    std::vector<std::uint32_t> uses;
};

// One use counter per style, all zero at the start; a failing walk's error goes to status and the
// partial state is kept.
Walked walk(const std::vector<BlockRecord>& blocks) {
    Walked w;
    const auto s = styles();
    w.uses.assign(s.size(), 0);
    if (auto r = css::cells::paragraph_group_walk(blocks, s, w.state, w.uses); !r) w.status = r.error();
    return w;
}

struct Group {
    std::int32_t next;
    std::uint32_t start, end, style;
    std::uint16_t depth, flags;
    bool operator==(const Group&) const = default;
};

// Projects the walk's groups onto Group so a case can list them as plain values.
std::vector<Group> groups(const Walked& w) {
    std::vector<Group> out;
    for (const BlockRecord& g : w.state.groups)
        out.push_back({g.next_sibling, g.start, g.end, g.text_style, g.depth, g.flags});
    return out;
}

// A group's next is its sibling's position in the group list times 20 (20 for the second group, 60
// for the fourth) or -1 when it has none; its flags are 1 when it has children, and depths is the
// number of depth levels used.
TEST(GroupWalk, Shapes) {
    struct Case {
        std::string name;
        std::vector<BlockRecord> blocks;
        std::vector<Group> groups;
        std::uint32_t depths;
    };
    const std::vector<Case> cases = {
        {"a block without text makes no group, even its own",
         {block(0, 3, 3, 1, kNext, kOwn), block(0, 3, 9, 1)},
         {{-1, 3, 9, 1, 0, 0}},
         1},
        {"a plain unmarked block is dropped: its children take its depth",
         {block(0, 0, 20, 0, kLast, kChildren), block(1, 0, 10, 1, kNext), block(1, 10, 20, 4)},
         {{20, 0, 10, 1, 0, 0}, {-1, 10, 20, 4, 0, 0}},
         1},
        {"a border width without its style is plain", {block(0, 0, 5, 5), block(0, 5, 9, 1)}, {{-1, 5, 9, 1, 0, 0}}, 1},
        {"marked siblings that touch are one group",
         {block(0, 0, 4, 2, kNext), block(0, 4, 9, 2)},
         {{-1, 0, 9, 2, 0, 0}},
         1},
        {"marked siblings with a gap are two groups",
         {block(0, 0, 4, 2, kNext), block(0, 5, 9, 2)},
         {{20, 0, 4, 2, 0, 0}, {-1, 5, 9, 2, 0, 0}},
         1},
        {"marked siblings of two backgrounds are two groups",
         {block(0, 0, 4, 2, kNext), block(0, 4, 9, 3)},
         {{20, 0, 4, 2, 0, 0}, {-1, 4, 9, 3, 0, 0}},
         1},
        {"a marked child of a like parent is dropped",
         {block(0, 0, 9, 2, kLast, kChildren), block(1, 0, 9, 2)},
         {{-1, 0, 9, 2, 0, 0}},
         1},
        {"nested groups: the parent knows it has children, the children are chained",
         {block(0, 0, 30, 1, kNext, kChildren), block(1, 0, 10, 4, kNext), block(1, 10, 20, 4), block(0, 30, 40, 1)},
         {{60, 0, 30, 1, 0, 1}, {40, 0, 10, 4, 1, 0}, {-1, 10, 20, 4, 1, 0}, {-1, 30, 40, 1, 0, 0}},
         2},
        {"several levels close at once and the next top block follows the first",
         {block(0, 0, 30, 1, kNext, kChildren), block(1, 0, 30, 0, kLast, kChildren),
          block(2, 0, 30, 4, kLast, kChildren), block(3, 0, 30, 1), block(0, 30, 40, 4)},
         {{60, 0, 30, 1, 0, 1}, {-1, 0, 30, 4, 1, 1}, {-1, 0, 30, 1, 2, 0}, {-1, 30, 40, 4, 0, 0}},
         3},
        {"a last child closes its parent only, when the parent has a sibling",
         {block(0, 0, 30, 1, kLast, kChildren), block(1, 0, 20, 4, kNext, kChildren), block(2, 0, 20, 1),
          block(1, 20, 30, 4)},
         {{-1, 0, 30, 1, 0, 1}, {60, 0, 20, 4, 1, 1}, {-1, 0, 20, 1, 2, 0}, {-1, 20, 30, 4, 1, 0}},
         3},
        {"an explicit group forms whatever its style", {block(0, 0, 5, 0, kLast, kOwn)}, {{-1, 0, 5, 0, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w = walk(c.blocks);
        ASSERT_EQ(w.status, 0u);
        EXPECT_EQ(groups(w), c.groups);
        EXPECT_EQ(w.state.group_depths, c.depths);
        // Each group counts one use of its style.
        std::vector<std::uint32_t> uses(styles().size(), 0);
        // Each expected group adds one use to its style, so w.uses must match these counts
        // exactly.
        for (const Group& g : c.groups) ++uses[g.style];
        EXPECT_EQ(w.uses, uses);
    }
}

TEST(GroupWalk, WidestDepth) {
    // Depth 1 holds three groups and depth 0 two, so the widest depth has 3.
    const Walked w = walk({block(0, 0, 30, 1, kNext, kChildren), block(1, 0, 10, 4, kNext), block(1, 10, 20, 4, kNext),
                           block(1, 20, 30, 4), block(0, 30, 40, 1)});
    ASSERT_EQ(w.status, 0u);
    EXPECT_EQ(w.state.groups_at_widest_depth, 3u);
}

TEST(GroupWalk, Failures) {
    // 257 nested plain blocks: the innermost is at level 256.
    std::vector<BlockRecord> deep;
    // Levels 0 to 256, every block but the innermost flagged as having children, all in plain
    // style 0 so none forms a group; level 256 still fails.
    for (std::uint16_t level = 0; level <= 256; ++level)
        deep.push_back(block(level, 0, 9, 0, kLast, level < 256 ? kChildren : 0));
    std::vector<BlockRecord> deep_empty = deep;
    // start 0 and end 0 leave the innermost block without text, and it fails just the same.
    deep_empty.back().end = 0;
    // 257 nested groups: the 257th has no depth left.
    std::vector<BlockRecord> deep_groups;
    // Style 1 has a top margin, so every level forms a group and the innermost one lands at depth
    // 256.
    for (std::uint16_t level = 0; level <= 256; ++level)
        deep_groups.push_back(block(level, 0, 9, 1, kLast, level < 256 ? kChildren : 0));

    struct Case {
        std::string name;
        std::vector<BlockRecord> blocks;
        std::uint32_t status;
    };
    const std::vector<Case> cases = {
        {"the first block is not at level 0", {block(1, 0, 5, 1)}, 0x80000000u},
        {"a child without a parent that has children", {block(0, 0, 5, 1, kNext), block(1, 0, 5, 1)}, 0x80000000u},
        {"an explicit group without a style", {block(0, 0, 5, kNone, kLast, kOwn)}, 0x80000000u},
        {"an explicit group with a style past the list", {block(0, 0, 5, 6, kLast, kOwn)}, 0xFFFFFFFEu},
        {"a style past the list", {block(0, 0, 5, 6)}, 0xFFFFFFFEu},
        {"a block at level 256", deep, 0xFFFFFFFEu},
        {"an empty block at level 256", deep_empty, 0xFFFFFFFEu},
        {"a group at depth 256", deep_groups, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.blocks).status, c.status);
    }
    // 256 nested groups fit.
    deep_groups.pop_back();
    deep_groups.back().flags = 0;
    const Walked fits = walk(deep_groups);
    EXPECT_EQ(fits.status, 0u);
    // 256 groups at depths 0 to 255 make 256 depth levels.
    EXPECT_EQ(fits.state.group_depths, 256u);
}

}  // namespace
