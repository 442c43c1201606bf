// A page's styles end to end: its linked sheets read from files through file
// URLs, its style element and its style attributes, cascaded and applied
// through the test walk. And pages cascaded on two threads at once.
#include "cascade_support.h"
#include "conv/link.h"
#include "page_generator.h"
#include "test_walk.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

namespace cb = css::builder;
namespace kind = dom::kind;

// The sheet steps of a page conversion: the default sheet, each link element
// naming a style sheet, the style elements as one inline sheet; linked sheets
// read from their files.
cascade_test::Page convert_styles(std::string_view html) {
    cascade_test::Page p;
    auto parsed = dom::parse_html_page(cascade_test::bytes(html));
    if (!parsed) {
        p.outcome = parsed.error();
        return p;
    }
    p.dom = std::move(parsed).value();
    auto& e = *p.engine;
    e.unlink_sheets();
    e.style_store.clear();
    css::engine::add_sheet(e, conv::HTML40_CSS_NAME, false);
    for (const std::uint32_t link : dom::Dom::children(p.dom.nodes, dom::HEAD_LINK)) {
        const auto rel = p.dom.attribute_value(link, "rel");
        const auto href = p.dom.attribute_value(link, "href");
        if (rel && href && (*rel == "stylesheet" || *rel == "StyleSheet")) css::engine::add_sheet(e, *href, false);
    }
    for (std::uint32_t s = 0; s < e.sheets.size(); ++s) {
        if (e.sheets[s].flags & (css::engine::sheet_flag::Parsed | css::engine::sheet_flag::Inline)) continue;
        if (e.sheet_names[s] == conv::HTML40_CSS_NAME) {
            css::lex::parse_sheet(e, s, cascade_test::bytes(conv::html40_css()));
            continue;
        }
        auto read = conv::link::read_linked_sheet(e.sheet_names[s]);
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) css::lex::parse_sheet(e, s, std::move(*bytes));
        if (auto* refused = std::get_if<dom::HtmlError>(&read)) {
            p.outcome = *refused;
            return p;
        }
    }
    for (const std::uint32_t style : dom::Dom::children(p.dom.nodes, dom::HEAD_STYLE)) {
        const auto text = dom::Dom::children(p.dom.nodes, style);
        if (text.size() != 1) continue;
        const auto& chars = std::get<dom::Text8>(p.dom.nodes[text[0]].payload).chars;
        css::lex::parse_sheet(e, css::engine::add_sheet(e, chars, true), cascade_test::bytes(chars));
    }
    p.styles.assign(p.dom.nodes.size(), dom::NodeStyle{});
    p.outcome = dom::apply_styles(e, p.styles, p.dom.nodes, dom::HEAD_BODY);
    return p;
}

TEST(PageStyles, LinkedSheetStyleElementAndAttributes) {
    fixtures::TempDir dir("qr-page");
    std::ofstream(dir.path / "site sheet.css") << "p.note { color: red; margin-left: 2em } em { font-weight: bold }"
                                                  " p { text-align: right }";
    const std::string url = "file://" + (dir.path / "site%20sheet.css").string();
    const std::string html = "<html><head>"
                             "<link rel=stylesheet href=\"" + url + "\">"
                             "<link rel=stylesheet href=\"file://" + dir.path.string() + "/missing.css\">"
                             "<link rel=alternate href=\"" + url + "#x\">"
                             "<style>p { text-align: center } em { color: blue }</style>"
                             "</head><body>x<p class=note style=\"font-size: 12px; color: green\">Hello <em>world</em>"
                             "</p></body></html>";
    const auto p = convert_styles(html);
    ASSERT_TRUE(p.outcome) << p.outcome.error().describe();
    EXPECT_EQ(p.engine->sheets.size(), 4u);  // the default, two linked (one missing), the style element's
    const auto w = walk_test::walk(p);
    ASSERT_TRUE(w.outcome) << w.outcome.error().describe();
    EXPECT_EQ(w.text(), "x\nHello world\n");
    const std::uint32_t para = p.element(kind::p);
    const std::uint32_t em = p.element(kind::em);
    const auto& pr = *p.record(para);
    EXPECT_EQ(cascade_test::value(pr, 51), "34 #008000");  // the style attribute over the linked sheet's class rule
    EXPECT_EQ(cascade_test::value(pr, 65), "36 3");        // the style element after the linked sheet
    EXPECT_EQ(cascade_test::value(*p.record(em), 51), "34 #0000ff");
    // Applied: 12px is 9 points; 2em of it 18 points; bold em.
    const auto& character = w.character(para);
    EXPECT_EQ(character[cb::block_style::FontSize], 9);
    EXPECT_EQ(w.paragraph(para)[cb::text_style::Margins + 6], 18);
    EXPECT_EQ(w.paragraph(para)[cb::text_style::Flags] & 0x7, 1);  // centred
    EXPECT_EQ(w.character(em)[cb::block_style::Flags + 1] & 0x02, 0x02);
    EXPECT_EQ(w.character(em)[cb::block_style::FontSize], 9);
}

struct Computed {
    std::string failure;
    std::vector<std::vector<std::uint8_t>> records;  // per node; empty when unstyled
    std::string text;
    bool operator==(const Computed&) const = default;
};

Computed compute(const std::string& html, const cascade_test::Sheets& sheets) {
    const auto p = cascade_test::cascade(html, sheets);
    Computed c;
    if (!p.outcome) {
        c.failure = p.outcome.error().describe();
        return c;
    }
    for (std::uint32_t n = 0; n < p.dom.nodes.size(); ++n) {
        const auto* r = p.record(n);
        const auto* b = reinterpret_cast<const std::uint8_t*>(r);
        c.records.push_back(r ? std::vector<std::uint8_t>(b, b + sizeof *r) : std::vector<std::uint8_t>{});
    }
    const auto w = walk_test::walk(p);
    c.text = !w.outcome ? w.outcome.error().describe() : w.text();
    return c;
}

// Each conversion has its own engine: two pages at once give what they give one after the other.
TEST(PageStyles, TwoThreads) {
    std::array<std::string, 2> pages;
    std::array<cascade_test::Sheets, 2> sheets;
    for (std::uint32_t i = 0; i < 2; ++i) {
        page_gen::Generator g(77 + i);
        pages[i] = g.page(400, 6);
        sheets[i] = cascade_test::Sheets{true, {g.sheet(60)}, {g.sheet(10)}};
    }
    const std::array<Computed, 2> sequential = {compute(pages[0], sheets[0]), compute(pages[1], sheets[1])};
    std::array<Computed, 2> parallel;
    std::thread a([&] { parallel[0] = compute(pages[0], sheets[0]); });
    std::thread b([&] { parallel[1] = compute(pages[1], sheets[1]); });
    a.join();
    b.join();
    EXPECT_EQ(parallel[0], sequential[0]);
    EXPECT_EQ(parallel[1], sequential[1]);
    EXPECT_FALSE(sequential[0].records.empty());
}

}  // namespace
