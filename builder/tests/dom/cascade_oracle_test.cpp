// The cascade against a slow reference written from the rules alone, on
// generated pages and sheets: the same computed records, byte for byte, or the
// same failure.
#include "cascade_support.h"
#include "page_generator.h"
#include "reference_cascade.h"

#include <gtest/gtest.h>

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
