// The style-sheet parser: event sequences of whole sheets and of style
// attributes, with report codes and positions, recovery after each failure,
// and constructs abandoned when the handler answers with a negative result.
#include "css/lex.h"

#include "css_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using css_test::declaration_events;
using css_test::sheet_events;
using Lines = std::vector<std::string>;

// Splits on newlines and drops empty lines, so the raw strings below may start and end with a line
// break.
Lines lines(std::string_view text) {
    Lines out;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The events of a ruleset with one simple selector naming `element`.
std::string rule(std::string_view element, std::string_view declarations = "") {
    // The declaration events are inserted as given, so callers pass whole lines, each ending in a
    // newline.
    return css_test::cat("begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"", element,
                         "\"\nend 10\nend 9\nend 7\nbegin 8\n", declarations, "end 8\nend 6\n");
}

struct EventCase {
    std::string_view input;
    std::string events;
};

void expect_sheet(const std::vector<EventCase>& cases) {
    // A failing case is printed with its input so it can be told apart.
    for (const auto& c : cases) EXPECT_EQ(sheet_events(c.input), lines(c.events)) << c.input;
}

TEST(CssParser, RulesetEvents) {
    // ".x" becomes an attribute test on "class" with code 3, the same code "[v~='w']" gives below;
    // "*" and a missing element name both give element_name "". In the last case h2 and h3 form
    // one selector with no combinator event.
    expect_sheet({
        {"h1, h2.x > p { color: red }", R"(
begin 6
begin 7
begin 9
begin 10
element_name "h1"
end 10
end 9
begin 9
begin 10
element_name "h2"
attribute_condition "class" 3 ident "x"
end 10
combinator 11 '>'
begin 10
element_name "p"
end 10
end 9
end 7
begin 8
begin 11
property "color"
identifier "red"
end 11
end 8
end 6)"},
        // Conditions: universal, id, pseudo-class and its function form, attribute tests.
        {"*#a:hover.b, :lang(fr) + [x][y=z][v~='w'][u|=en]>p.123{}", R"(
begin 6
begin 7
begin 9
begin 10
element_name ""
id_condition "a"
pseudo_condition 4 "hover" ""
attribute_condition "class" 3 ident "b"
end 10
end 9
begin 9
begin 10
element_name ""
pseudo_condition 7 "lang" "fr"
end 10
combinator 12 '+'
begin 10
element_name ""
attribute_condition "x" 1 ident ""
attribute_condition "y" 2 ident "z"
attribute_condition "v" 3 string "w"
attribute_condition "u" 4 ident "en"
end 10
combinator 11 '>'
begin 10
element_name "p"
attribute_condition "class" 3 ident "123"
end 10
end 9
end 7
begin 8
end 8
end 6)"},
        // A trailing comma before «{» is accepted; a «;» right after a name is skipped.
        {"h1, {} h2; h3 {}", css_test::cat(rule("h1"), R"(
begin 6
begin 7
begin 9
begin 10
element_name "h2"
end 10
begin 10
element_name "h3"
end 10
end 9
end 7
begin 8
end 8
end 6
)")},
    });
}

TEST(CssParser, DeclarationAndValueEvents) {
    // "width:" with no value still yields its property inside begin 11 and end 11. rgb() with
    // percentages becomes one colour, #ff8000, and "/" and "," come out as operators 31 and 32. In
    // the third case the lone % inside g fails its values, reported twice at column 60; both
    // functions are then closed and the declaration goes on with 5% and !important.
    expect_sheet({
        {"p { color: red; width: }", rule("p", R"(
begin 11
property "color"
identifier "red"
end 11
begin 11
property "width"
end 11
)")},
        {"a{color: rgb(100%, 50%, 0) ; font: 12px/14px serif}", rule("a", R"(
begin 11
property "color"
color #ff8000
end 11
begin 11
property "font"
number 1 6 5 12 0 0
operator 31
number 1 6 5 14 0 0
identifier "serif"
end 11
)")},
        // Signs, strings, addresses, ranges, hash colours, nested functions, !important.
        {"a{x: -1.5em +2 'q' url(i.png) U+0-7F #f80 #102030, -f(1, g(%)) 5% ! important;}", rule("a", R"(
begin 11
property "x"
number 23 4 3 1 5 1
number 22 1 0 2 0 0
string "q"
uri "i.png"
unicode_range 0 7F
color #ff8800
color #102030
operator 32
function 0 23 "f"
number 1 1 0 1 0 0
operator 32
function 1 1 "g"
report 118 1:60
report 122 1:60
end 12
end 12
number 1 3 2 5 0 0
important
end 11
)")},
    });
}

TEST(CssParser, AtRuleEvents) {
    // Rulesets inside @media come between begin 3 and end 3 after the media names. @foo with its
    // block, "<!--" and "-->" produce no events. @charset gives a single event with no begin or
    // end. In the last case the three reports fall on @import, its string and its ";" (columns 12,
    // 20 and 23); @page is still parsed, and @bar; gives no event.
    expect_sheet({
        {"@media print { p { color: red } } h1 { }", css_test::cat(R"(
begin 2
media_medium 6 "print"
begin 3
)", rule("p", R"(
begin 11
property "color"
identifier "red"
end 11
)"), R"(
end 3
end 2
)", rule("h1"))},
        {"@import url(a.css) screen, print;@import 'b.css';", R"(
begin 1
import "a.css"
import_medium 8 "screen"
import_medium 6 "print"
end 1
begin 1
import "b.css"
end 1)"},
        {"@foo { a { b } } p {}", rule("p")},
        {"<!-- p { } -->", rule("p")},
        // Stray markup of a style element, @charset anywhere, @page and @font-face.
        {"</style>@charset \"utf-8\";@page :first{margin:0}@page x{}@font-face{src:url(f)}", R"(
charset "utf-8"
begin 4
page_name "" "first"
begin 8
begin 11
property "margin"
number 1 1 0 0 0 0
end 11
end 8
end 4
begin 4
page_name "x" ""
begin 8
end 8
end 4
begin 5
begin 8
begin 11
property "src"
uri "f"
end 11
end 8
end 5)"},
        // Inside @media: other at-rules and stray tokens are reported and skipped.
        {"@media all{@import 'x'; @page{} @bar; p{}}", css_test::cat(R"(
begin 2
media_medium 1 "all"
begin 3
report 113 1:12
report 113 1:20
report 113 1:23
begin 4
begin 8
end 8
end 4
)", rule("p"), R"(
end 3
end 2
)")},
    });
}

// Each report code with what follows it: the token skipped, the declaration
// or construct abandoned, or the sheet stopped.
TEST(CssParser, FailuresAndRecovery) {
    // Where a case has two reports, the first names the token at fault and the second the
    // construct abandoned, and nothing after it is parsed, so "r {}" in the first case gives no
    // events. The second case shows top-level tokens reported one by one and skipped, with "a{}"
    // after them parsed.
    const std::vector<EventCase> cases = {
        {"p > > q {} r {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nend 10\n"
                            "combinator 11 '>'\nreport 127 1:5\nreport 108 1:5"},
        {"} 12 \"s\" ~= a{}", "report 29 1:1\nreport 25 1:3\nreport 7 1:6\nreport 5 1:10\nbegin 6\nbegin 7\n"
                              "begin 9\nbegin 10\nelement_name \"a\"\nend 10\nend 9\nend 7\nbegin 8\nend 8\nend 6"},
        {"@charset x;", "report 134 1:10\nreport 102 1:10"},
        {"@charset 'x' x", "charset \"x\"\nreport 135 1:14\nreport 102 1:14"},
        {"@import x;", "begin 1\nreport 109 1:9\nreport 103 1:9"},
        {"@import 'a' {", "begin 1\nimport \"a\"\nreport 110 1:13\nreport 103 1:13"},
        {"@import 'a' screen", "begin 1\nimport \"a\"\nimport_medium 8 \"screen\"\nreport 103 1:13"},
        {"@media print;", "begin 2\nmedia_medium 6 \"print\"\nreport 110 1:13\nreport 104 1:13"},
        {"@font-face x", "begin 5\nreport 114 1:12\nreport 105 1:12"},
        {"@page :1{}", "begin 4\nreport 111 1:8\nreport 106 1:8"},
        {"@page x y{}", "begin 4\npage_name \"x\" \"\"\nreport 112 1:9\nreport 106 1:9"},
        {"@foo {", "report 133 1:6"},
        {"@media all { p:: {} } q {}", "begin 2\nmedia_medium 1 \"all\"\nbegin 3\nbegin 6\nbegin 7\nbegin 9\n"
                                       "begin 10\nelement_name \"p\"\nreport 129 1:16\nreport 108 1:16\nreport 104 1:16"},
        {"p q! {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nend 10\nbegin 10\n"
                    "element_name \"q\"\nreport 128 1:4\nreport 108 1:4"},
        {"p[1] {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nreport 129 1:3\nreport 108 1:3"},
        {"p[a~b] {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nreport 131 1:4\nreport 108 1:4"},
        {"p:lang(#x) {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nreport 130 1:8\nreport 108 1:8"},
        {"p:lang(en {}", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\npseudo_condition 7 \"lang\" "
                         "\"en\"\nreport 121 1:11\nreport 108 1:11"},
        {"p", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nreport 108 1:1"},
    };
    expect_sheet(cases);

    // The events of "p" up to the opening of its declaration block; each declaration case lists
    // only what follows.
    const std::string_view ruleset_start = "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nend 10\nend 9\n"
                                           "end 7\nbegin 8\n";
    // A failed declaration keeps its property event but gets no end 11, and parsing resumes after
    // ";". In the fourth case #ggg is reported, "12: x" is skipped without a report, and ")" ends
    // the list after b with no report.
    const std::vector<EventCase> declarations = {
        // A second «:» fails the values; the list goes on after «;».
        {"p { color: : red; margin: 1px }", "begin 11\nproperty \"color\"\nreport 118 1:12\nbegin 11\n"
                                            "property \"margin\"\nnumber 1 6 5 1 0 0\nend 11\nend 8\nend 6"},
        {"p{color}", "begin 11\nproperty \"color\"\nend 8\nend 6"},
        {"p{color", "begin 11\nproperty \"color\"\nreport 115 1:3\nend 8\nend 6"},
        {"p{color: #ggg; 12: x; a: b ) }",
         "begin 11\nproperty \"color\"\nreport 117 1:10\nbegin 11\nproperty \"a\"\nidentifier \"b\"\nend 8\nend 6"},
        {"p{a: b )", "begin 11\nproperty \"a\"\nidentifier \"b\"\nreport 119 1:8\nend 8\nend 6"},
        {"p{a: b ! important x", "begin 11\nproperty \"a\"\nidentifier \"b\"\nreport 119 1:20\nend 8\nend 6"},
        {"p{12: x", "report 125 1:7\nend 8\nend 6"},
        {"p{color: rgb(1, 2)}", "begin 11\nproperty \"color\"\nreport 124 1:18\nend 8\nend 6"},
        {"p{x: f(a; b) c}", "begin 11\nproperty \"x\"\nfunction 0 1 \"f\"\nidentifier \"a\"\nreport 121 1:9\n"
                            "end 12\nidentifier \"c\"\nend 11\nend 8\nend 6"},
        {"p{x: f(a", "begin 11\nproperty \"x\"\nfunction 0 1 \"f\"\nidentifier \"a\"\nreport 122 1:8\nend 12\n"
                     "report 123 1:8\nend 8\nend 6"},
        {"p{x: f(a; b", "begin 11\nproperty \"x\"\nfunction 0 1 \"f\"\nidentifier \"a\"\nreport 121 1:9\n"
                        "report 123 1:11\nend 8\nend 6"},
    };
    // The shared ruleset start is prepended to each expected tail.
    for (const auto& c : declarations)
        EXPECT_EQ(sheet_events(c.input), lines(std::string(ruleset_start) + std::string(c.events))) << c.input;
}

TEST(CssParser, FunctionsNestSixteenDeep) {
    std::string value;
    // Seventeen nested "f(" and nothing closing them: sixteen functions are opened and one report
    // 120 is given.
    for (int i = 0; i < 17; ++i) value += "f(";
    const Lines events = sheet_events("p{x:" + value + "}");
    EXPECT_EQ(std::count(events.begin(), events.end(), "report 120 1:35"), 1);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& l) { return l.starts_with("function"); }),
              16);
    // The ruleset still ends with end 6.
    EXPECT_EQ(events.back(), "end 6");
}

TEST(CssParser, StyleAttribute) {
    // A style attribute is parsed as a declaration list without selector or braces, wrapped in
    // begin 8 and end 8. A last declaration without ";" keeps its events but is reported with 123
    // and gets no end 11.
    EXPECT_EQ(declaration_events("color:red"), lines(R"(
begin 8
begin 11
property "color"
identifier "red"
report 123 1:7
end 8)"));
    // The leading ";" is skipped and "}" ends the list; " x" after it gives no events.
    EXPECT_EQ(declaration_events(" ; color: red ; margin:0 } x"), lines(R"(
begin 8
begin 11
property "color"
identifier "red"
end 11
begin 11
property "margin"
number 1 1 0 0 0 0
end 11
end 8)"));
    // Empty input gives an empty list and no report.
    EXPECT_EQ(declaration_events(""), lines("begin 8\nend 8"));
}

// A negative result from the handler abandons the construct it belongs to.
TEST(CssParser, NegativeHandlerResults) {
    // The Recorder answers -1 to the event chosen by fail_at.
    struct Case {
        std::string_view input;
        std::string_view failing;  // the event answered with -1
        std::string_view events;
    };
    const Case cases[] = {
        // A selector event: the ruleset fails and the sheet stops.
        {"h1 {} h2 {}", "element_name \"h1\"",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"h1\"\nreport 108 1:1"},
        // The end of the declaration block fails the ruleset.
        {"h1 {a:b} h2 {}", "end 8",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"h1\"\nend 10\nend 9\nend 7\nbegin 8\nbegin 11\n"
         "property \"a\"\nidentifier \"b\"\nend 11\nend 8\nreport 108 1:8"},
        // A property or a value: that declaration is skipped, the next one parsed.
        {"p{a:b;c:d}", "property \"a\"",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nend 10\nend 9\nend 7\nbegin 8\nbegin 11\n"
         "property \"a\"\nbegin 11\nproperty \"c\"\nidentifier \"d\"\nend 11\nend 8\nend 6"},
        {"p{a:b c;d:e}", "identifier \"b\"",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement_name \"p\"\nend 10\nend 9\nend 7\nbegin 8\nbegin 11\n"
         "property \"a\"\nidentifier \"b\"\nbegin 11\nproperty \"d\"\nidentifier \"e\"\nend 11\nend 8\nend 6"},
        // An @import event: the rule fails and the sheet stops.
        {"@import 'a'; p{}", "import \"a\"", "begin 1\nimport \"a\"\nreport 103 1:9"},
        {"@media all { p{} } q{}", "media_medium 1 \"all\"", "begin 2\nmedia_medium 1 \"all\"\nreport 104 1:8"},
    };
    // Each failing event is first found in a run without failures, so a case names the event
    // instead of counting positions.
    for (const auto& c : cases) {
        const Lines all = sheet_events(c.input);
        const auto at = std::find(all.begin(), all.end(), std::string(c.failing));
        ASSERT_NE(at, all.end()) << c.input;
        css_test::Recorder r;
        r.fail_at = static_cast<std::size_t>(at - all.begin()) + 1;
        const auto src = css_test::bytes(c.input);
        // The Recorder is the lexer's handler; the expected events end with the failing event
        // itself and then the report for the construct abandoned.
        css::lex::CssLexer lx(src, &r);
        css::lex::parse_sheet(lx);
        EXPECT_EQ(r.lines, lines(c.events)) << c.input;
    }
}

TEST(CssParser, NoHandlerParsesToTheEnd) {
    const auto src = css_test::bytes("@media x { p { a: f(g(1)) } } q { b: c }");
    // With no handler the parser still walks nested @media, rulesets and functions, and at_end
    // confirms the input was consumed.
    css::lex::CssLexer lx(src);
    css::lex::parse_sheet(lx);
    EXPECT_TRUE(css::lex::at_end(lx));
}

TEST(CssParser, NameTables) {
    // Lookups ignore case, as "ALL" and "First-Child" show, and names not in the tables give 0.
    EXPECT_EQ(css::lex::media_id("ALL"), 1u);
    EXPECT_EQ(css::lex::media_id("tv"), 10u);
    EXPECT_EQ(css::lex::media_id("paper"), 0u);
    EXPECT_EQ(css::lex::pseudo_code("First-Child"), 1u);
    EXPECT_EQ(css::lex::pseudo_code("after"), 104u);
    EXPECT_EQ(css::lex::pseudo_code("nth-child"), 0u);
}

}  // namespace
