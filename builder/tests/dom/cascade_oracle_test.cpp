// The cascade against a slow reference written from the rules alone, on
// generated pages and sheets: the same computed records, byte for byte, or the
// same failure.
#include "cascade_support.h"
#include "page_generator.h"
#include "reference_cascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using cascade_test::Page;
using cascade_test::Sheets;

// The first difference between the two cascades, or empty.
std::string compare(const std::string& html, const Sheets& sheets) {
    Page p = cascade_test::cascade(html, sheets);
    css::engine::StyleEngine twin;
    cascade_test::load_sheets(twin, sheets);
    const auto expected = reference::Cascade(twin, p.dom.nodes).run(dom::HEAD_BODY);
    const std::string got = !p.outcome ? p.outcome.error().describe() : "";
    if (got != expected.failure) return "failure \"" + got + "\" against \"" + expected.failure + "\"";
    if (!p.outcome) return {};
    for (std::uint32_t n = 0; n < p.dom.nodes.size(); ++n) {
        const auto* record = p.record(n);
        if (!record != !expected.records[n]) return "node " + std::to_string(n) + ": styled on one side only";
        if (record && std::memcmp(record, &*expected.records[n], sizeof *record) != 0) {
            for (std::uint32_t slot = 0; slot < 80; ++slot)
                if (cascade_test::value(*record, slot) != cascade_test::value(*expected.records[n], slot))
                    return "node " + std::to_string(n) + " slot " + std::to_string(slot) + ": " +
                           cascade_test::value(*record, slot) + " against " +
                           cascade_test::value(*expected.records[n], slot);
            return "node " + std::to_string(n) + ": records differ outside their values";
        }
    }
    return {};
}

TEST(CascadeOracle, GeneratedPagesAndSheets) {
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
        page_gen::Generator g(seed);
        Sheets sheets;
        sheets.defaults = seed % 3 == 0;
        const std::uint32_t linked = seed % 4;
        for (std::uint32_t i = 0; i < linked; ++i) sheets.linked.push_back(g.sheet(4 + seed % 13));
        if (seed % 2) sheets.style_texts = {g.sheet(3), g.sheet(2)};
        const std::string html = g.page(10 + seed % 40, 5);
        const std::string difference = compare(html, sheets);
        EXPECT_EQ(difference, "") << "seed " << seed << "\n" << html;
        if (!difference.empty()) break;
    }
}

std::size_t depth_of(const dom::Dom& d) {
    std::size_t deepest = 0;
    for (std::uint32_t n = 0; n < d.nodes.size(); ++n) {
        std::size_t depth = 0;
        for (std::uint32_t a = d.nodes[n].parent; a != dom::NONE; a = d.nodes[a].parent) ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// Descendant steps asked from deep elements, with the path changing beside the spine.
TEST(CascadeOracle, GeneratedDeepPages) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        page_gen::Generator g(seed);
        Sheets sheets;
        sheets.defaults = seed % 2 == 0;
        sheets.linked = {g.sheet(6 + seed % 9)};
        const std::string html = g.deep_page(100 + 15 * seed);
        const std::string difference = compare(html, sheets);
        EXPECT_EQ(difference, "") << "seed " << seed << "\n" << html;
        if (!difference.empty()) break;
        EXPECT_GE(depth_of(cascade_test::cascade(html).dom), 50u) << "seed " << seed;
    }
}

// Sheets of their own, one per style element, interleaved in the visiting order.
TEST(CascadeOracle, GeneratedPagesWithManyStyleElements) {
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        page_gen::Generator g(seed);
        Sheets sheets;
        sheets.defaults = seed % 3 != 0;
        if (seed % 4 == 0) sheets.linked = {g.sheet(3)};
        for (std::uint32_t i = 0; i < 2 + seed % 29; ++i) sheets.style_elements.push_back(g.sheet(1 + i % 3));
        const std::string html = g.page(10 + seed % 40, 5);
        const std::string difference = compare(html, sheets);
        EXPECT_EQ(difference, "") << "seed " << seed << "\n" << html;
        if (!difference.empty()) break;
    }
}

std::string nested(const std::string& open, const std::string& close, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += open;
    s += "<span>x</span>";
    for (int i = 0; i < count; ++i) s += close;
    return s;
}

// Far ancestors: what a descendant step found for one branch is not what it
// finds for the next, and a failure far above stands.
TEST(CascadeOracle, FarAncestors) {
    const std::string deep = nested("<div>", "</div>", 40);
    const std::vector<std::pair<std::string, Sheets>> cases = {
        {"<div class=x>" + deep + "</div>" + deep, Sheets{false, {"div.x span {color: red}"}, {}}},
        {deep + "<div class=x>" + deep + "</div>", Sheets{false, {"div.x span {color: red}"}, {}}},
        {"<div class=x><em>" + deep + "</em><b>" + deep + "</b></div>",
         Sheets{false, {"div.x em span {color: red}", "b span {color: blue}"}, {}}},
        {"<h1>h</h1><div>" + deep + "</div>", Sheets{false, {"h1 + div span {color: red}"}, {}}},
        {"<div class=\"\">" + nested("<div class=a>", "</div>", 40) + "</div>", Sheets{false, {"div. span {color: red}"}, {}}},
        {nested("<div class=a>", "</div>", 40), Sheets{false, {"div. span {color: red}"}, {}}},
    };
    for (const auto& [html, sheets] : cases) EXPECT_EQ(compare(html, sheets), "") << html;
    // The first span is under the class, the second beside it.
    const auto p = cascade_test::cascade(cases[0].first, cases[0].second);
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(cascade_test::value(*p.record(p.element(dom::kind::span, 0)), 51), "34 #ff0000");
    EXPECT_EQ(p.record(p.element(dom::kind::span, 1))->kinds[51], 0u);
    const auto refused = cascade_test::cascade(cases[4].first, cases[4].second);
    ASSERT_FALSE(refused.outcome);
    EXPECT_EQ(refused.outcome.error().describe(), "css cascade: the includes test met an empty value it does not handle");
}

// The two sides agree on every edge the hand-written tests pin down too.
TEST(CascadeOracle, HandWrittenPages) {
    const std::vector<std::pair<std::string, Sheets>> cases = {
        {"<p class=x align=center style=\"color: green\">x</p>", Sheets{true, {"p.x {text-align: right}"}, {}}},
        {"<table border=2 frame=hsides><tr><td width=10 valign=top>x</td></tr></table>", Sheets{true, {}, {}}},
        {"<ul type=square><li>x<ol type=i><li>y</ol></ul>", Sheets{true, {"ul {list-style-type: decimal}"}, {}}},
        {"<h1>a</h1> t <div><p><em>x</em></p></div>", Sheets{false, {"h1 + div em {color: red}", "div em {color: blue}"}, {}}},
        {"<font size=+2><span>x</span></font>", Sheets{false, {"font {font-size: 2em}"}, {}}},
        {"<p class=\"\">x</p>", Sheets{false, {"p. {color: red}"}, {}}},
        // Class words in any case, among others; the previous element sibling past text and comments.
        {"<div class=\"Lead  NOTE\"><p class=note>x</p><p class=\"other Note\">y</p><p>z</p></div>",
         Sheets{false, {"div.note p {color: red}", "p.NOTE {margin-left: 2em}", "p.note.other {font-size: 2em}"}, {}}},
        {"<h2>a</h2> t <!-- c --> <p>b</p><em>c</em> <p>d</p>",
         Sheets{false, {"h2 + p {color: red}", "em + p {color: blue}", "h2 + em {font-size: 2em}"}, {}}},
        // A failure status stands even where the previous sibling could not match.
        {"<h2>a</h2><p class=\"\">b</p>", Sheets{false, {"em + p. {color: red}"}, {}}},
    };
    for (const auto& [html, sheets] : cases) EXPECT_EQ(compare(html, sheets), "") << html;
}

}  // namespace
