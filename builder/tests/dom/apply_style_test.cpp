// The style application through a test walk: style levels and their runs,
// the interned character and paragraph styles, block entries and page text.
#include "cascade_support.h"
#include "test_walk.h"

#include <gtest/gtest.h>

namespace {

using cascade_test::cascade;
using cascade_test::Page;
using cascade_test::Sheets;
using walk_test::walk;
namespace cb = css::builder;
namespace kind = dom::kind;
namespace ts = cb::text_style;
namespace bs = cb::block_style;

const Sheets kDefaults{true, {}, {}};

// Cascades the page and reports a failed outcome without stopping the test, naming the markup and
// the error. The page is still returned, so each caller's own assertion on the walk's outcome is
// what ends a bad case.
Page styled(std::string_view html, const Sheets& sheets = kDefaults) {
    Page p = cascade(html, sheets);
    EXPECT_TRUE(p.outcome) << html << ": " << p.outcome.error().describe();
    return p;
}

// Reads a style byte as signed, so a stored 0xF8 comes back as -8 (the -10px margin case) rather
// than 248.
int s8(std::uint8_t b) { return static_cast<std::int8_t>(b); }
// Reads little-endian: the byte at `at` is the low one. The bytes 00 02 at bs::Flags give 0x200,
// the value the bold cases expect; u24 adds a third, higher byte the same way.
std::uint32_t u16(const auto& r, std::size_t at) { return r[at] | r[at + 1] << 8; }
std::uint32_t u24(const auto& r, std::size_t at) { return r[at] | r[at + 1] << 8 | r[at + 2] << 16; }

// The left margin (points, percentage) of an element's paragraph style.
std::pair<int, int> left_edge(const walk_test::Walk& w, std::uint32_t node) {
    // Byte Margins+6 holds the left margin in points and Margins+7 holds it as a percentage. Both
    // are signed, so a negative margin survives the read.
    const auto& p = w.paragraph(node);
    return {s8(p[ts::Margins + 6]), s8(p[ts::Margins + 7])};
}

// Opening and closing a plain br after the text "a " must leave the style stack, the page text and
// the block list exactly as they were, and must leave element_kind at zero.
TEST(ApplyStyle, InlineBreakChangesNothing) {
    const Page p = styled("<p>a<br>b</p>");
    const std::uint32_t br = p.element(kind::br);
    cb::Converter c;
    dom::WalkState s;
    c.page_text = {'a', ' '};
    s.previous_char = 0x20;
    // Taken before either call, so the comparison after both calls catches any push that was never
    // popped.
    const auto stack = c.style_stack;
    for (const bool closing : {false, true})
        EXPECT_TRUE(dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, br, kind::br, closing));
    EXPECT_EQ(c.style_stack, stack);
    EXPECT_EQ(c.page_text, (std::vector<std::uint8_t>{'a', ' '}));
    EXPECT_TRUE(c.blocks.empty());
    EXPECT_EQ(s.element_kind, 0u);
    // A br made a block opens and closes like one.
    const Page block = styled("<p>a<br>b</p>", Sheets{true, {"br {display: block}"}, {}});
    const auto w = walk(block);
    ASSERT_TRUE(w.outcome) << w.outcome.error().describe();
    // Three blocks come out: the two halves of the paragraph around the block-level br, and the br
    // itself.
    EXPECT_EQ(w.text(), "a\n\nb\n");  // the block's own line, then its handler's line feed
    EXPECT_EQ(w.converter.blocks.size(), 3u);
}

TEST(ApplyStyle, InlineLevel) {
    // Bold and red on the span only, so its character style can be told apart from the
    // paragraph's.
    const Page p = styled("<p><span style=\"color: red; font-weight: bold\">x</span>y</p>");
    const auto w = walk(p);
    ASSERT_TRUE(w.outcome) << w.outcome.error().describe();
    EXPECT_EQ(w.unbalanced, "");
    const std::uint32_t span = p.element(kind::span);
    const auto& c = w.character(span);
    // 0x200 is the bold bit. The low byte of Presence marks the colour as set, and Foreground then
    // holds the red channel 0xFF and a green of 0. The size stays at the default 10.
    EXPECT_EQ(u16(c, bs::Flags), 0x200u);
    EXPECT_EQ(u24(c, bs::Presence) & 0xFF, 0x01u);
    EXPECT_EQ(c[bs::Foreground], 0xFF);
    EXPECT_EQ(c[bs::Foreground + 1], 0);
    EXPECT_EQ(c[bs::FontSize], 10);
    EXPECT_EQ(w.opened.at(span).tag, 0u);  // an inline level
    EXPECT_EQ(w.opened.at(span).text_style, w.opened.at(p.element(kind::p)).text_style);
    // "x" is in the span's character style, "y" back in the paragraph's.
    EXPECT_EQ(w.converter.block_runs, (std::vector<cb::Run>{{0, w.opened.at(span).block_style},
                                                           {1, w.opened.at(p.element(kind::p)).block_style}}));
    EXPECT_EQ(w.text(), "xy\n");
}

TEST(ApplyStyle, BlocksStartOnTheirOwnLine) {
    struct Case {
        std::string html, text;
    } cases[] = {
        {"a <p>b</p>", "a\nb\n"},                // the trailing space goes, a line feed comes
        {"<p>a</p><p>b</p>", "a\nb\n"},          // no second line feed after one
        {"<div>a <p>b </p> c</div>", "a\nb\nc\n"},
        // The cell's trailing space reaches its handler, which trims it at the cell's end.
        {"<table><tr><td>a </td></tr></table>", "\na\n\n"},
        {"", ""},
    };
    // Besides the text, every case must close every level it opened: nothing unbalanced, an empty
    // style stack and a block depth back at zero.
    for (const auto& c : cases) {
        const auto w = walk(styled(c.html));
        ASSERT_TRUE(w.outcome) << c.html;
        EXPECT_EQ(w.text(), c.text) << c.html;
        EXPECT_EQ(w.unbalanced, "") << c.html;
        EXPECT_TRUE(w.converter.style_stack.empty()) << c.html;
        EXPECT_EQ(w.converter.block_depth, 0u) << c.html;
    }
}

TEST(ApplyStyle, BlockEntries) {
    const auto w = walk(styled("<p>a</p><p>b</p>"));
    ASSERT_TRUE(w.outcome);
    using B = cb::BlockRecord;
    // Each entry holds the element's own paragraph style (the first p has no top margin: no text before it).
    EXPECT_EQ(w.converter.blocks, (std::vector<B>{{-1, 0, 4, 1, 0, 1}, {40, 0, 2, 2, 1, 0}, {-1, 2, 4, 3, 1, 0}}));
    // A caption opens a block whose entry carries flags 2; it is the last entry the walk records.
    const auto caption = walk(styled("<table><caption>c</caption></table>"));
    ASSERT_TRUE(caption.outcome);
    EXPECT_EQ(caption.converter.blocks.back().flags, 2u);
}

TEST(ApplyStyle, FontSizes) {
    struct Case {
        std::string html;  // the span's size is read
        int size;
    } cases[] = {
        {"<h1><span>x</span></h1>", 20},  // 2em under 10
        {"<span style=\"font-size: 12px\">x</span>", 9},
        // px at three quarters of a point: 20.25 and 39 (a factor a hundredth off gives 21 and 40).
        {"<span style=\"font-size: 27px\">x</span>", 20},
        {"<span style=\"font-size: 52px\">x</span>", 39},
        {"<span style=\"font-size: 1in\">x</span>", 72},
        {"<span style=\"font-size: xx-large\">x</span>", 24},
        {"<span style=\"font-size: xx-small\">x</span>", 6},
        {"<span style=\"font-size: 3cm\">x</span>", 85},
        {"<span style=\"font-size: 12pt\">x</span>", 12},
        {"<span style=\"font-size: 2pc\">x</span>", 24},
        {"<span style=\"font-size: 10mm\">x</span>", 28},
        {"<span style=\"font-size: smaller\">x</span>", 8},
        {"<span style=\"font-size: larger\">x</span>", 12},
        {"<span style=\"font-size: 2ex\">x</span>", 10},
        {"<span style=\"font-size: 1.25em\">x</span>", 13},  // 12.5 rounds up
        {"<span style=\"font-size: 150%\">x</span>", 15},
        {"<span style=\"font-size: -2em\">x</span>", 10},
        {"<span style=\"font-size: 300em\">x</span>", 255},
        {"<span style=\"font-size: 400px\">x</span>", 255},
        {"<span style=\"font-size: 2deg\">x</span>", 10},
        {"<div style=\"font-size: 20px\"><p style=\"font-size: 50%\"><span>x</span></p></div>", 8},
        {"<font size=+2><span>x</span></font>", 14},
    };
    // Each case reads the FontSize byte of the span's character style. 12px gives 9 because a px
    // is three quarters of a point. 3cm gives 85 (85.04 points) and 10mm gives 28. The negative em
    // and the angle unit leave the inherited 10. 300em and 400px clamp at 255. The nested case is
    // 20px = 15 points, halved to 7.5 and rounded to 8.
    for (const auto& c : cases) {
        const Page p = styled(c.html);
        const auto w = walk(p);
        ASSERT_TRUE(w.outcome) << c.html;
        EXPECT_EQ(w.character(p.element(kind::span))[bs::FontSize], c.size) << c.html;
    }
}

TEST(ApplyStyle, Margins) {
    struct Case {
        std::string style;
        std::pair<int, int> left;
    } cases[] = {
        {"margin-left: 2em", {20, 0}},
        {"margin-left: 200px", {127, 0}},  // 150 points, capped
        {"margin-left: 27px", {20, 0}},
        {"margin-left: -10px", {-8, 0}},
        {"margin-left: 50%", {0, 50}},
        {"margin-left: -150%", {0, -100}},
        {"margin-left: 1ex", {5, 0}},
        {"margin-left: 2em; font-size: 20px", {30, 0}},  // with the element's own size
        {"margin-left: auto", {0, 0}},
    };
    // The p is read through left_edge. 27px is 20.25 points and becomes 20. -10px is -7.5 and
    // becomes -8. A percentage lands in the second byte and clamps at -100. With its own 20px font
    // the p's 2em is 2 × 15 = 30. auto gives nothing.
    for (const auto& c : cases) {
        const Page p = styled("x<p style=\"" + c.style + "\">y</p>");
        const auto w = walk(p);
        ASSERT_TRUE(w.outcome) << c.style;
        EXPECT_EQ(left_edge(w, p.element(kind::p)), c.left) << c.style;
    }
}

TEST(ApplyStyle, EdgesAccumulate) {
    const Page p = styled("x<blockquote><blockquote><blockquote><blockquote><blockquote><p>y</p>"
                          "</blockquote></blockquote></blockquote></blockquote></blockquote>");
    const auto w = walk(p);
    ASSERT_TRUE(w.outcome);
    // Each blockquote adds 30 points to the edge of the one around it. The fifth would reach 150,
    // but a signed byte stops at 127.
    const int expected[] = {30, 60, 90, 120, 127};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(left_edge(w, p.element(kind::blockquote, i)).first, expected[i]) << i;
        EXPECT_EQ(s8(w.paragraph(p.element(kind::blockquote, i))[ts::Margins + 2]), std::min(expected[i], 127)) << i;
    }
    EXPECT_EQ(left_edge(w, p.element(kind::p)).first, 127);
    // Percentages: the enclosing share is taken out, then added.
    const Page q = styled("x<div style=\"margin-left: 10%\"><div style=\"margin-left: 10%\">y</div></div>");
    const auto wq = walk(q);
    // The inner 10% is taken from the 90% the outer div leaves, which adds 9 to its 10 and gives
    // 19.
    EXPECT_EQ(left_edge(wq, q.element(kind::div, 1)), (std::pair{0, 19}));
    // Paddings of the enclosing paragraph and the element's own border add in.
    const Page r = styled("x<div style=\"padding-left: 4px\"><div style=\"border-left: 2px solid; margin-left: 3px\">y</div></div>");
    const auto wr = walk(r);
    // The outer padding of 4px is 3 points, the border of 2px rounds to 2, and the 3px margin
    // (2.25 points) rounds to 2, for 7 in all.
    EXPECT_EQ(left_edge(wr, r.element(kind::div, 1)).first, 2 + 2 + 3);
    EXPECT_EQ(wr.paragraph(r.element(kind::div, 0))[ts::Paddings + 6], 3);
}

TEST(ApplyStyle, TopMarginWaitsForText) {
    // Both paragraphs ask for 2em on top, but only the second has text before it.
    const Page p = styled("<p style=\"margin-top: 2em\">a</p><p style=\"margin-top: 2em\">b</p>");
    const auto w = walk(p);
    EXPECT_EQ(w.paragraph(p.element(kind::p, 0))[ts::Margins], 0);
    EXPECT_EQ(w.paragraph(p.element(kind::p, 1))[ts::Margins], 20);
}

TEST(ApplyStyle, Suppression) {
    // The div and p are opened directly on a converter holding the text "x", with one suppression
    // mode each for margins, paddings and colours.
    const Page p = styled("x<div style=\"margin-left: 5px; color: red\"><p style=\"margin-left: 2em; padding-right: 3px\">y</p></div>");
    cb::Converter c;
    c.page_text = {'x'};
    dom::WalkState s;
    s.flags = dom::walk_flag::Text;
    s.previous_char = 0;
    s.margin_suppression = dom::suppress::BodyDivP;
    s.padding_suppression = dom::suppress::Every;
    s.colour_suppression = dom::suppress::TextColours;
    // Both opens run on the same state, so the p's paragraph style is built on the div's, with the
    // suppression applied at each level.
    for (const std::uint32_t n : {p.element(kind::div), p.element(kind::p)})
        ASSERT_TRUE(dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, n, p.dom.nodes[n].kind(), false));
    const auto& para = c.text_styles[c.current_text_style];
    EXPECT_EQ(s8(para[ts::Margins + 6]), 0);        // div and p drop their own left margins
    EXPECT_EQ(para[ts::Paddings + 2], 0);           // every element drops its right padding
    EXPECT_EQ(u24(para, ts::Presence) & 0x01, 0u);  // no text colour
    EXPECT_EQ(u24(c.block_styles[c.current_block_style], bs::Presence) & 0x01, 0u);
}

TEST(ApplyStyle, LineHeights) {
    struct Case {
        std::string style;
        int points;
    } cases[] = {
        {"", 0},  // the default sheet's body line-height 1.0: normal
        {"line-height: 2", 20},       {"line-height: 150%", 15}, {"line-height: normal", 0},
        {"line-height: 1.2em", 12},   {"line-height: 20px", 15}, {"line-height: 300", 255},
        {"line-height: 2ex", 10},     {"line-height: 1", 0},     {"line-height: 1.0", 0},
        {"line-height: 1.5", 15},     {"line-height: 1.05", 11},
    };
    // The LineHeight byte of the paragraph style. Multipliers scale the 10-point size: 2 → 20 and
    // 1.05 → 10.5 → 11. A multiplier of 1 is stored as 0, the same as normal. 20px is 15 points.
    // 300 clamps at 255.
    for (const auto& c : cases) {
        const Page p = styled("<p style=\"" + c.style + "\">y</p>");
        const auto w = walk(p);
        ASSERT_TRUE(w.outcome) << c.style;
        EXPECT_EQ(w.paragraph(p.element(kind::p))[ts::LineHeight], c.points) << c.style;
    }
}

TEST(ApplyStyle, BorderWidths) {
    struct Case {
        std::string style;
        int points;
    } cases[] = {
        {"border-left: thin solid", 2},   {"border-left: medium solid", 4}, {"border-left: thick solid", 6},
        {"border-left: 8px solid", 6},    {"border-left: 27 solid", 20},    {"border-left: 1em solid", 10},
        {"border-left: 500px solid", 255},
    };
    // The same border goes on a paragraph and on a span, and both style records must hold the
    // width in byte 3 of their BorderWidths field. Unitless 27 converts like px, 20.25 → 20, and
    // 500px clamps at 255.
    for (const auto& c : cases) {
        const Page p = styled("<p style=\"" + c.style + "\">y</p><span style=\"" + c.style + "\">z</span>");
        const auto w = walk(p);
        ASSERT_TRUE(w.outcome) << c.style;
        EXPECT_EQ(w.paragraph(p.element(kind::p))[ts::BorderWidths + 3], c.points) << c.style;
        EXPECT_EQ(w.character(p.element(kind::span))[bs::BorderWidths + 3], c.points) << c.style;
    }
}

TEST(ApplyStyle, CharacterFlags) {
    struct Case {
        std::string html;
        std::uint32_t flags;
    } cases[] = {
        {"<i><span>x</span></i>", 0x04},
        {"<span style=\"font-style: oblique\">x</span>", 0x08},
        {"<abbr><span>x</span></abbr>", 0x100},
        {"<sub><span>x</span></sub>", 0x01},
        {"<sup><span>x</span></sup>", 0x02},
        {"<u><span>x</span></u>", 0x10},
        {"<span style=\"text-decoration: underline line-through\">x</span>", 0x50},
        {"<tt><span>x</span></tt>", 0x1000},
        {"<span style=\"font-family: serif, cursive, fantasy, sans-serif, Arial\">x</span>", 0xE000},
        {"<span style=\"font-weight: 800\">x</span>", 0x200},
        {"<span style=\"font-weight: 600\">x</span>", 0},
        {"<a href=x><span>x</span></a>", 0x410},  // underlined by the default sheet, and a link
        {"<a name=x><span>x</span></a>", 0},
    };
    // Each case reads the span's 16-bit character flags. Combined decorations add their bits:
    // underline 0x10 and line-through 0x40 give 0x50. Weight 600 sets no bold bit while 800 does.
    for (const auto& c : cases) {
        const Page p = styled(c.html);
        const auto w = walk(p);
        ASSERT_TRUE(w.outcome) << c.html;
        EXPECT_EQ(u16(w.character(p.element(kind::span)), bs::Flags), c.flags) << c.html;
    }
}

TEST(ApplyStyle, Preformatted) {
    const Page p = styled("<pre>a</pre>");
    const std::uint32_t pre = p.element(kind::pre);
    // Each pass opens pre on fresh state, then closes it with the page text ending in a line feed
    // and 0, 1 or 2 line feeds pending.
    for (const std::uint32_t pending : {0u, 1u, 2u}) {
        cb::Converter c;
        dom::WalkState s;
        ASSERT_TRUE(dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, pre, kind::pre, false));
        // The open raises pre_depth to one and sets the level to Block plus Preformatted. It also
        // sets bit 0x08 in the paragraph flags and keeps the monospace bit 0x1000 in the character
        // flags; the close lowers pre_depth back to zero.
        EXPECT_EQ(s.pre_depth, 1u);
        EXPECT_EQ(c.current_tag, dom::LevelFlag::Block | dom::LevelFlag::Preformatted);
        const auto& para = c.text_styles[c.current_text_style];
        EXPECT_EQ(u16(para, ts::Flags) & 0x08, 0x08u);
        EXPECT_EQ(u16(c.block_styles[c.current_block_style], bs::Flags) & 0x1000, 0x1000u);  // monospace kept
        c.page_text = {'a', '\n'};
        s.previous_char = 0x0A;
        s.pending_line_feeds = pending;
        ASSERT_TRUE(dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, pre, kind::pre, true));
        EXPECT_EQ(s.pre_depth, 0u);
        // The line feed held back is written when exactly one waits.
        EXPECT_EQ(c.page_text.size(), pending == 1 ? 3u : 2u) << pending;
    }
    // With bit 0x08 of the preformatted state clear, monospace inside preformatted text sets nothing.
    cb::Converter c;
    dom::WalkState s;
    // The state is set by hand as already inside one pre, with a pre_state whose 0x08 bit is
    // clear, before the tt is opened.
    s.pre_depth = 1;
    s.pre_state = 0x10;
    const Page tt = styled("<pre><tt>x</tt></pre>");
    ASSERT_TRUE(dom::apply_computed_style(s, c, *tt.engine, tt.styles, tt.dom.nodes, tt.element(kind::tt), kind::tt, false));
    EXPECT_EQ(u16(c.block_styles[c.current_block_style], bs::Flags) & 0x1000, 0u);
}

TEST(ApplyStyle, TextTransform) {
    const Page p = styled("<p style=\"text-transform: uppercase\"><span style=\"text-transform: lowercase\">x</span>"
                          "<b>y</b></p>");
    cb::Converter c;
    dom::WalkState s;
    // Opens or closes the nth element of kind k on the same converter and state, so each call sees
    // what the calls before it left.
    const auto call = [&](dom::ElementKind k, bool closing, int nth = 0) {
        return dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, p.element(k, nth), k, closing);
    };
    ASSERT_TRUE(call(kind::p, false));
    // Uppercase is recorded as 2 and lowercase as 3. Closing the span puts back the paragraph's 2,
    // which the b then inherits without a transform of its own.
    EXPECT_EQ(s.text_transform, 2u);
    EXPECT_EQ(c.current_tag, dom::LevelFlag::Block | dom::LevelFlag::Uppercase);
    ASSERT_TRUE(call(kind::span, false));
    EXPECT_EQ(s.text_transform, 3u);
    // The span is inline, so its level carries only the transform bit and no Block bit.
    EXPECT_EQ(c.current_tag, dom::bits(dom::LevelFlag::Lowercase));
    ASSERT_TRUE(call(kind::span, true));
    EXPECT_EQ(s.text_transform, 2u);
    ASSERT_TRUE(call(kind::b, false));  // inherits uppercase
    EXPECT_EQ(c.current_tag, dom::bits(dom::LevelFlag::Uppercase));
}

TEST(ApplyStyle, FirstLineIndentAppliesOnce) {
    const Page p = styled("<p style=\"text-indent: 2em\">a<b>b</b>c<i>d</i></p><p>e</p>");
    const auto w = walk(p);
    ASSERT_TRUE(w.outcome);
    EXPECT_EQ(w.unbalanced, "");
    EXPECT_TRUE(w.converter.style_stack.empty());
    // Only the paragraph's first line is indented: the inline b and i open after text has been
    // written, so their paragraph styles carry an indent of 0.
    const auto& first = w.paragraph(p.element(kind::p));
    EXPECT_EQ(first[ts::Indent], 20);
    EXPECT_EQ(w.paragraph(p.element(kind::b))[ts::Indent], 0);  // the inline element after the first text
    EXPECT_EQ(w.paragraph(p.element(kind::i))[ts::Indent], 0);
    // The runs: the indented paragraph style from 0, the same without indent from "b" on.
    const auto& runs = w.converter.text_runs;
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_EQ(w.converter.text_styles[runs[0].style][ts::Indent], 20);
    EXPECT_EQ(runs[1].start, 1u);
    EXPECT_EQ(w.converter.text_styles[runs[1].style][ts::Indent], 0);
    EXPECT_EQ(w.text(), "abcd\ne\n");
}

TEST(ApplyStyle, SharedRecords) {
    const Page p = styled("<p>a</p><p>b</p><p>c<em>d</em></p>");
    const auto w = walk(p);
    ASSERT_TRUE(w.outcome);
    // The default, body's, the first p's (no top margin before any text), the later p's.
    EXPECT_EQ(w.converter.text_styles.size(), 4u);
    EXPECT_EQ(w.opened.at(p.element(kind::p, 1)).text_style, w.opened.at(p.element(kind::p, 2)).text_style);
    // The default, the one of body and every p, em's.
    EXPECT_EQ(w.converter.block_styles.size(), 3u);
    // A p adds nothing to body's character style, so both point at the same record.
    EXPECT_EQ(w.opened.at(dom::HEAD_BODY).block_style, w.opened.at(p.element(kind::p, 2)).block_style);
}

TEST(ApplyStyle, ListItemsAndRules) {
    const Page p = styled("<ul><li>x<p>y</p></li><li style=\"list-style-position: inside\">z<p>w</p></li></ul><hr width=50% size=3>");
    walk_test::Walk w;
    // The list handlers keep the depth; the test walk has none, so it is set by hand.
    auto& s = w.state;
    s.list_depth = 1;
    cb::Converter& c = w.converter;
    c.charset = 106;
    const auto open_close = [&](dom::ElementKind k, int nth, bool closing) {
        return dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, p.element(k, nth), k, closing);
    };
    ASSERT_TRUE(open_close(kind::li, 0, false));  // outside by default
    // An li with the default outside marker sets bit 0x10 in the paragraph flags and bit 1 of
    // list_marker_flags. A p inside it then carries bit 0x800; the inside item sets neither.
    EXPECT_EQ(u16(c.text_styles[c.current_text_style], ts::Flags) & 0x10, 0x10u);
    EXPECT_EQ(s.list_marker_flags & 1, 1u);
    ASSERT_TRUE(open_close(kind::p, 0, false));
    EXPECT_EQ(u16(c.text_styles[c.current_text_style], ts::Flags) & 0x800, 0x800u);
    ASSERT_TRUE(open_close(kind::p, 0, true));
    ASSERT_TRUE(open_close(kind::li, 0, true));
    ASSERT_TRUE(open_close(kind::li, 1, false));  // inside: no marker outside
    EXPECT_EQ(s.list_marker_flags & 1, 0u);
    ASSERT_TRUE(open_close(kind::p, 1, false));
    EXPECT_EQ(u16(c.text_styles[c.current_text_style], ts::Flags) & 0x800, 0u);
    ASSERT_TRUE(open_close(kind::p, 1, true));
    ASSERT_TRUE(open_close(kind::li, 1, true));
    ASSERT_TRUE(open_close(kind::hr, 0, false));
    const auto& hr = c.text_styles[c.current_text_style];
    // Width and Height read the hr's width and size attributes directly: 50 (in percent, per the
    // 0x100 bit) and 3.
    EXPECT_EQ(u16(hr, ts::Flags), 0x400u | 0x100u | 0x01u);  // a rule, a width in percent, centred
    EXPECT_EQ(u16(hr, ts::Width), 50u);
    EXPECT_EQ(u16(hr, ts::Height), 3u);
}

// A table stream made by hand: a table whose first column spans two columns,
// a row, and formats for each with their alignment and colour.
struct TableFixture {
    // The converter and walk state a cell is opened against; build fills the table stream and the
    // row position before each open_cell call.
    cb::Converter c;
    dom::WalkState s;
    Page p = styled("<table><tr><td>x</td><td align=right>y</td></tr></table>");

    // Interns a cell format with the alignment in the high nibble, and a background only when a
    // red value is given. It returns the index that build stores into the stream.
    std::uint32_t format(std::uint8_t alignment, std::optional<std::uint8_t> red) {
        cb::CellFormat f{};
        f[cb::cell_format::Alignment] = static_cast<std::uint8_t>(alignment << 4);
        if (red) {
            f[cb::cell_format::Presence] = cb::presence::Background;
            f[cb::cell_format::Background] = *red;
        }
        return c.intern_cell_format(f);
    }
    // Writes v little-endian into four bytes of b starting at at.
    static void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void build(std::uint32_t table_format, std::uint32_t column_format, std::uint32_t row_format, std::uint32_t gap_cell) {
        auto& t = c.table_stream;
        // A 132-byte stream. The table format is at 8. The word at 60 points to the column record
        // at 76, which holds kNone, its format at 80 and a span of 2 at 86. The row record at 88
        // holds its format at 92 and the gap cell's offset at 104. The gap cell record at 112
        // holds column 1 and span 1.
        t.assign(76 + 12 + 24 + 20, 0);
        put32(t, 8, table_format);
        put32(t, 60, 76);  // the first column record
        put32(t, 76, cb::kNone);
        put32(t, 80, column_format);
        t[86] = 2;  // span 2
        put32(t, 88 + 4, row_format);
        put32(t, 88 + 16, gap_cell);
        t[112 + 10] = 1;  // the gap cell: column 1, span 1
        t[112 + 12] = 1;
        // The walk state is aimed at table record 0 and the row at offset 88.
        s.table_record = 0;
        s.current_row = 88;
    }
    dom::Result<void> open_cell(int nth) {
        return dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, p.element(kind::td, nth), kind::td, false);
    }
    // The low 24 bits of the current paragraph style's flags. Bits 0 to 2 hold the cell's
    // alignment.
    std::uint32_t flags() const { return u24(c.text_styles[c.current_text_style], ts::Flags); }
};

TEST(ApplyStyle, CellsTakeTheirColumnRowOrTableAlignment) {
    struct Case {
        std::uint8_t table, column, row;
        std::uint32_t gap_cell;
        std::uint32_t alignment_flag;
    } cases[] = {
        {0, 3, 2, cb::kNone, 1},  // column 0, covered by the first column: centred
        {0, 3, 2, 112, 2},        // after the gap cell (column 1, span 1): column 2, past the columns: the row's
        {4, 0, 0, 112, 4},        // the table's
        {0, 0, 0, cb::kNone, 0},
    };
    // Only the column format gets a background, 0x40. Bits 0x10100 must be set in every case.
    for (const auto& k : cases) {
        TableFixture f;
        f.build(f.format(k.table, std::nullopt), f.format(k.column, 0x40), f.format(k.row, std::nullopt), k.gap_cell);
        ASSERT_TRUE(f.open_cell(0));
        EXPECT_EQ(f.flags() & 0x7, k.alignment_flag) << int(k.column) << " " << k.gap_cell;
        EXPECT_EQ(f.flags() & 0x10100, 0x10100u);
        // A cell without a background of its own takes the first one recorded.
        EXPECT_EQ(f.s.cell[cb::cell_format::Background], k.gap_cell == cb::kNone ? 0x40 : 0) << k.gap_cell;
    }
    // A cell's own alignment stays.
    TableFixture own;
    own.build(own.format(0, std::nullopt), own.format(3, std::nullopt), own.format(0, std::nullopt), cb::kNone);
    // The second td carries align=right of its own. It keeps alignment 2 and writes 0x20 into its
    // cell format, even though its column asks for 3.
    ASSERT_TRUE(own.open_cell(1));
    EXPECT_EQ(own.flags() & 0x7, 2u);
    EXPECT_EQ(own.s.cell[cb::cell_format::Alignment], 0x20);
}

TEST(ApplyStyle, TablePartFailures) {
    TableFixture kind_mismatch;
    // The column slot points at format 7, replaced by a 40-byte all-zero entry, which the opening
    // cell rejects with status 0x80000000.
    kind_mismatch.build(kind_mismatch.format(0, std::nullopt), 7, 0, cb::kNone);
    kind_mismatch.c.cell_formats[7] = std::vector<std::uint8_t>(40, 0);
    const auto failed = kind_mismatch.open_cell(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().describe(), "status 0x80000000");

    TableFixture slot;
    slot.build(slot.format(0, std::nullopt), 0, 0, cb::kNone);
    // A dirty slot whose row offset lies past the 132-byte stream makes the open fail with
    // 0x8007000B.
    slot.c.slot_dirty = 4;
    slot.c.row_slot_offset = 1000;  // a row slot that cannot be written back
    const auto write = slot.open_cell(0);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().describe(), "status 0x8007000B");
}

TEST(ApplyStyle, Failures) {
    const Page p = styled("<p>x</p>");
    const std::uint32_t para = p.element(kind::p);
    {
        cb::Converter c;
        dom::WalkState s;
        // Style entries left default-constructed for every node make even an ordinary p fail with
        // the unhandled-slots message.
        std::vector<dom::NodeStyle> none(p.dom.nodes.size());
        const auto failed = dom::apply_computed_style(s, c, *p.engine, none, p.dom.nodes, para, kind::p, false);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().describe(),
                  "css style application: the element met a case of the converter's style slots that is not handled");
    }
    {
        cb::Converter c;
        dom::WalkState s;
        ASSERT_TRUE(dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, para, kind::p, false));
        // The p opened fine. Zeroing block_depth before its close makes the close fail with
        // 0x8501000F.
        c.block_depth = 0;
        const auto failed = dom::apply_computed_style(s, c, *p.engine, p.styles, p.dom.nodes, para, kind::p, true);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().describe(), "status 0x8501000F");
    }
    {
        // A font-family list whose items lie past the value stream.
        Page q = styled("<p>x</p>");
        // A copy of the initial record with one value turned into a two-item list whose start lies
        // past the value stream. It is stored and assigned to the p alone.
        auto record = q.engine->initial;
        record.kinds[57] = css::values::kind::List;
        css::values::put_u32(&record.payload[924], 2);
        css::values::put_u32(&record.payload[928], 0xFFFFFF00u);
        q.styles[q.element(kind::p)] = dom::NodeStyle{1, q.engine->style_store.store(record)};
        cb::Converter c;
        dom::WalkState s;
        const auto failed = dom::apply_computed_style(s, c, *q.engine, q.styles, q.dom.nodes, q.element(kind::p), kind::p, false);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().describe(), "css style application: the font-family list cannot be read");
    }
    // After a good li open, closing with pending block handle 400 fails with a status. Handle 3
    // instead fails with the unhandled-slots message.
    for (const auto& [handle, expected] : {std::pair{400u, "status 0x85010010"},
                                           std::pair{3u, "css style application: the element met a case of the converter's "
                                                         "style slots that is not handled"}}) {
        cb::Converter c;
        dom::WalkState s;
        const Page l = styled("<ul><li>x</li></ul>");
        const std::uint32_t li = l.element(kind::li);
        ASSERT_TRUE(dom::apply_computed_style(s, c, *l.engine, l.styles, l.dom.nodes, li, kind::li, false));
        s.pending_block.handle = handle;
        const auto failed = dom::apply_computed_style(s, c, *l.engine, l.styles, l.dom.nodes, li, kind::li, true);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().describe(), expected);
    }
}

// A block waiting for its paragraph style gets it when its element closes.
TEST(ApplyStyle, PendingBlockIsSettled) {
    const Page l = styled("<ul><li>x</li></ul>");
    const std::uint32_t li = l.element(kind::li);
    cb::Converter c;
    dom::WalkState s;
    ASSERT_TRUE(dom::apply_computed_style(s, c, *l.engine, l.styles, l.dom.nodes, li, kind::li, false));
    // Handle 0 with a left margin of 9 points is what the close must settle. Afterwards the handle
    // is kNone again, and block 0 points at a paragraph style carrying that 9.
    s.pending_block.handle = 0;
    s.pending_block.style[ts::Margins + 6] = 9;
    ASSERT_TRUE(dom::apply_computed_style(s, c, *l.engine, l.styles, l.dom.nodes, li, kind::li, true));
    EXPECT_EQ(s.pending_block.handle, cb::kNone);
    EXPECT_EQ(c.text_styles[c.blocks[0].text_style][ts::Margins + 6], 9);
}

}  // namespace
