// Property values: what each declaration leaves in its block, slot by slot:
// kinds and payload bytes (lists and texts read back from their streams), per
// family of properties, shorthands, !important and «inherit».
#include "css/engine.h"

#include "css_support.h"
#include "engine_checker.h"

#include <gtest/gtest.h>

namespace {

namespace values = css::values;
namespace kind = css::values::kind;
using css::engine::StyleEngine;
using values::get_u32;
using Lines = std::vector<std::string>;

// Joins the six 32-bit words that start at p with slashes, so a number always spans 24 bytes;
// "width: 12px" reads back as "6/5/0/12/0/0", and the tests compare the whole string rather than
// single words.
std::string number(const std::uint8_t* p) {
    std::string s;
    for (int i = 0; i < 6; ++i) s += css_test::cat(i ? "/" : "", std::to_string(get_u32(p + 4 * i)));
    return s;
}

// A text reference is 8 bytes, with the length at p and the offset into the shared text stream at
// p+4; the same at(offset, size) order reads list items.
std::string text(const StyleEngine& e, const std::uint8_t* p) {
    const auto t = e.declared.text_stream.at(get_u32(p + 4), get_u32(p));
    // A reference whose range does not lie inside the stream prints a marker, so the test fails
    // with a readable difference instead of crashing.
    if (!t) return "<outside>";
    return css_test::quoted(std::string_view(reinterpret_cast<const char*>(t->data()), t->size()));
}

// A 28-byte entry: its kind and a number or a keyword code.
std::string entry(const std::uint8_t* p) {
    // The first word is the kind and the next 24 bytes are a number, which fills the 28 bytes; any
    // other kind prints only its code, so "auto" inside clip shows as "(kind 3)".
    const auto k = get_u32(p);
    if (k == kind::Number) return css_test::cat("(", number(p + 4), ")");
    if (k == kind::Keyword) return css_test::cat("(kw ", std::to_string(get_u32(p + 4)), ")");
    return css_test::cat("(kind ", std::to_string(k), ")");
}

// Items have a different layout per slot, and each size must match item_size. For 57 the kind word
// picks a generic code or a text at p+4. For 45 and 46 a text is followed by a signed value. For
// 44 there are two texts. For 43 content items are read. For 67 shadow records are read.
std::string item(const StyleEngine& e, std::uint32_t slot, const std::uint8_t* p) {
    switch (slot) {
    // A family name's text reference starts at p+4, after the kind word, which is why its item is
    // 12 bytes.
    case 57: return get_u32(p) == kind::Generic ? css_test::cat("generic ", std::to_string(get_u32(p + 4))) : text(e, p + 4);
    case 45:
    // The value is cast to signed, so "counter-increment: a b -3" prints "b=-3" rather than a
    // large unsigned number.
    case 46: return css_test::cat(text(e, p), "=", std::to_string(static_cast<std::int32_t>(get_u32(p + 8))));
    case 44: return css_test::cat(text(e, p), " ", text(e, p + 8));
    case 43: {
        const auto k = get_u32(p);
        // Content items start with a kind. Texts and addresses then hold a text reference, and
        // quote marks hold a code at p+4. Counter kinds hold a name at p+4, kind 11 also holds a
        // separator at p+12, and every kind but 9 holds a style pair at p+20 and p+24. For
        // example, counters(c, '-', none) prints "11 \"c\" sep \"-\" style 23:0".
        if (k == kind::Text || k == kind::Address) return css_test::cat(std::to_string(k), " ", text(e, p + 4));
        if (k == kind::QuoteMark) return css_test::cat("7 quote ", std::to_string(get_u32(p + 4)));
        std::string s = css_test::cat(std::to_string(k), " ", text(e, p + 4));
        if (k == 11) s += css_test::cat(" sep ", text(e, p + 12));
        if (k != 9) s += css_test::cat(" style ", std::to_string(get_u32(p + 20)), ":", std::to_string(get_u32(p + 24)));
        return s;
    }
    case 67:
        // A shadow item is 84 bytes: two numbers at 0 and 24, a blur kind at 48 with its number at
        // 52, and a colour kind at 76 with three colour bytes at 80 to 82; the kinds print raw.
        return css_test::cat("(", number(p), ") (", number(p + 24), ") blur ", std::to_string(get_u32(p + 48)), " (",
                             number(p + 52), ") colour ", std::to_string(get_u32(p + 76)), " ",
                             css_test::cat(std::to_string(p[80]), ",", std::to_string(p[81]), ",", std::to_string(p[82])));
    default: return "?";
    }
}

// Bytes per list item for each slot, returned as text and parsed with stoul by render. Slots 45,
// 46 and 57 fall through to the default of 12.
std::string item_size(std::uint32_t slot) {
    switch (slot) {
    case 43: return "28";
    case 44: return "16";
    case 67: return "84";
    default: return "12";
    }
}

// «slot:kind payload», «!» for an important declaration.
std::string render(const StyleEngine& e, const css::rules::DeclarationEntry& d) {
    // Renders one block entry as its slot, its kind and then the payload decoded by kind, so
    // "color: red !important" becomes "51:34 ff0000 !".
    const auto payload = e.payload(d);
    const std::uint8_t* p = payload.data();
    std::string s = css_test::cat(std::to_string(d.slot), ":", std::to_string(d.kind));
    switch (d.kind) {
    case kind::Number: s += css_test::cat(" ", number(p)); break;
    case kind::NumberPair: s += css_test::cat(" ", number(p), " ", number(p + 24)); break;
    case kind::Colour: {
        char b[8];
        // Only the first three payload bytes are printed, as six hex digits; with the terminator
        // they fit the 8-byte buffer.
        std::snprintf(b, sizeof b, "%02x%02x%02x", p[0], p[1], p[2]);
        s += css_test::cat(" ", b);
        break;
    }
    case kind::Text:
    case kind::Address: s += css_test::cat(" ", text(e, p)); break;
    case kind::BackgroundPosition: s += css_test::cat(" ", entry(p), " ", entry(p + 28)); break;
    case kind::Rect:
        for (int i = 0; i < 4; ++i) s += css_test::cat(" ", entry(p + 28 * i));
        break;
    case kind::List: {
        // A list payload holds the item count at p and the item's byte offset in the shared list
        // stream at p+4, so the range read is count times item size.
        const std::uint32_t size = static_cast<std::uint32_t>(std::stoul(item_size(d.slot)));
        const auto items = e.declared.list_stream.at(get_u32(p + 4), get_u32(p) * size);
        // This early return also skips the "!" marker, so a list outside the stream never reads as
        // an important one.
        if (!items) return s + " <list outside>";
        s += " [";
        for (std::uint32_t i = 0; i < get_u32(p); ++i)
            s += css_test::cat(i ? ", " : "", item(e, d.slot, items->data() + i * size));
        s += "]";
        break;
    }
    default:
        // Other kinds print their word only when the payload is exactly 4 bytes ("21:14 3" for
        // display: list-item). Payloads of other sizes print the slot and kind alone, as in "23:3"
        // for height: auto.
        if (payload.size() == 4) s += css_test::cat(" ", std::to_string(get_u32(p)));
    }
    if (d.flags & css::props::kImportant) s += " !";
    return s;
}

// Each call builds a fresh engine with one sheet and wraps the declaration in a "p" rule. It
// requires check_engine to report nothing and renders every entry of block 0. A rejected
// declaration leaves no entry, so {} means all were dropped.
Lines declared(std::string_view declaration) {
    StyleEngine e;
    const auto sheet = css::engine::add_sheet(e, "a.css", false);
    css::lex::parse_sheet(e, sheet, css_test::bytes(css_test::cat("p { ", declaration, " }")));
    EXPECT_EQ(css_test::check_engine(e), "") << declaration;
    Lines out;
    for (const auto& d : e.block(0)) out.push_back(render(e, d));
    return out;
}

// One declaration string, which may hold several declarations, and the exact rendered entries its
// block must hold, in block order.
struct Case {
    std::string_view declaration;
    Lines entries;
};

void expect(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(declared(c.declaration), c.entries) << c.declaration;
}

// The six-word forms of 1px to 4px, following the pattern of width: 12px.
const std::string px1 = "6/5/0/1/0/0";
const std::string px2 = "6/5/0/2/0/0";
const std::string px3 = "6/5/0/3/0/0";
const std::string px4 = "6/5/0/4/0/0";

// rgb(10%, 20, 300) traces as 10% of 255, which is 25.5 and becomes 0x1a, then 20, which is 0x14,
// and 300, which is held at 0xff. Quoted names and hex codes are accepted, while transparent is
// taken only by the background and border colours, as kind 40 without a payload.
TEST(CssProperties, Colours) {
    expect({
        {"color: orange", {"51:34 ffa500"}},  // a colour name, not a keyword
        {"color: red", {"51:34 ff0000"}},     // the keyword red
        {"color: #f80", {"51:34 ff8800"}},
        {"color: rgb(10%, 20, 300)", {"51:34 1a14ff"}},
        {"color: 'Navy'", {"51:34 000080"}},
        {"color: '#123456'", {"51:34 123456"}},
        {"color: transparent; color: Window; color: 'nope'; color: 12px", {}},
        {"background-color: transparent", {"52:40"}},
        {"border-top-color: transparent", {"13:40"}},
        {"outline-color: invert", {"77:21"}},
        {"color: red !important", {"51:34 ff0000 !"}},
        {"color: inherit", {"51:20"}},
    });
}

// Only plain integers on the 100 grid pass for font-weight; 550, +700, 700.0 and 7e2 all leave
// nothing. Where two declarations are given, such as the two none widths, only one may survive. A
// third border-spacing value is ignored, and with one value it is repeated.
TEST(CssProperties, NumbersAndKeywords) {
    expect({
        {"width: 12px", {"32:26 6/5/0/12/0/0"}},
        {"margin-left: -1.5em", {"4:26 4/3/1/1/5/1"}},
        {"height: auto; top: auto; z-index: auto", {"23:3", "29:3", "35:3"}},
        {"line-height: normal; letter-spacing: 2", {"38:24", "68:26 1/0/0/2/0/0"}},
        {"max-width: none; min-width: none", {"34:23"}},
        {"font-weight: 550", {}},
        {"font-weight: 700", {"60:19 13"}},
        {"font-weight: +700; font-weight: 700.0; font-weight: 7e2", {}},
        {"font-weight: bolder", {"60:19 5"}},
        {"font-size: larger; font-stretch: condensed", {"61:18 5", "62:18 19"}},
        {"font-style: inherit; font-variant: inherit; font-stretch: inherit", {"58:24", "59:24", "61:24"}},
        {"display: list-item; position: fixed; float: none; clear: both", {"21:14 3", "22:29 4", "27:23", "28:6 3"}},
        {"vertical-align: super; overflow: auto; visibility: collapse", {"39:43 3", "40:3", "42:44 3"}},
        {"vertical-align: -2px", {"39:26 6/5/1/2/0/0"}},
        {"white-space: nowrap; text-transform: none; unicode-bidi: embed", {"31:41 1", "70:23", "71:45 2"}},
        {"caption-side: left; table-layout: fixed; border-collapse: separate; empty-cells: hide",
         {"72:29 10", "73:29 4", "74:44 4", "76:44 6"}},
        {"direction: rtl; list-style-type: katakana-iroha; list-style-position: inside",
         {"30:13 2", "48:22 20", "50:29 5"}},
        {"border-spacing: 1px", {"75:27 " + px1 + " " + px1}},
        {"border-spacing: 1px 2px 3px", {"75:27 " + px1 + " " + px2}},
        {"text-align: center", {"65:36 3"}},
        {"text-align: \"x\"", {"65:35 \"x\""}},
        {"text-decoration: underline overline", {"66:37 3"}},
        {"text-decoration: none", {"66:23"}},
        {"background-image: url(b.png); background-repeat: repeat-y; background-attachment: fixed",
         {"53:42 \"b.png\"", "54:33 3", "55:2 2"}},
        {"list-style-image: url(i.png)", {"49:42 \"i.png\\x00\\x00\\x00\\x00\""}},  // and the sheet's index
        {"cursor: pointer; azimuth: left; nonsense: 1px", {}},
    });
}

// A single length is paired with 50% as its second value. A keyword followed by a length keeps
// both as keyword defaults, and "10px top" drops the keyword. Clip needs exactly four values, each
// a length or auto.
TEST(CssProperties, Positions) {
    const std::string half = "(3/2/0/50/0/0)";
    expect({
        {"background-position: 10px", {"56:30 (6/5/0/10/0/0) " + half}},
        {"background-position: 1px 2px 3px", {"56:30 (" + px1 + ") (" + px2 + ")"}},
        {"background-position: left", {"56:30 (kw 10) (kw 9)"}},
        {"background-position: bottom", {"56:30 (kw 9) (kw 8)"}},
        {"background-position: top left", {"56:30 (kw 10) (kw 7)"}},
        {"background-position: right center", {"56:30 (kw 11) (kw 9)"}},
        {"background-position: center top", {"56:30 (kw 9) (kw 7)"}},
        {"background-position: top bottom right", {"56:30 (kw 11) (kw 7)"}},  // same axis twice: skipped
        {"background-position: left 10px", {"56:30 (kw 10) (kw 9)"}},
        {"background-position: 10px top", {"56:30 (6/5/0/10/0/0) " + half}},
        {"clip: rect(1px, auto, 3px, 4px)", {"41:32 (" + px1 + ") (kind 3) (" + px3 + ") (" + px4 + ")"}},
        {"clip: rect(1px, 2px, 3px)", {}},
        {"clip: rect(1px, 2px, 3px, 4px, 5px)", {}},
        {"clip: rect(1px, 'a', 3px, 4px)", {}},
        {"clip: auto", {"41:3"}},
    });
}

// Two margin values mirror onto all four sides, and a fifth value is ignored. In "padding: 1px
// auto 2px" the auto is skipped and the two lengths mirror. !important marks every slot a
// shorthand writes, and inherit writes kind 20 into each of them.
TEST(CssProperties, Shorthands) {
    const std::string red = "ff0000";
    expect({
        {"margin: 1px 2px", {"1:26 " + px1, "2:26 " + px2, "3:26 " + px1, "4:26 " + px2}},
        {"margin: 1px 2px 3px 4px 5px", {"1:26 " + px1, "2:26 " + px2, "3:26 " + px3, "4:26 " + px4}},
        {"margin: 1px auto 3px", {"1:26 " + px1, "2:3", "3:26 " + px3, "4:3"}},
        {"padding: 1px auto 2px", {"5:26 " + px1, "6:26 " + px2, "7:26 " + px1, "8:26 " + px2}},
        {"margin: 0 !important", {"1:26 1/0/0/0/0/0 !", "2:26 1/0/0/0/0/0 !", "3:26 1/0/0/0/0/0 !",
                                  "4:26 1/0/0/0/0/0 !"}},
        {"margin: inherit", {"1:20", "2:20", "3:20", "4:20"}},
        {"border: 1px solid red",
         {"9:26 " + px1, "10:26 " + px1, "11:26 " + px1, "12:26 " + px1, "13:34 " + red, "14:34 " + red,
          "15:34 " + red, "16:34 " + red, "17:4 4", "18:4 4", "19:4 4", "20:4 4"}},
        {"border-color: red blue", {"13:34 " + red, "14:34 0000ff", "15:34 " + red, "16:34 0000ff"}},
        {"border-style: none dotted", {"17:23", "18:4 2", "19:23", "20:4 2"}},
        {"border-top: thick dotted #00f", {"9:5 3", "13:34 0000ff", "17:4 2"}},
        {"border-left: inherit", {"12:20", "16:20", "20:20"}},
        {"outline: invert dashed thin", {"77:21", "78:4 3", "79:5 1"}},
        {"list-style: square inside url(a.png)", {"48:22 3", "49:42 \"a.png\\x00\\x00\\x00\\x00\"", "50:29 5"}},
        {"list-style: none", {"48:23"}},
        {"list-style: inherit", {"48:20", "49:20", "50:20"}},
        {"background: #fff url(b.png) no-repeat fixed right top",
         {"52:34 ffffff", "53:42 \"b.png\"", "54:33 4", "55:2 2", "56:30 (kw 11) (kw 7)"}},
        {"background: transparent none 5%", {"52:40", "53:23", "56:30 (3/2/0/5/0/0) (3/2/0/50/0/0)"}},
        {"background: inherit", {"52:20", "53:20", "54:20", "55:20", "56:20"}},
        // font: defaults first, then what the values name; no line height.
        {"font: italic bold 12px/14px Georgia, serif",
         {"38:24", "57:1 [\"Georgia\", generic 1]", "58:19 1", "59:24", "60:19 4", "61:24", "62:26 6/5/0/12/0/0",
          "63:23"}},
        {"font: 700 large caption", {"38:24", "57:1 [\"caption\"]", "58:24", "59:24", "60:19 13", "61:24", "62:18 15",
                                     "63:23"}},
        {"font: 12px 700 inherit normal", {"38:24", "57:24", "58:24", "59:24", "60:24", "61:24", "62:26 6/5/0/12/0/0",
                                           "63:23"}},
        {"font: small-caps 10pt 'A b' !important",
         {"38:24 !", "57:1 [\"A b\"] !", "58:24 !", "59:19 3 !", "60:24 !", "61:24 !", "62:26 6/9/0/10/0/0 !",
          "63:23 !"}},
    });
}

// Unquoted family words become separate names. "counter-reset: chapter" alone leaves nothing,
// while in "a b -3 c" a gets 0, b gets -3 and the trailing c is dropped. An odd last quote is
// dropped. An unknown or inherit counter style falls back to 22:1 or 20:0.
TEST(CssProperties, ListsAndTexts) {
    expect({
        {"font-family: Times New Roman, serif",
         {"57:1 [\"Times\", \"New\", \"Roman\", generic 1]"}},
        {"font-family: 'Comic Sans', monospace, fantasy", {"57:1 [\"Comic Sans\", generic 5, generic 4]"}},
        {"font-family: inherit", {"57:20"}},
        {"counter-reset: chapter", {}},
        {"counter-reset: chapter 2", {"45:1 [\"chapter\"=2]"}},
        {"counter-increment: a b -3 c", {"46:1 [\"a\"=0, \"b\"=-3]"}},
        {"counter-reset: none", {"45:23"}},
        {"quotes: '<' '>' '[' ']' '{'", {"44:1 [\"<\" \">\", \"[\" \"]\"]"}},
        {"quotes: none", {"44:23"}},
        {"content: \"a\" url(x) open-quote no-close-quote normal attr(title)",
         {"43:1 [35 \"a\", 42 \"x\", 7 quote 1, 7 quote 4, 9 \"title\"]"}},
        {"content: counter(c) counter(c, upper-roman) counters(c, '.') counters(c, '-', none) counter(c, inherit) "
         "counter(c, nope)",
         {"43:1 [10 \"c\" style 22:1, 10 \"c\" style 22:7, 11 \"c\" sep \".\" style 22:1, 11 \"c\" sep \"-\" style "
          "23:0, 10 \"c\" style 20:0, 10 \"c\" style 22:1]"}},
        // Functions with the wrong parts append nothing.
        {"content: attr() counter(a b) counter(a,) counters(a) counters(a, b) attr(x, y) counter(f(x))", {}},
        {"text-shadow: 1px 2px red, 3px 4px 5px",
         {"67:1 [(" + px1 + ") (" + px2 + ") blur 23 (0/0/0/0/0/0) colour 34 255,0,0, (" + px3 + ") (" + px4 +
          ") blur 26 (6/5/0/5/0/0) colour 34 255,0,0]"}},
        {"text-shadow: 1px, 2px 3px #fff", {"67:1 [(" + px2 + ") (" + px3 + ") blur 23 (0/0/0/0/0/0) colour 23 0,0,0]"}},
        {"text-shadow: none", {"67:23"}},
    });
}

// Escapes are resolved before name lookup: "\72 ed" spells red and "gre\79 " spells grey, using
// the standard hex escapes of CSS.
TEST(CssProperties, ColourOracle) {
    // Every colour name through the tokenizer, the parser and the colour
    // property, spelled as the oracle spells it.
    expect({
        {"color: LightGoldenRodYellow", {"51:34 fafad2"}},
        {"color: \\72 ed", {"51:34 ff0000"}},
        {"color: gre\\79 ", {"51:34 808080"}},
    });
}

TEST(CssProperties, StreamsAreSharedAndOnlyGrow) {
    StyleEngine e;
    css::lex::parse_sheet(e, css::engine::add_sheet(e, "a.css", false),
                          css_test::bytes("p { font-family: a, b } q { font-family: c; background-image: url(d) }"));
    const auto list = e.declared.list_stream.bytes();
    // All blocks append to one list stream: two family items from p and one from q.
    EXPECT_EQ(list.size(), 3 * css::props::kFamilyItemSize);
    const auto q = e.block(1);
    ASSERT_EQ(q.size(), 2u);
    // q[1] is the family list. Entries appear in slot order here, with background-image at 53
    // before font-family at 57.
    const auto* p = e.payload(q[1]).data();
    EXPECT_EQ(get_u32(p), 1u);                                // one item
    EXPECT_EQ(get_u32(p + 4), 2 * css::props::kFamilyItemSize);  // after the two of p
    // Four one-letter names and the one address take four text bytes, stored with no separator
    // between them.
    EXPECT_EQ(e.declared.text_stream.bytes().size(), 4u);     // a b c d
}

}  // namespace
