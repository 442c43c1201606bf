// Link keys: which target texts are keys and what they name, and the
// ordinals the writer gives their triples.
#include "names/link_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using names::LinkKey;
using names::LocalFile;
using names::Named;
using names::Numbered;

// Builds "ext:", the document field, a 0x01 separator and the page. When an anchor is given, a
// second 0x01 and the anchor follow; an empty anchor still adds the separator.
std::string key_text(std::string_view document, std::string_view page, std::optional<std::string_view> anchor = {}) {
    std::string s = "ext:";
    s.append(document).push_back('\x01');
    s.append(page);
    if (anchor) s.append("\x01").append(*anchor);
    return s;
}

TEST(LinkKeys, ParseTable) {
    struct Case {
        std::string text;
        std::optional<LinkKey> key;
    };
    // The largest 64-bit value in decimal: it still parses, while one more does not.
    const std::string big = std::to_string(UINT64_MAX);
    // The document field's first letter picks the kind. w names a document by the rest of the
    // field. s takes an optional plus and decimal digits up to 2^64 - 1. Any other letter, upper
    // case included, gives a local file. An empty document field, a missing separator or any
    // prefix but lowercase "ext:" gives no key. The anchor ends at the next 0x01, and NUL bytes
    // stay in the fields.
    const std::vector<Case> cases = {
        {"ext:wdocs", std::nullopt},                       // no separator
        {key_text("w", "P"), LinkKey{Named{""}, "P", ""}},  // the empty name
        {key_text("", "P"), std::nullopt},                  // empty document field
        {"ext", std::nullopt},
        {"", std::nullopt},
        {"ext;wa\x01p", std::nullopt},
        {"EXT:wa\x01p", std::nullopt},
        {key_text("wdocs", "", ""), LinkKey{Named{"docs"}, "", ""}},
        {key_text("wdocs", "p", "a"), LinkKey{Named{"docs"}, "p", "a"}},
        {key_text("wdocs", "p", "a\x01rest\x01more"), LinkKey{Named{"docs"}, "p", "a"}},
        {key_text("s+12", "p"), LinkKey{Numbered{12}, "p", ""}},
        {key_text("s12", "p"), LinkKey{Numbered{12}, "p", ""}},
        {key_text("s0", "p"), LinkKey{Numbered{0}, "p", ""}},
        {key_text("s007", "p"), LinkKey{Numbered{7}, "p", ""}},
        {key_text(std::string("s").append(big), "p"), LinkKey{Numbered{UINT64_MAX}, "p", ""}},
        {key_text("s18446744073709551616", "p"), std::nullopt},  // 2^64
        {key_text("s99999999999999999999", "p"), std::nullopt},
        {key_text("s", "p"), std::nullopt},
        {key_text("s+", "p"), std::nullopt},
        {key_text("s-", "p"), std::nullopt},
        {key_text("s-1", "p"), std::nullopt},
        {key_text("s1x", "p"), std::nullopt},
        {key_text("s 1", "p"), std::nullopt},
        {key_text("s++1", "p"), std::nullopt},
        {key_text("W", "p"), LinkKey{LocalFile{}, "p", ""}},  // letters are exact
        {key_text("S1", "p"), LinkKey{LocalFile{}, "p", ""}},
        {key_text("fwhatever", "p", "a"), LinkKey{LocalFile{}, "p", "a"}},
        {key_text("\xC3\xA9", "p"), LinkKey{LocalFile{}, "p", ""}},
        {std::string("ext:w\0a\x01p\0q", 11), LinkKey{Named{std::string_view("\0a", 2)}, std::string_view("p\0q", 3), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const auto got = names::parse_link_key(c.text);
        // Presence must agree before the fields are compared.
        ASSERT_EQ(got.has_value(), c.key.has_value());
        if (!got) continue;
        EXPECT_EQ(got->document, c.key->document);
        EXPECT_EQ(got->page, c.key->page);
        EXPECT_EQ(got->anchor, c.key->anchor);
    }
}

TEST(LinkKeys, FieldsAreViewsIntoTheText) {
    const std::string text = key_text("wdoc", "page", "anchor");
    const auto key = names::parse_link_key(text);
    ASSERT_TRUE(key);
    // Checks that each parsed field points into text's own bytes, so a key is usable only while
    // its text lives.
    const auto inside = [&](std::string_view v) {
        return v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size();
    };
    EXPECT_TRUE(inside(key->page));
    EXPECT_TRUE(inside(key->anchor));
    EXPECT_TRUE(inside(std::get<Named>(key->document).name));
}

TEST(LinkKeys, LocalFilesAreOneDocumentWhateverTheirLetter) {
    // Letters f and z both give a local file, which carries no name. With the same page and anchor
    // the two keys are equal and share one ordinal, 0.
    const std::string f = key_text("f", "P"), z = key_text("zname", "P");
    const std::vector<LinkKey> keys = {*names::parse_link_key(f), *names::parse_link_key(z)};
    EXPECT_EQ(keys[0], keys[1]);
    const auto ordinals = names::build_index(keys);
    ASSERT_EQ(ordinals.size(), 1u);
    EXPECT_EQ(ordinals.begin()->second, 0u);
}

TEST(LinkKeys, OrdinalsWalkDocumentsByKindPagesAndAnchors) {
    // Named b/p/x, Numbered 3/q/y, Named a/p/z, Named b/p/w, Named b/p/x again.
    const std::vector<LinkKey> keys = {
        {Named{"b"}, "p", "x"}, {Numbered{3}, "q", "y"}, {Named{"a"}, "p", "z"},
        {Named{"b"}, "p", "w"}, {Named{"b"}, "p", "x"},
    };
    // Numbered keys come before named ones, and document b before a, by first appearance.
    const names::OrdinalMap expected = {
        {{Numbered{3}, "q", "y"}, 0},
        {{Named{"b"}, "p", "w"}, 1},
        {{Named{"b"}, "p", "x"}, 2},  // after w: the last link naming x comes later
        {{Named{"a"}, "p", "z"}, 3},
    };
    EXPECT_EQ(names::build_index(keys), expected);
}

TEST(LinkKeys, OrdinalOrderWithinDocumentsAndPages) {
    // Local files last, numbered first; pages in first appearance; the
    // empty anchor first whatever the order of the links.
    const std::vector<LinkKey> keys = {
        {LocalFile{}, "l", ""}, {Named{"n"}, "p2", "k"}, {Named{"n"}, "p1", "k"}, {Named{"n"}, "p2", ""},
        {Numbered{9}, "q", "b"}, {Numbered{2}, "q", "a"}, {Named{"n"}, "p2", "k"},
    };
    // Ordinals run 0 to 5 over the six distinct keys; the repeated n/p2/k takes one.
    const names::OrdinalMap expected = {
        {{Numbered{9}, "q", "b"}, 0}, {{Numbered{2}, "q", "a"}, 1},  // numbered: first appearance, not value
        {{Named{"n"}, "p2", ""}, 2},  {{Named{"n"}, "p2", "k"}, 3},  {{Named{"n"}, "p1", "k"}, 4},
        {{LocalFile{}, "l", ""}, 5},
    };
    EXPECT_EQ(names::build_index(keys), expected);
}

TEST(LinkKeys, NoKeysGiveAnEmptyMap) { EXPECT_TRUE(names::build_index({}).empty()); }

TEST(LinkKeys, OrdinalsHaveNoGapsOverManyKeys) {
    std::vector<std::string> texts;
    // Appended, not added: GCC 12 at -O3 warns wrongly on "literal" + std::string.
    const auto field = [](std::string prefix, int n) { return prefix.append(std::to_string(n)); };
    // Document fields alternate between numbered s0 to s6 and named wd0 to wd4, over four pages
    // and eleven anchors, so the 300 keys repeat often.
    for (int i = 0; i < 300; ++i)
        texts.push_back(key_text(i % 3 == 0 ? field("s", i % 7) : field("wd", i % 5), field("p", i % 4),
                                 field("a", i % 11)));
    std::vector<LinkKey> keys;
    for (const auto& t : texts) keys.push_back(*names::parse_link_key(t));
    const auto ordinals = names::build_index(keys);
    // Every ordinal must be below the map size and used once, so the ordinals are exactly 0 to
    // size - 1.
    std::vector<bool> seen(ordinals.size());
    for (const auto& [key, ordinal] : ordinals) {
        ASSERT_LT(ordinal, seen.size());
        EXPECT_FALSE(seen[ordinal]);
        seen[ordinal] = true;
    }
    // Every parsed key, repeats included, has an ordinal.
    for (const LinkKey& k : keys) EXPECT_TRUE(ordinals.contains(k));
}

}  // namespace
