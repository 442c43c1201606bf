// The cascade: rule order and weights, !important, inheritance, presentational
// and style attributes, the style store, and every refusal and status.
#include "cascade_support.h"
#include "css/rule_index.h"
#include "tree_check.h"

#include <gtest/gtest.h>

namespace {

using cascade_test::cascade;
using cascade_test::Page;
using cascade_test::Sheets;
using cascade_test::value;
namespace kind = dom::kind;
namespace attr = dom::attr;

// A style attribute's weight is the largest 32-bit value, and the rows below show it beating a
// rule whose weight has kImportant set.
constexpr std::uint32_t kImportant = css::engine::kImportantWeight;
constexpr std::uint32_t kStyleAttribute = 0xFFFFFFFFu;

// Each row's element is the page's last: its weights are the engine's when the cascade ends.
struct Row {
    std::string html;
    Sheets sheets;
    std::uint32_t slot;
    std::string expected;  // value(record, slot)
    std::uint32_t weight;
};

// Each row builds its own page and engine, so weights left by one row never reach the next; a
// failed parse or cascade stops the whole test at that row.
void check_rows(const std::vector<Row>& rows) {
    for (const auto& r : rows) {
        const Page p = cascade(r.html, r.sheets);
        ASSERT_TRUE(p.outcome) << r.html << ": " << p.outcome.error().describe();
        const auto* record = p.record(p.last_element());
        ASSERT_NE(record, nullptr) << r.html;
        EXPECT_EQ(value(*record, r.slot), r.expected) << r.html << " slot " << r.slot;
        EXPECT_EQ(p.engine->declared.weights[r.slot], r.weight) << r.html << " slot " << r.slot;
    }
}

// Puts each string in a linked sheet of its own, with no built-in sheet and no inline sheet.
Sheets linked(std::vector<std::string> s) { return Sheets{false, std::move(s), {}}; }

TEST(Cascade, RuleOrderAndWeights) {
    // A class selector weighs 0x401 against 1 for a bare type, so p.x wins whichever order the two
    // rules take; between equal weights, the later rule or sheet wins, and the later of two
    // declarations in one rule wins too.
    check_rows({
        {"<p>x</p>", linked({"p {color: red} p {color: blue}"}), 51, "34 #0000ff", 1},
        {"<p>x</p>", linked({"p {color: blue}", "p {color: red}"}), 51, "34 #ff0000", 1},
        {"<p class=x>x</p>", linked({"p.x {color: red} p {color: blue}"}), 51, "34 #ff0000", 0x401},
        {"<p class=x>x</p>", linked({"p {color: blue} p.x {color: red}"}), 51, "34 #ff0000", 0x401},
        // Within a sheet, rules under the element's name come before those without.
        {"<p>x</p>", linked({"p {color: red} * {color: blue}"}), 51, "34 #ff0000", 1},
        // The oldest important declaration stays.
        {"<p>x</p>", linked({"p {color: red !important}", "p {color: blue !important}"}), 51, "34 #ff0000",
         1 | kImportant},
        {"<p id=i>x</p>", linked({"p {color: red !important} #i {color: blue}"}), 51, "34 #ff0000", 1 | kImportant},
        // A style element's sheet comes after the linked ones.
        {"<p>x</p>", Sheets{false, {"p {color: red}"}, {"p {color: blue}"}}, 51, "34 #0000ff", 1},
        // Media other than all, handheld and screen are left out.
        {"<p>x</p>", linked({"p {color: red} @media print { p {color: blue} }"}), 51, "34 #ff0000", 1},
        {"<p>x</p>", linked({"p {margin-left: 2em; margin-left: 3em}"}), 4, "26 {4,3,0,3,0,0}", 1},
    });
}

// Sheets whose every value has an empty payload (none, auto, normal) hold no
// payload bytes at all; their rules still apply.
TEST(Cascade, ValuesWithoutPayload) {
    // Each sheet goes in as a style element of its own, the path a parsed style tag takes.
    const auto each = [](std::string sheet) { return Sheets{false, {}, {}, {std::move(sheet)}}; };
    check_rows({
        {"<style>a { text-decoration: none }</style><a href=x>y</a>", each("a { text-decoration: none }"), 66, "23", 1},
        {"<p>x</p>", each("p { width: auto; line-height: normal }"), 32, "3", 1},
        {"<p>x</p>", each("p { width: auto; line-height: normal }"), 38, "24", 1},
        {"<p>x</p>", linked({"* { float: none }"}), 27, "23", 1},
    });
}

TEST(Cascade, Inheritance) {
    // Inherited values show weight 0, since only the parent matched a rule. For font size, em,
    // percent and larger on the parent all leave the same value in the child, while px and ex each
    // keep a value of their own.
    check_rows({
        {"<div><p>x</p></div>", linked({"div {color: red}"}), 51, "34 #ff0000", 0},
        {"<div><p>x</p></div>", linked({"div {margin-left: 2px}"}), 4, "26 {1,0,0,0,0,0}", 0},  // not inherited
        {"<div><span>x</span></div>", linked({"div {font-size: 2em}"}), 62, "26 {3,2,0,100,0,0}", 0},
        {"<div><span>x</span></div>", linked({"div {font-size: 150%}"}), 62, "26 {3,2,0,100,0,0}", 0},
        {"<div><span>x</span></div>", linked({"div {font-size: larger}"}), 62, "26 {3,2,0,100,0,0}", 0},
        {"<div><span>x</span></div>", linked({"div {font-size: 12px}"}), 62, "26 {6,5,0,12,0,0}", 0},
        {"<div><span>x</span></div>", linked({"div {font-size: 2ex}"}), 62, "26 {5,4,0,2,0,0}", 0},
        // A background goes only from inline to inline.
        {"<b><i>x</i></b>", linked({"b {background-color: red}"}), 52, "34 #ff0000", 0},
        {"<div><i>x</i></div>", linked({"div {display: block; background-color: red}"}), 52, "40", 0},
        // text-align goes into neither cells nor rows.
        {"<div><span>x</span></div>", linked({"div {text-align: right}"}), 65, "36 2", 0},
        {"<table><tr><td>x</td></tr></table>", Sheets{true, {"table {text-align: right}"}, {}}, 65, "0", 0},
    });
}

TEST(Cascade, PresentationalAttributes) {
    // An align attribute overrides a type rule of weight 1 and takes weight 1 itself, but loses to
    // p.x at 0x401. A list type attribute takes weight 0x3FFFFFFF on its own element, and an
    // important rule still beats it. Unreadable values such as size=3x or an empty width leave
    // weight 0, and an empty style attribute leaves the rule's value in place.
    check_rows({
        {"<p align=center>x</p>", linked({"p {text-align: right}"}), 65, "36 3", 1},
        {"<p class=x align=center>x</p>", linked({"p.x {text-align: right}"}), 65, "36 2", 0x401},
        {"<hr align=justify>", {}, 65, "0", 0},
        {"<h3 align=LEFT>x</h3>", {}, 65, "36 1", 1},
        {"<span align=left>x</span>", {}, 65, "0", 0},  // not an element align belongs to
        {"<table bgcolor=#102030></table>", {}, 52, "34 #102030", 1},
        {"<table bgcolor=#102030><tr><td>x</td></tr></table>", Sheets{true, {}, {}}, 52, "40", 0},
        {"<font color=red>x</font>", {}, 51, "34 #ff0000", 1},
        {"<font size=+2>x</font>", {}, 62, "26 {3,2,0,144,0,0}", 1},
        {"<font size=-9>x</font>", {}, 62, "26 {3,2,0,33,0,0}", 1},
        {"<font size=+0>x</font>", {}, 62, "26 {3,2,0,100,0,0}", 1},
        {"<font size=9>x</font>", {}, 62, "18 17", 1},
        {"<font size=0>x</font>", {}, 62, "18 11", 1},
        {"<font size=3>x</font>", {}, 62, "18 13", 1},
        {"<font size=3x>x</font>", {}, 62, "18 0", 0},
        {"<font face=\" \t\">x</font>", {}, 62, "18 0", 0},
        {"<hr size=4>", {}, 35, "26 {6,5,0,4,0,0}", 1},
        {"<img hspace=3>", {}, 2, "26 {6,5,0,3,0,0}", 1},
        {"<img vspace=3>", {}, 3, "26 {6,5,0,3,0,0}", 1},
        {"<img border=2>", {}, 20, "4 4", 1},
        {"<img border=x>", {}, 12, "5 2", 0},
        {"<ul type=square><li>x</li></ul>", linked({"ul {list-style-type: decimal}"}), 48, "22 3", 0},
        {"<ul type=square></ul>", linked({"ul {list-style-type: decimal}"}), 48, "22 3", 0x3FFFFFFF},
        {"<ol type=i></ol>", linked({"ol {list-style-type: decimal !important}"}), 48, "22 4", 1 | kImportant},
        {"<ol type=I></ol>", {}, 48, "22 7", 0x3FFFFFFF},
        {"<table><col width=3*></table>", {}, 32, "26 {1,0,0,3,0,0}", 1},
        {"<table><tr><td width=40%>x</td></tr></table>", {}, 32, "26 {3,2,0,40,0,0}", 1},
        {"<table><tr><td width=\"\">x</td></tr></table>", {}, 32, "3", 0},
        {"<table><tr><td height=7 valign=middle>x</td></tr></table>", {}, 35, "26 {6,5,0,7,0,0}", 1},
        {"<table><tr><td valign=middle>x</td></tr></table>", {}, 39, "43 6", 1},
        {"<body text=#00ff00><p>x</p>", {}, 51, "34 #00ff00", 0},
        // A style attribute wins over an important rule, and no later attribute replaces it.
        {"<p style=\"color: green\">x</p>", linked({"p {color: red !important}"}), 51, "34 #008000", kStyleAttribute},
        {"<font style=\"color: green\" color=red>x</font>", {}, 51, "34 #008000", kStyleAttribute},
        {"<p style=\"color: green\" style=\"color: red\">x</p>", {}, 51, "34 #008000", kStyleAttribute},
        {"<p style=\"color:\">x</p>", linked({"p {color: red}"}), 51, "34 #ff0000", 1},
    });
}

// Slots 9 to 12 and 17 to 20 are read in top, right, bottom, left order. A side whose first slot
// reads "5 2" counts as undrawn, and its second slot must then read "23", else "4 4". A bare or
// unreadable border gives width 1 on every side, even with frame=middle, and frame alone draws
// nothing.
TEST(Cascade, TableBorders) {
    struct Case {
        std::string table;
        std::array<std::string, 4> widths;  // top, right, bottom, left
    } cases[] = {
        {"<table border=2 frame=hsides>", {"26 {6,5,0,2,0,0}", "5 2", "26 {6,5,0,2,0,0}", "5 2"}},
        {"<table border=2 frame=lhs>", {"5 2", "5 2", "5 2", "26 {6,5,0,2,0,0}"}},
        {"<table border=3 frame=vsides>", {"5 2", "26 {6,5,0,3,0,0}", "5 2", "26 {6,5,0,3,0,0}"}},
        {"<table border=2 frame=void>", {"5 2", "5 2", "5 2", "5 2"}},
        {"<table border=0>", {"5 2", "5 2", "5 2", "5 2"}},
        {"<table border=x>", {"26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}"}},
        {"<table border frame=middle>", {"26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}", "26 {6,5,0,1,0,0}"}},
        {"<table frame=box>", {"5 2", "5 2", "5 2", "5 2"}},
    };
    // A row and a cell are appended so the page holds a whole table; the record checked is the
    // table's, not the cell's.
    for (const auto& c : cases) {
        const Page p = cascade(c.table + "<tr><td>x</td></tr></table>");
        ASSERT_TRUE(p.outcome) << c.table;
        const auto* r = p.record(p.element(kind::table));
        ASSERT_NE(r, nullptr);
        for (std::uint32_t side = 0; side < 4; ++side) {
            EXPECT_EQ(value(*r, 9 + side), c.widths[side]) << c.table << " side " << side;
            const bool drawn = c.widths[side] != "5 2";
            EXPECT_EQ(value(*r, 17 + side), drawn ? "4 4" : "23") << c.table << " side " << side;
        }
    }
}

// With no sheet every element computes the initial record, so all of them, body included, share
// the first handle stored.
TEST(Cascade, EqualRecordsShareAHandle) {
    const Page p = cascade("<p>a</p><p>b<em>c</em></p><p>d</p>");
    ASSERT_TRUE(p.outcome);
    const auto first = p.styles[p.element(kind::p, 0)];
    EXPECT_EQ(first.present, 1);
    EXPECT_EQ(p.styles[p.element(kind::p, 1)], first);
    EXPECT_EQ(p.styles[p.element(kind::p, 2)], first);
    EXPECT_EQ(p.styles[p.element(kind::em)], first);  // no sheet: em computes the same record
    EXPECT_EQ(p.styles[dom::HEAD_BODY], first);
    // The initial record, shared by all.
    EXPECT_EQ(*p.record(dom::HEAD_BODY), p.engine->initial);
    // A single stored record shows that equal records were merged rather than stored again.
    EXPECT_EQ(p.engine->style_store.records().size(), 1u);
    EXPECT_EQ(p.styles[dom::HEAD_TITLE].present, 0);  // outside the walk
    // Text nodes keep what they held.
    for (std::uint32_t n = 0; n < p.dom.nodes.size(); ++n)
        if (!p.dom.nodes[n].element()) {
            // Text nodes must still hold a default NodeStyle, since the cascade gives them no
            // entry.
            EXPECT_EQ(p.styles[n], dom::NodeStyle{}) << n;
        }
}

// Handles are byte offsets: the first record sits at 8 and each takes 1520, so b lands at 1528,
// and storing a again returns its old handle.
TEST(Cascade, StyleStoreHandles) {
    css::engine::StyleStore store;
    auto a = css::values::initial_record();
    auto b = a;
    b.kinds[51] = css::values::kind::Colour;
    EXPECT_EQ(store.store(a), 8u);
    EXPECT_EQ(store.store(b), 8u + 1520);
    EXPECT_EQ(store.store(a), 8u);
    // end_mark counts the bytes of the two records, 2 × 1520 = 3040.
    EXPECT_EQ(store.end_mark(), 3040u);
    EXPECT_EQ(store.records()[1].hash, css::engine::record_hash(b));
    // Rejected: below the first record (0, 7), inside a record (9, 8+760), the offset just past
    // the last record (8+3040), and all ones.
    for (const std::uint32_t bad : {0u, 7u, 9u, 8u + 760, 8u + 3040, 0xFFFFFFFFu}) EXPECT_EQ(store.find(bad), nullptr) << bad;
    ASSERT_NE(store.find(1528), nullptr);
    EXPECT_EQ(store.find(1528)->style, b);
    // Records collide in a bucket: each keeps the one stored before it.
    for (std::uint32_t i = 0; i < 2000; ++i) {
        auto r = a;
        // Two payload bytes give each i its own record, except i = 0, which rebuilds a, so the
        // store finds it instead of adding it.
        r.payload[0] = static_cast<std::uint8_t>(i);
        r.payload[1] = static_cast<std::uint8_t>(i >> 8);
        store.store(r);
    }
    // hash & 1023 picks one of 1024 buckets; a record's previous must be the index of the last
    // earlier record in its bucket, or all ones when it is the first there.
    std::array<std::uint32_t, 1024> last;
    last.fill(0xFFFFFFFFu);
    const auto& records = store.records();
    ASSERT_EQ(records.size(), 2001u);  // i = 0 is the initial record again
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].previous, last[records[i].hash & 1023]) << i;
        last[records[i].hash & 1023] = i;
    }
    store.clear();
    EXPECT_EQ(store.find(8), nullptr);
    // After clear the offsets restart, so b now takes the first handle, 8.
    EXPECT_EQ(store.store(b), 8u);
}

// The hash is a CRC-32 of the kinds, then the payload.
TEST(Cascade, RecordHashIsTheCrcOfItsBytes) {
    // Lays the bytes out for the check: each kind as four bytes, low byte first, then the payload,
    // 1512 bytes in all.
    const auto r = css::values::initial_record();
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t k : r.kinds)
        for (int i = 0; i < 32; i += 8) bytes.push_back(static_cast<std::uint8_t>(k >> i));
    bytes.insert(bytes.end(), r.payload.begin(), r.payload.end());
    ASSERT_EQ(bytes.size(), 1512u);
    // Bitwise reflected CRC-32 with polynomial 0xEDB88320: it starts from all ones and is
    // complemented at the end. The mask 0u - (crc & 1) is all ones when the low bit is set, else
    // zero.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    EXPECT_EQ(css::engine::record_hash(r), ~crc);
}

// A style attribute read as 16-bit units after FF FE (a tree built by hand:
// a parsed page never holds those bytes in an attribute value).
TEST(Cascade, WideStyleAttribute) {
    Page p;
    // Each character followed by a zero byte gives the text as 16-bit units, low byte first.
    std::string wide = "\xff\xfe";
    for (const char c : std::string_view("color: red")) {
        wide += c;
        wide += '\0';
    }
    // The element is appended straight under HEAD_BODY, so these bytes reach the cascade with no
    // parse in between.
    auto made = p.dom.append_node(dom::HEAD_BODY, dom::Element{{dom::DomAttribute{"", wide, attr::style}}, kind::p});
    ASSERT_TRUE(made.ok());
    cascade_test::cascade_tree(p, {});
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(value(*p.record(*made), 51), "34 #ff0000");
    // The style-attribute weight shows that the colour came from the wide attribute, not from a
    // rule.
    EXPECT_EQ(p.engine->declared.weights[51], kStyleAttribute);
}

// Each fault returns as the page's outcome with the prefix of the part that refused it: "html
// length" for length text, "css cascade" for the rest.
TEST(Cascade, Refusals) {
    struct Case {
        std::string html;
        Sheets sheets;
        std::string expected;
    } cases[] = {
        {"<font face=Arial>x</font>", {}, "css cascade: a face attribute is not handled"},
        {"<basefont face=\"  Times\">", {}, "css cascade: a face attribute is not handled"},
        {"<ul type=top></ul>", {}, "css cascade: a list type word other than circle, disc or square is not handled"},
        {"<ol type=roman></ol>", {}, "css cascade: an unknown list type word is not handled"},
        {"<li type=\"\">x</li>", {}, "css cascade: an unknown list type word is not handled"},
        {"<table><tr><td width=10px>x</td></tr></table>", {}, "html length: a length with a unit is not handled"},
        {"<table><tr><td height=3*>x</td></tr></table>", {}, "html length: a length with a unit is not handled"},
        {"<p class=\"\">x</p>", linked({"p. {color: red}"}),
         "css cascade: the includes test met an empty value it does not handle"},
    };
    for (const auto& c : cases) {
        const Page p = cascade(c.html, c.sheets);
        ASSERT_FALSE(p.outcome) << c.html;
        EXPECT_EQ(p.outcome.error().describe(), c.expected) << c.html;
    }
}

TEST(Cascade, Statuses) {
    {
        Page p = cascade("<p>x</p>");
        // Changing the declared slot count after a good cascade makes the next run fail with a
        // status code instead of a refusal text.
        p.engine->declared.slot_count = 79;
        p.outcome = dom::apply_styles(*p.engine, p.styles, p.dom.nodes, dom::HEAD_BODY);
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(p.outcome.error().describe(), "status 0x83030002");
    }
    {
        // A parent whose handle names no stored record.
        Page p = cascade("<div><p>x</p></div>");
        const std::uint32_t div = p.element(kind::div);
        // 4 lies below the first record, 8+1520·7 is a record boundary past what this page stored,
        // and 9 is off every boundary.
        for (const std::uint32_t bad : {4u, 8u + 1520 * 7, 9u}) {
            p.styles[div] = dom::NodeStyle{1, bad};
            // Starting the walk at p makes the cascade read its parent's handle, the one just
            // replaced.
            const auto failed = dom::apply_styles(*p.engine, p.styles, p.dom.nodes, p.element(kind::p));
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().describe(), "status 0x83030001") << bad;
        }
    }
    {
        // A condition of unknown match kind.
        Page p = cascade("<p title=a>x</p>", linked({"p[title] {color: red}"}));
        // The rule's condition is given a match code of 9 before the cascade runs again.
        p.engine->conditions.back().code = 9;
        p.outcome = dom::apply_styles(*p.engine, p.styles, p.dom.nodes, dom::HEAD_BODY);
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(p.outcome.error().describe(), "status 0x80000005");
    }
    {
        // A descendant step that meets a text node (a tree no parse builds).
        Page p;
        // append_node lets an element hang under a text node, so the descendant step for "p em"
        // meets text while climbing from em.
        auto text = p.dom.append_node(dom::HEAD_BODY, dom::Text8{"t"});
        ASSERT_TRUE(text.ok());
        auto em = p.dom.append_node(*text, dom::Element{{}, kind::em});
        ASSERT_TRUE(em.ok());
        cascade_test::cascade_tree(p, linked({"p em {color: red}"}));
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(p.outcome.error().describe(), "status 0x80000000");
    }
}

}  // namespace
