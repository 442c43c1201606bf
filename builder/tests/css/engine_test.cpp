// Rule collection: the sheet chain, rules filed by element name and in the
// universal chain, selectors and conditions, «@import» and «@media», the name
// tables, and the state a sheet must not leave to the next.
#include "conv/html40.h"
#include "css/engine.h"

#include "css_support.h"
#include "engine_checker.h"

#include <gtest/gtest.h>

namespace {

using css::engine::StyleEngine;
using css::rules::kNoElementName;
namespace flag = css::engine::sheet_flag;

// Passes the sheet text as bytes and returns parse_sheet's result unchanged.
std::uint32_t parse(StyleEngine& e, std::uint32_t index, std::string_view text) {
    return css::lex::parse_sheet(e, index, css_test::bytes(text));
}

// Registers a linked, not inline, sheet and parses it. The parse result is dropped, so callers see
// only the index.
std::uint32_t add_parsed(StyleEngine& e, std::string_view name, std::string_view text) {
    const auto index = css::engine::add_sheet(e, name, false);
    parse(e, index, text);
    return index;
}

// Stops after sheets.size() + 1 entries, so a looping chain ends here and check_engine reports it.
std::vector<std::int32_t> chain(const StyleEngine& e) {
    std::vector<std::int32_t> out;
    for (std::int32_t s = e.chain_head; s != -1 && out.size() <= e.sheets.size(); s = e.sheets[s].link) out.push_back(s);
    return out;
}

// Rules of a chain, newest first.
std::vector<std::int32_t> rules_of(const StyleEngine& e, std::int32_t head) {
    std::vector<std::int32_t> out;
    // The same bound as in chain keeps a looping rule chain finite.
    for (std::int32_t r = head; r != -1 && out.size() <= e.style_rules.size(); r = e.style_rules[r].next)
        out.push_back(r);
    return out;
}

// Empty both for an element name never interned and for a name with no bucket in this sheet.
std::vector<std::int32_t> named(const StyleEngine& e, std::uint32_t sheet, std::string_view element) {
    const auto name = e.element_names.find(element);
    if (!name) return {};
    const auto head = e.bucket_head(e.sheets[sheet], *name);
    return head ? rules_of(e, *head) : std::vector<std::int32_t>{};
}

// The colour slot of a rule's declarations, if it sets one.
std::optional<std::string> colour_of(const StyleEngine& e, std::int32_t rule) {
    for (const auto& d : e.block(e.style_rules[rule].block)) {
        if (d.slot != 51) continue;
        const auto p = e.payload(d);
        char b[8];
        std::snprintf(b, sizeof b, "%02x%02x%02x", p[0], p[1], p[2]);
        return std::string(b);
    }
    return std::nullopt;
}

// Adding a known name returns its index without a new sheet, and each new sheet goes to the head.
// After unlink_sheets the sheets remain but leave the chain, so re-adding relinks them in the new
// order.
TEST(CssRules, SheetChainNewestFirst) {
    StyleEngine e;
    const auto html = css::engine::add_sheet(e, "html40.css", false);
    const auto linked = css::engine::add_sheet(e, "a.css", false);
    EXPECT_EQ(css::engine::add_sheet(e, "html40.css", false), html);  // same page: nothing changes
    EXPECT_EQ(chain(e), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(e.sheets[html].flags, flag::InUse);

    e.unlink_sheets();
    EXPECT_EQ(e.chain_head, -1);
    EXPECT_EQ(e.sheets[html].flags & flag::InUse, 0u);
    EXPECT_EQ(css::engine::add_sheet(e, "a.css", false), linked);
    EXPECT_EQ(css::engine::add_sheet(e, "html40.css", false), html);  // relinked at the head
    EXPECT_EQ(chain(e), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(e.sheets.size(), 2u);
}

// Each inline name is an eight-digit counter followed by the text, so equal texts give distinct
// sheets. The text is cut to 2040 characters. Adding a linked sheet after an inline one sets
// linked_after_inline.
TEST(CssRules, InlineSheetsAreNamedByCounterAndText) {
    StyleEngine e;
    e.inline_seen = true;
    const auto a = css::engine::add_sheet(e, "p {}", true);
    const auto b = css::engine::add_sheet(e, "p {}", true);
    EXPECT_NE(a, b);
    EXPECT_EQ(e.sheet_names[a], "00000000p {}");
    EXPECT_EQ(e.sheet_names[b], "00000001p {}");
    EXPECT_EQ(e.sheets[a].flags, flag::InUse | flag::Inline);
    EXPECT_FALSE(e.linked_after_inline);
    css::engine::add_sheet(e, "b.css", false);
    EXPECT_TRUE(e.linked_after_inline);
    const std::string long_text(3000, 'x');
    EXPECT_EQ(e.sheet_names[css::engine::add_sheet(e, long_text, true)], css_test::cat("00000002", long_text.substr(0, 2040)));
}

TEST(CssRules, RulesAreFiledByTheirSubject) {
    StyleEngine e;
    // The rules are numbered in source order: "h1 p" is 0, "*.x" is 1, ".x" is 2, "H1" is 3, "h1"
    // is 4 and "P" is 5. Element names fold case, so p holds 5 and 0 and h1 holds 4 and 3.
    const auto s = add_parsed(e, "s.css", "h1 p {} *.x {} .x {} H1, h1 {color: red} P {}");
    const auto& sheet = e.sheets[s];
    EXPECT_EQ(sheet.flags, flag::InUse | flag::Parsed);
    EXPECT_EQ(sheet.range.rule_count, 6u);
    EXPECT_EQ(e.element_names.size(), 2u);  // h1 and p, whatever their case
    EXPECT_EQ(e.element_names.name(0), "h1");

    // «h1 p»: two simple selectors, filed under p, newest first.
    EXPECT_EQ(named(e, s, "p"), (std::vector<std::int32_t>{5, 0}));
    const auto& descendant = e.style_rules[0];
    EXPECT_EQ(descendant.count, 2u);
    EXPECT_EQ(e.simple_selectors[descendant.first].combinator, css::rules::Combinator::First);
    EXPECT_EQ(e.simple_selectors[descendant.last].combinator, css::rules::Combinator::Descendant);
    // Subjects without element name go to the universal chain.
    EXPECT_EQ(rules_of(e, sheet.range.universal), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(e.simple_selectors[e.style_rules[1].last].element_name, kNoElementName);
    // «H1, h1» share a name and a declaration block.
    EXPECT_EQ(named(e, s, "H1"), (std::vector<std::int32_t>{4, 3}));
    EXPECT_EQ(e.style_rules[3].block, e.style_rules[4].block);
    EXPECT_EQ(colour_of(e, 3), "ff0000");
    EXPECT_EQ(css_test::check_engine(e), "");
}

TEST(CssRules, SelectorsAndConditions) {
    StyleEngine e;
    // The rules are numbered 0 to 4 in source order. The second rule's conditions follow their
    // written order: hover, before, #Top, [title], [lang|=en], [class~="x"].
    add_parsed(e, "s.css", "a:first-child {} a:hover:before#Top[title][lang|=en][class~=\"x\"] {} p+q>r {} "
                           ":lang(fr) {} [Title=A] {}");
    using css::rules::SelectorCondition;
    auto value = [&](std::int32_t v) { return std::string(e.value_strings.name(static_cast<std::uint32_t>(v))); };

    // first-child records nothing.
    EXPECT_EQ(e.simple_selectors[e.style_rules[0].last].condition_count, 0u);

    const auto& a = e.simple_selectors[e.style_rules[1].last];
    ASSERT_EQ(a.condition_count, 6u);
    const SelectorCondition* c = &e.conditions[a.first_condition];
    EXPECT_EQ(c[0].type, css::rules::ConditionType::PseudoClass);
    EXPECT_EQ(c[0].code, 4u);
    EXPECT_EQ(c[0].value, -1);
    EXPECT_EQ(c[1].type, css::rules::ConditionType::PseudoElement);
    EXPECT_EQ(c[1].code, 103u);
    EXPECT_EQ(c[2].type, css::rules::ConditionType::Id);
    EXPECT_EQ(value(c[2].value), "Top");
    EXPECT_EQ(c[3].code, css::lex::code(css::lex::Match::Exists));
    EXPECT_EQ(c[3].value, -1);
    EXPECT_EQ(c[4].code, css::lex::code(css::lex::Match::DashMatch));
    EXPECT_EQ(value(c[4].value), "en");
    EXPECT_EQ(c[5].code, css::lex::code(css::lex::Match::Includes));
    EXPECT_EQ(e.attribute_names.name(c[5].attribute), "class");

    const auto& r = e.style_rules[2];
    EXPECT_EQ(r.count, 3u);
    EXPECT_EQ(e.simple_selectors[r.first + 1].combinator, css::rules::Combinator::Adjacent);
    EXPECT_EQ(e.simple_selectors[r.last].combinator, css::rules::Combinator::Child);

    const auto& lang = e.conditions[e.simple_selectors[e.style_rules[3].last].first_condition];
    EXPECT_EQ(lang.code, 7u);
    EXPECT_EQ(value(lang.value), "fr");
    // Attribute names keep their case; «title» and «Title» are two names.
    const auto& title = e.conditions[e.simple_selectors[e.style_rules[4].last].first_condition];
    EXPECT_EQ(e.attribute_names.name(title.attribute), "Title");
    // c[3] is «[title]», a separate name from «Title».
    EXPECT_NE(title.attribute, c[3].attribute);
    EXPECT_EQ(css_test::check_engine(e), "");
}

TEST(CssRules, Import) {
    struct Case {
        std::string_view sheet;
        bool registers;
    };
    // As the cases show, a media list of print alone does not register the import, and neither
    // does an empty address. No list, «all», or a list with HANDHELD in upper case does register
    // it.
    const Case cases[] = {
        {"@import 'a.css' print;", false},
        {"@import 'a.css';", true},
        {"@import url(a.css) all;", true},
        {"@import \"a.css\" print, HANDHELD;", true},
        {"@import '';", false},
    };
    for (const auto& c : cases) {
        StyleEngine e;
        const auto html = css::engine::add_sheet(e, "html40.css", false);
        const auto s = add_parsed(e, "s.css", c.sheet);
        if (!c.registers) {
            EXPECT_EQ(e.sheets.size(), 2u) << c.sheet;
            continue;
        }
        ASSERT_EQ(e.sheets.size(), 3u) << c.sheet;
        EXPECT_EQ(e.sheet_names[2], "a.css");
        EXPECT_EQ(e.sheets[2].flags, flag::InUse);
        // Right after the sheet that imports it.
        EXPECT_EQ(chain(e), (std::vector<std::int32_t>{static_cast<std::int32_t>(s), 2, static_cast<std::int32_t>(html)}));
    }

    // On a later page the imported sheet is found again and the chain behind it kept.
    StyleEngine e;
    css::engine::add_sheet(e, "html40.css", false);
    const auto s = add_parsed(e, "s.css", "@import 'a.css';");
    e.unlink_sheets();
    css::engine::add_sheet(e, "html40.css", false);
    css::engine::add_sheet(e, "s.css", false);
    parse(e, s, "@import 'a.css';");
    EXPECT_EQ(e.sheets.size(), 3u);
    EXPECT_EQ(chain(e), (std::vector<std::int32_t>{1, 2, 0}));
    // Imported again on the same page: left alone.
    parse(e, s, "@import 'a.css';");
    EXPECT_EQ(chain(e), (std::vector<std::int32_t>{1, 2, 0}));
    EXPECT_EQ(css_test::check_engine(e), "");
}

TEST(CssRules, MediaBlocks) {
    struct Case {
        std::string_view sheet;
        std::uint32_t rules;
        std::uint32_t blocks;
    };
    // As the cases show, print alone, aural and tv blocks add no rules, and an empty media list
    // adds none either. «print, screen» and «ALL», in any case, keep their rules, and rules
    // outside a block are always kept.
    const Case cases[] = {
        {"@media print { p {color: red} }", 0, 0},
        {"@media print, screen { p {color: red} }", 1, 1},
        {"@media { p {} }", 0, 0},
        {"@media aural { p {} } q {}", 1, 1},
        {"@media ALL { p {} } @media tv { q {} } r {}", 2, 2},
    };
    for (const auto& c : cases) {
        StyleEngine e;
        add_parsed(e, "s.css", c.sheet);
        EXPECT_EQ(e.style_rules.size(), c.rules) << c.sheet;
        EXPECT_EQ(e.blocks.size(), c.blocks) << c.sheet;
        // media_ignored never stays set once a sheet is finished.
        EXPECT_FALSE(e.media_ignored);
    }
}

// A ruleset that fails after some selectors were recorded gives them an
// empty block: they never take the block of a later ruleset.
TEST(CssRules, FailedRulesetLeavesItsRulesEmpty) {
    StyleEngine e;
    // «h1» is recorded before «> >» fails the ruleset. The test checks it ends with an empty
    // block, not div's block from b.css.
    const auto a = add_parsed(e, "a.css", "h1, p > > q {}");
    const auto b = add_parsed(e, "b.css", "div { color: red }");
    const auto h1 = named(e, a, "h1");
    ASSERT_EQ(h1.size(), 1u);
    EXPECT_TRUE(e.block(e.style_rules[h1[0]].block).empty());
    EXPECT_FALSE(colour_of(e, h1[0]));
    EXPECT_EQ(colour_of(e, named(e, b, "div").at(0)), "ff0000");
    EXPECT_EQ(css_test::check_engine(e), "");
    // Block indices past the table read as empty.
    EXPECT_TRUE(e.block(1000).empty());
}

// Media, «@import» and selector state start afresh with every sheet.
TEST(CssRules, CutSheetLeavesNoStateBehind) {
    // Each cut stops a sheet mid-construct. The next sheet must parse as if it came first.
    const std::string_view cuts[] = {"@media print { p {", "@media print {", "@import 'x.css' print", "h1 > ",
                                     "@import url(y.css"};
    for (const auto cut : cuts) {
        StyleEngine e;
        add_parsed(e, "a.css", cut);
        const auto rules_before = e.style_rules.size();
        const auto b = add_parsed(e, "b.css", "q { color: red }");
        EXPECT_EQ(named(e, b, "q").size(), 1u) << cut;
        EXPECT_EQ(e.style_rules.size(), rules_before + 1) << cut;
        // A cut «@import» is not finished by tokens from b.css, so no third sheet is added.
        EXPECT_EQ(e.sheets.size(), 2u) << cut;  // no import completed by the next sheet
        EXPECT_EQ(css_test::check_engine(e), "") << cut;
    }
}

TEST(CssRules, BucketBlocksAnswerAsFullBlocks) {
    StyleEngine e;
    // Parsing a.css interns h1 and p as names 0 and 1. Then b.css adds div as name 2.
    const auto a = add_parsed(e, "a.css", "h1 {} p {}");
    const auto b = add_parsed(e, "b.css", "div {}");
    const auto h1 = *e.element_names.find("h1");
    const auto div = *e.element_names.find("div");
    // Names known when a sheet was parsed lie inside its block; later ones do not.
    EXPECT_EQ(e.sheets[a].bucket_block_size, 2u);
    // div was interned after a.css was parsed, so it lies outside a.css's block and answers
    // nullopt.
    EXPECT_EQ(e.bucket_head(e.sheets[a], div), std::nullopt);
    // h1 is inside b.css's block but b.css has no h1 rule, so it answers -1. div answers 2, its
    // rule index.
    EXPECT_EQ(e.bucket_head(e.sheets[b], h1), -1);
    EXPECT_EQ(e.bucket_head(e.sheets[b], div), 2);
    // An unparsed sheet has an empty block.
    const auto c = css::engine::add_sheet(e, "c.css", false);
    // A missing text returns 1 and leaves the sheet unparsed. Its block still spans all three
    // names, each answering -1.
    EXPECT_EQ(css::lex::parse_sheet(e, c, std::nullopt), 1u);
    EXPECT_EQ(e.sheets[c].flags & flag::Parsed, 0u);
    EXPECT_EQ(e.sheets[c].bucket_block_size, 3u);
    EXPECT_EQ(e.bucket_head(e.sheets[c], h1), -1);

    // Many sheets after many names: only chains with rules are stored.
    StyleEngine big;
    std::string names;
    for (int i = 0; i < 3000; ++i) names += css_test::cat("e", std::to_string(i), " {}");
    add_parsed(big, "names.css", names);
    for (int i = 0; i < 300; ++i) add_parsed(big, css_test::cat("s", std::to_string(i), ".css"), "e7 {}");
    // Only non-empty chains are stored: 3000 for names.css plus one per later sheet, rather than
    // 300 × 3000.
    EXPECT_EQ(big.bucket_heads().size(), 3000u + 300u);
    EXPECT_EQ(big.bucket_head(big.sheets.back(), 2999), -1);
    // The last sheet's e7 chain starts at the newest rule, and e2999 answers -1 there.
    EXPECT_EQ(big.bucket_head(big.sheets.back(), 7), static_cast<std::int32_t>(big.style_rules.size() - 1));
}

TEST(CssRules, DeclarationBlocks) {
    StyleEngine e;
    add_parsed(e, "a.css", "p { color: red !important; margin-top: 1px; display: block } q {}");
    const auto entries = e.block(0);
    // The three declarations land in slots 1, 21 and 51. Only the colour entry, the one written
    // with !important, carries flags 0x10.
    ASSERT_EQ(entries.size(), 3u);  // in slot order
    EXPECT_EQ(entries[0].slot, 1u);
    EXPECT_EQ(entries[0].kind, 26u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].slot, 21u);
    EXPECT_EQ(entries[2].slot, 51u);
    EXPECT_EQ(entries[2].flags, 0x10u);
    EXPECT_EQ(e.block(1).size(), 0u);
    // After the empty «q {}» block, last_block_size is 0.
    EXPECT_EQ(e.last_block_size, 0u);

    // A kind no record may hold fails the block and builds none.
    e.begin(css::lex::Construct::DeclarationBlock);
    e.declared.flags[21] = css::props::kSet;
    e.declared.record.kinds[21] = 9;
    EXPECT_LT(e.end(css::lex::Construct::DeclarationBlock), 0);
    EXPECT_EQ(e.blocks.size(), 2u);
}

TEST(CssRules, DefaultSheet) {
    // The default sheet must parse without any "report" event.
    const auto events = css_test::sheet_events(conv::html40_css());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& l) { return l.starts_with("report"); }), 0);
    StyleEngine e;
    const auto s = add_parsed(e, "html40.css", conv::html40_css());
    EXPECT_EQ(css_test::check_engine(e), "");
    // The print and speech blocks leave no rules: A has only the link rule.
    const auto a = named(e, s, "a");
    // Only the link rule for a is left, with colour 2040a0, and h1 keeps four rules.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(colour_of(e, a[0]), "2040a0");
    EXPECT_EQ(named(e, s, "h1").size(), 4u);
}

TEST(CssRules, NameTablesAndIndex) {
    // The flag passed to NameTable decides case folding. A folded table answers any spelling with
    // the first spelling's name.
    css::rules::NameTable folded(true), exact(false);
    EXPECT_EQ(folded.intern_folded("Div"), 0u);
    EXPECT_EQ(folded.intern_folded("DIV"), 0u);
    EXPECT_EQ(folded.name(0), "Div");  // the first spelling
    EXPECT_EQ(folded.find("dIv"), 0u);
    EXPECT_EQ(exact.intern("Div"), 0u);
    EXPECT_EQ(exact.intern("div"), 1u);
    EXPECT_EQ(exact.find("DIV"), std::nullopt);

    css::rules::NameIndex index;
    index.insert("a", 1);
    index.insert(std::string("x\0y", 3), 2);
    // Inserting a key again replaces its position. A key with an embedded NUL stays distinct from
    // its prefix.
    index.insert("a", 3);  // replaces
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.find("a"), 3u);
    EXPECT_EQ(index.find(std::string("x\0y", 3)), 2u);
    EXPECT_EQ(index.find("x"), std::nullopt);

    // Positions follow insertion, whatever the hash keys of the table.
    for (int round = 0; round < 3; ++round) {
        css::rules::NameTable t(false);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(t.intern(css_test::cat("n", std::to_string(i))), static_cast<std::uint32_t>(i));
        for (int i = 0; i < 200; ++i) ASSERT_EQ(t.find(css_test::cat("n", std::to_string(i))), static_cast<std::uint32_t>(i));
    }
}

TEST(CssRules, StyleAttributeModeWritesTheRecordOnly) {
    // In style-attribute mode, parse_declaration writes only weights and kinds into the record and
    // builds no block.
    StyleEngine e;
    e.declared.style_attribute_mode = true;
    const auto src = css_test::bytes("color: red; margin: 2px;");
    css::lex::CssLexer lx(src, &e);
    EXPECT_EQ(css::lex::parse_declaration(lx), 0);
    EXPECT_TRUE(e.blocks.empty());
    EXPECT_EQ(e.declared.weights[51], css::props::kStyleAttributeWeight);
    EXPECT_EQ(e.declared.weights[4], css::props::kStyleAttributeWeight);
    // Slot 52 is not set by either declaration, so its weight stays 0.
    EXPECT_EQ(e.declared.weights[52], 0u);
    EXPECT_EQ(e.declared.record.kinds[51], css::values::kind::Colour);
}

}  // namespace
