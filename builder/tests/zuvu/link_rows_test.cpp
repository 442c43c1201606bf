// Rows of the link table: targets resolved through the anchor names or the
// ordinals of link keys, unresolved links left out, resolved links appended.
#include "zuvu/link_rows.h"

#include <gtest/gtest.h>

namespace {

using zuvu::LinkItem;
using zuvu::Triple;

std::string ext(std::string_view document, std::string_view page, std::string_view anchor) {
    std::string s = "ext:";
    s.append(document).append("\x01").append(page).append("\x01").append(anchor);
    return s;
}

// The ordinals of the items' link keys, as the assembly gathers them.
names::OrdinalMap ordinals_of(const std::vector<LinkItem>& items) {
    std::vector<names::LinkKey> keys;
    for (const LinkItem& item : items)
        if (auto key = names::parse_link_key(item.target)) keys.push_back(*key);
    return names::build_index(keys);
}

TEST(LinkRows, TargetsThroughTheNameContext) {
    const zuvu::NameContext context = {{"top", 7}, {"", 99}, {"a#b", 5}, {"Top", 8}};
    struct Case {
        std::string target;
        std::optional<std::uint32_t> value;
    };
    const std::vector<Case> cases = {
        {"top", 7}, {"#top", 7}, {"##top", 7}, {"###top", 7},
        {"#", 99},          // the empty name
        {"", 99},
        {"####", 99},
        {"#a#b", 5},        // only leading '#' go
        {"Top", 8},         // byte for byte
        {"TOP", std::nullopt},
        {"top ", std::nullopt},
        {" #top", std::nullopt},
        {"nowhere", std::nullopt},
        {"ext:wdocs", std::nullopt},  // no link key: an ordinary name, not in the context
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.target));
        const std::vector<LinkItem> items = {{10, 4, c.target}};
        const auto rows = zuvu::link_rows(items, {}, context, {});
        if (c.value) {
            EXPECT_EQ(rows, (std::vector<Triple>{{10, 4, *c.value}}));
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
}

TEST(LinkRows, UnresolvedItemsCloseUpAndResolvedLinksFollowUnchanged) {
    const zuvu::NameContext context = {{"one", 1}, {"two", 2}, {"ext:wdocs", 3}};
    const std::vector<LinkItem> items = {
        {0, 3, "#one"}, {5, 2, "#missing"}, {9, 1, "two"}, {12, 6, "ext:wdocs"}, {20, 1, "#one"},
    };
    const std::vector<Triple> resolved = {{2, 1, 0x7FF10000}, {30, 4, 0xFFFFFFFF}, {1, 0, 6}};
    const auto rows = zuvu::link_rows(items, resolved, context, ordinals_of(items));
    EXPECT_EQ(rows, (std::vector<Triple>{{0, 3, 1}, {9, 1, 2}, {12, 6, 3}, {20, 1, 1},
                                         {2, 1, 0x7FF10000}, {30, 4, 0xFFFFFFFF}, {1, 0, 6}}));
}

TEST(LinkRows, WithoutItemsTheRowsAreTheResolvedLinks) {
    const std::vector<Triple> resolved = {{4, 2, 9}, {1, 1, 0x40000002}};
    EXPECT_EQ(zuvu::link_rows({}, resolved, {{"x", 1}}, {}), resolved);
    EXPECT_TRUE(zuvu::link_rows({}, {}, {}, {}).empty());
}

TEST(LinkRows, EmptyContextResolvesNoName) {
    const std::vector<LinkItem> items = {{0, 1, "#top"}, {2, 1, ""}};
    EXPECT_TRUE(zuvu::link_rows(items, {}, {}, {}).empty());
}

TEST(LinkRows, LinkKeysBecomeTheirOrdinals) {
    // Ordinals: numbered 3 → 0, b/p/w → 1, b/p/x → 2 (named last), a/p/z → 3.
    const std::vector<LinkItem> items = {
        {0, 1, ext("wb", "p", "x")}, {2, 1, ext("s3", "q", "y")}, {4, 1, ext("wa", "p", "z")},
        {6, 1, "#top"},              {8, 1, ext("wb", "p", "w")}, {10, 1, ext("wb", "p", "x")},
    };
    const auto rows = zuvu::link_rows(items, {}, {{"top", 44}}, ordinals_of(items));
    EXPECT_EQ(rows, (std::vector<Triple>{{0, 1, 0x40000002}, {2, 1, 0x40000000}, {4, 1, 0x40000003}, {6, 1, 44},
                                         {8, 1, 0x40000001}, {10, 1, 0x40000002}}));
}

TEST(LinkRows, LinkKeysNeverFallBackToNames) {
    const std::string key = ext("wother", "p", "a");
    const zuvu::NameContext context = {{key, 1}, {"top", 2}};
    const std::vector<LinkItem> items = {{0, 1, key}, {3, 1, "top"}};
    // Without ordinals a link key resolves to nothing, even when the context holds its text.
    EXPECT_EQ(zuvu::link_rows(items, {}, context, {}), (std::vector<Triple>{{3, 1, 2}}));
    // A key that the ordinal map lacks resolves to nothing either.
    const std::vector<LinkItem> other = {{0, 1, ext("wother", "p", "b")}};
    EXPECT_EQ(zuvu::link_rows(items, {}, context, ordinals_of(other)), (std::vector<Triple>{{3, 1, 2}}));
    // Local files are one document whatever the letter.
    const std::vector<LinkItem> local = {{0, 1, ext("f", "p", "")}, {5, 1, ext("zz", "p", "")}};
    EXPECT_EQ(zuvu::link_rows(local, {}, {}, ordinals_of(local)),
              (std::vector<Triple>{{0, 1, 0x40000000}, {5, 1, 0x40000000}}));
}

}  // namespace
