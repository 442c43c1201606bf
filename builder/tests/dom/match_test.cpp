// Selector matching over small trees: combinators, the attribute and id tests,
// first-child, and the weight of a rule.
#include "cascade_support.h"
#include "css/rule_index.h"
#include "dom/match.h"
#include "page_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cascade_test::cascade;
using cascade_test::Sheets;
using cascade_test::value;
namespace kind = dom::kind;

constexpr std::uint32_t kColor = 51;

// The colour of the nth element of a kind after the sheet, or "unstyled".
std::string colour(std::string_view html, std::string_view sheet, dom::ElementKind k, int nth = 0) {
    const auto p = cascade(html, Sheets{false, {std::string(sheet)}, {}});
    if (!p.outcome) return p.outcome.error().describe();
    const auto* r = p.record(p.element(k, nth));
    if (!r) return "no record";
    return r->kinds[kColor] == 0 ? "unstyled" : value(*r, kColor);
}

TEST(SelectorMatching, Combinators) {
    struct Case {
        std::string html, sheet;
        dom::ElementKind k;
        int nth;
        std::string expected;
    } cases[] = {
        {"<p>a <b><i><em>x</em></i></b></p>", "p em {color: red}", kind::em, 0, "34 #ff0000"},
        {"<p><em>x</em></p>", "p > em {color: red}", kind::em, 0, "unstyled"},  // the child combinator never matches
        {"<h1>a</h1> text <p>b</p>", "h1 + p {color: red}", kind::p, 0, "34 #ff0000"},
        {"<h1>a</h1><div>d</div><p>b</p>", "h1 + p {color: red}", kind::p, 0, "unstyled"},
        {"<h1>a</h1><p>b</p>", "* + p {color: red}", kind::p, 0, "unstyled"},  // an unnamed sibling step never matches
        {"<h2>a</h2><p>b</p>", "h1 + p {color: red}", kind::p, 0, "unstyled"},
        {"<p>b</p>", "h1 + p {color: red}", kind::p, 0, "unstyled"},
        {"<div class=x><span>s</span></div>", ".x span {color: red}", kind::span, 0, "34 #ff0000"},
        {"<div><span>s</span></div>", "div div span {color: red}", kind::span, 0, "unstyled"},
        // No return to a farther ancestor: the inner div is taken and has no h1 before it.
        {"<h1>h</h1><div><div><span>x</span></div></div>", "h1 + div span {color: red}", kind::span, 0, "unstyled"},
        {"<h1>h</h1><div><span>x</span></div>", "h1 + div span {color: red}", kind::span, 0, "34 #ff0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(colour(c.html, c.sheet, c.k, c.nth), c.expected) << c.html << " / " << c.sheet;
}

TEST(SelectorMatching, AttributeAndIdTests) {
    struct Case {
        std::string html, sheet, expected;
    } cases[] = {
        {"<p title>x</p>", "p[title] {color: red}", "34 #ff0000"},
        {"<p>x</p>", "p[title] {color: red}", "unstyled"},
        {"<p title=ABC>x</p>", "p[title=abc] {color: red}", "34 #ff0000"},
        {"<p title=abcd>x</p>", "p[title=abc] {color: red}", "unstyled"},
        {"<p title=anything>x</p>", "p[title=\"\"] {color: red}", "34 #ff0000"},  // an empty value holds for any
        {"<p class=\"a  B c\">x</p>", ".b {color: red}", "34 #ff0000"},
        {"<p class=\"ab c\">x</p>", ".b {color: red}", "unstyled"},
        {"<p class=\"\">x</p>", ".b {color: red}", "unstyled"},
        {"<p lang=en-US>x</p>", "p[lang|=en] {color: red}", "34 #ff0000"},
        {"<p lang=EN-gb>x</p>", "p[lang|=en] {color: red}", "34 #ff0000"},
        {"<p lang=en>x</p>", "p[lang|=en] {color: red}", "unstyled"},
        {"<p lang=eng>x</p>", "p[lang|=en] {color: red}", "unstyled"},
        {"<p id=top>x</p>", "#top {color: red}", "34 #ff0000"},
        {"<p id=Top>x</p>", "#top {color: red}", "unstyled"},  // ids compare exactly
        {"<p id=other name=top>x</p>", "#top {color: red}", "34 #ff0000"},
        {"<p name=top>x</p>", "#top {color: red}", "34 #ff0000"},
        {"<p id=\"\">x</p>", "#top {color: red}", "34 #ff0000"},  // an empty id holds for any
        {"<p id=a id=top>x</p>", "#top {color: red}", "34 #ff0000"},  // the last id is the one compared
        {"<p data-x=1>x</p>", "p[data-x] {color: red}", "34 #ff0000"},
        {"<p>x</p>", "p:hover {color: red}", "unstyled"},
        {"<p>x</p>", "p:first-line {color: red}", "unstyled"},
        {"<p class=\"\">x</p>", "p. {color: red}",
         "css cascade: the includes test met an empty value it does not handle"},
        {"<p class=\" \">x</p>", "p. {color: red}",
         "css cascade: the includes test met an empty value it does not handle"},
        {"<p class=a>x</p>", "p. {color: red}", "unstyled"},
    };
    for (const auto& c : cases) EXPECT_EQ(colour(c.html, c.sheet, kind::p), c.expected) << c.html << " / " << c.sheet;
}

// The sheet parser drops first-child from selectors, so the test is fed its condition directly.
TEST(SelectorMatching, FirstChild) {
    auto p = cascade("<div>text <!-- c --><p>a</p><p>b</p></div>");
    ASSERT_TRUE(p.outcome);
    auto& e = *p.engine;
    e.conditions.push_back(css::rules::SelectorCondition{css::rules::ConditionType::PseudoClass, 1, 0, -1});
    const auto at = static_cast<std::uint32_t>(e.conditions.size() - 1);
    dom::TreeNames names(e);
    EXPECT_EQ(dom::match_selector(e, names, at, 1, p.dom.nodes, p.element(kind::p, 0)), 0u);
    EXPECT_EQ(dom::match_selector(e, names, at, 1, p.dom.nodes, p.element(kind::p, 1)), dom::MATCH_FAILED);
    e.conditions.push_back(css::rules::SelectorCondition{static_cast<css::rules::ConditionType>(7), 0, 0, -1});
    EXPECT_EQ(dom::match_selector(e, names, at + 1, 1, p.dom.nodes, p.element(kind::p, 0)), dom::STATUS_UNKNOWN_CONDITION);
    e.conditions.push_back(css::rules::SelectorCondition{css::rules::ConditionType::Attribute, 9, 0, -1});
    e.attribute_names.intern("title");
    EXPECT_EQ(dom::match_selector(e, names, at + 2, 1, p.dom.nodes, p.element(kind::div)), dom::MATCH_FAILED);
}

// A rule's answer for an element is the same whether its descendant steps walk
// the ancestors or ask the path, for every rule and element of generated pages,
// deep ones among them, visited in document order as the cascade visits them.
TEST(SelectorMatching, ThePathAnswersAsTheWalk) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        page_gen::Generator g(seed);
        const std::string html = seed % 2 ? g.deep_page(60 + seed) : g.page(40, 6);
        auto p = cascade(html, Sheets{false, {g.sheet(12)}, {}});
        if (!p.outcome) continue;  // a refusal of the page, not of matching
        const css::engine::StyleEngine& e = *p.engine;
        const auto& nodes = p.dom.nodes;
        dom::TreeNames names(e);
        dom::AncestorSteps steps(nodes.size(), e.simple_selectors.size());
        std::size_t compared = 0;
        p.walk(dom::HEAD_BODY, [&](std::uint32_t n) {
            std::uint32_t depth = 0;
            for (std::uint32_t a = nodes[n].parent; a != dom::NONE; a = nodes[a].parent) ++depth;
            steps.enter(depth, n);
            if (!nodes[n].element()) return;
            for (std::uint32_t rule = 0; rule < e.style_rules.size(); ++rule) {
                bool walked = false, asked = false;
                const std::uint32_t by_walk = dom::match_rules(e, names, rule, nodes, n, walked);
                const std::uint32_t by_path = dom::match_rules(e, names, rule, nodes, n, asked, &steps);
                EXPECT_EQ(by_path, by_walk) << "seed " << seed << " rule " << rule << " node " << n;
                EXPECT_EQ(asked, walked) << "seed " << seed << " rule " << rule << " node " << n;
                ++compared;
            }
        });
        EXPECT_GT(compared, 0u) << "seed " << seed;
    }
}

TEST(SelectorMatching, Weights) {
    struct Case {
        std::string selector;
        std::uint32_t a, b, c;
    } cases[] = {
        {"p", 0, 0, 1},         {"*", 0, 0, 1},        {".x", 0, 1, 1},       {"p.x", 0, 1, 1},
        {"div .x", 0, 1, 1},    {"div p", 0, 0, 2},    {"#i", 1, 0, 1},       {"p#i.x[t]", 1, 2, 1},
        {"ul li em", 0, 0, 3},  {"* p", 0, 0, 1},      {"p:hover", 0, 0, 1},  {"a:first-child", 0, 0, 1},
    };
    for (const auto& c : cases) {
        css::engine::StyleEngine e;
        css::lex::parse_sheet(e, css::engine::add_sheet(e, "w.css", false), cascade_test::bytes(c.selector + " {}"));
        ASSERT_EQ(e.style_rules.size(), 1u) << c.selector;
        EXPECT_EQ(css::engine::rule_weight(e, e.style_rules[0]), c.a << 20 | c.b << 10 | c.c) << c.selector;
    }
}

}  // namespace
