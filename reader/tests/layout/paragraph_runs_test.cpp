// The text job of a paragraph slice built from hand-made elements: sections, glyph ranges, style
// breaks, vertical boxes, images and their carriers, line breaks, simulated bold; the unit counts
// and offset look-ups; and the glyph map of laid-out text.
#include "layout/paragraph_runs.h"

#include "layout/fonts.h"
#include "layout/variants.h"
#include "support/paragraph_element.h"
#include "text/fonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;
using layout::GlyphRange;
using layout::ParagraphJob;
using layout::ParagraphSlice;
using layout::EncodingClass;

using fixtures::light;
using fixtures::NORMAL;
using fixtures::Para;

props::TextStyle sized(std::uint8_t size) {
    props::TextStyle s;
    s.font_size = size;
    return s;
}

std::string section_text(const text::TextJob& job, std::size_t i) {
    const auto& r = job.sections.at(i).byte_range;
    return job.text.substr(r.start, r.end - r.start);
}

// The wrap settings come from the paragraph through Para::job; the direct layout_runs calls in
// these tests also pass a width of 300, the same value as the expected max width.
TEST(LayoutRuns, JobSettingsFromTheParagraph) {
    Para p;
    p.text("words");
    const ParagraphJob plain = p.job();
    // A plain paragraph takes its wrap width straight from the layout width; rows are unlimited
    // and elided text would end in an ellipsis.
    EXPECT_EQ(plain.job.wrap.max_width, 300.0f);
    EXPECT_EQ(plain.job.wrap.max_rows, UINT32_MAX);
    EXPECT_EQ(plain.job.wrap.overflow_character, U'\u2026');
    EXPECT_FALSE(plain.job.wrap.break_anywhere);
    EXPECT_TRUE(plain.job.break_on_newline);
    EXPECT_EQ(plain.job.halign, gfx::Align::Left);
    EXPECT_FALSE(plain.job.justify);
    EXPECT_FALSE(plain.overlay_job.has_value());

    // The fifth argument marks the element as preformatted, and that alone switches wrapping off
    // through NO_WRAP_WIDTH.
    const auto pre = layout::layout_runs(p.el, {}, p.whole(), true, true, light(), 300);
    EXPECT_EQ(pre.job.wrap.max_width, layout::NO_WRAP_WIDTH);

    // Each case maps the paragraph's alignment code to the job's align and justify. Code 3 gives
    // align 0 plus justify. halign stays Left in every case, so the job's align field carries the
    // alignment and the text job's halign does not.
    struct Case {
        std::uint8_t alignment, align;
        bool justify;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, false}, Case{3, 0, true}}) {
        p.style().alignment = c.alignment;
        const ParagraphJob j = p.job();
        EXPECT_EQ(j.align, c.align) << int(c.alignment);
        EXPECT_EQ(j.job.justify, c.justify) << int(c.alignment);
        EXPECT_EQ(j.job.halign, gfx::Align::Left) << int(c.alignment);
    }
    // The loop's last case left alignment at 3, which would justify. Adding an image turns justify
    // back off.
    p.image(10, 10);
    EXPECT_FALSE(p.job().job.justify) << "a paragraph with an inline image is never justified";

    // 9 points become a 12 px minimum row height, the same conversion as the 9-point metrics noted
    // before RaisedAndLoweredText.
    p.style().row_height = 9;
    EXPECT_EQ(p.job().min_row_height, 12.0f);
}

TEST(LayoutRuns, SectionsGlyphRangesAndStyleBreaks) {
    props::TextStyle bold;
    bold.bold = true;
    Para p;
    // The third argument of text() is the run's length in the document. Here "four" takes 8
    // document bytes for 4 text bytes.
    p.text("one ").text("two ").text("three", bold).line_break().text("four", bold, 8);
    // linked and link come through unchanged as the last two fields of that run's glyph range.
    std::get<page::TextRun>(p.el.runs[1]).linked = 1;
    std::get<page::TextRun>(p.el.runs[1]).link = 7;
    const ParagraphJob j = p.job();
    EXPECT_EQ(j.job.text, "one two three\nfour");
    // Five sections: one for each of the four text runs and one for the line break.
    ASSERT_EQ(j.job.sections.size(), 5u);
    EXPECT_EQ(section_text(j.job, 3), "\n");
    // Equal styles in a row make no break; the first run never does; a line break is no text run.
    EXPECT_EQ(j.style_breaks, (std::vector<std::uint64_t>{8}));
    // Each range pairs a text byte span with a document span. In the last one, text 14..18 maps to
    // document 14..22 because "four" was given 8 document bytes. The newline at text byte 13 has
    // no range.
    EXPECT_EQ(j.glyph_ranges, (std::vector<GlyphRange>{{0, 4, 0, 4, 0, 0, 0, 0},
                                                        {4, 8, 4, 8, 0, 0, 1, 7},
                                                        {8, 13, 8, 13, 0, 0, 0, 0},
                                                        {14, 18, 14, 22, 0, 0, 0, 0}}));
    EXPECT_EQ(j.boxes.size(), 4u) << "no box for a line break";
}

TEST(LayoutRuns, SliceBoundsCutTheRuns) {
    Para p;
    p.text("alpha beta").line_break().text("gamma delta").line_break().text("end");
    struct Case {
        const char* name;
        ParagraphSlice slice;
        bool first;
        std::string text;
        std::uint32_t first_doc;
    };
    // The slice fields used here are start run, start offset, end run and end offset. For example,
    // {0, 6, 2, 5} takes "beta" from byte 6 of run 0, the break (run 1), and the first 5 bytes of
    // run 2. The document starts of 6 and 17 follow from "alpha beta" taking 10 bytes and the
    // break taking 1. End run 5 is past the last run, so that slice runs to the end.
    const Case cases[] = {
        {"inside one run", {0, 6, 0, 8, 0, 0}, false, "be", 6},
        {"across runs", {0, 6, 2, 5, 0, 0}, false, "beta\ngamma", 6},
        {"ending just before a line break", {2, 6, 3, 0, 0, 0}, false, "delta", 17},
        {"a line break that ends the slice is left out", {2, 6, 4, 0, 0, 0}, false, "delta", 17},
        {"up to the end", {2, 6, 5, 0, 0, 0}, false, "delta\nend", 17},
        {"only a line break at its end: empty", {1, 0, 2, 0, 0, 0}, false, "", 0},
        {"the same as a first slice of a paragraph with text: one space", {1, 0, 2, 0, 0, 0}, true, " ", 0},
    };
    for (const auto& c : cases) {
        // Only the first-slice flag differs between the last two cases. It turns an otherwise
        // empty slice into one space.
        const auto j = layout::layout_runs(p.el, {}, c.slice, c.first, false, light(), 300);
        EXPECT_EQ(j.job.text, c.text) << c.name;
        // Empty text yields no glyph ranges, so the document start is checked only when a range
        // exists.
        if (!j.glyph_ranges.empty()) {
            EXPECT_EQ(j.glyph_ranges[0].doc_start, c.first_doc) << c.name;
        }
    }
}

TEST(LayoutRuns, LineBreaksTakeTheirOwnStyles) {
    props::TextStyle big = sized(20), small = sized(8);
    Para p;
    p.text("a").line_break(big).text("b").line_break(small).text("c");
    // This last break_styles entry belongs to the paragraph's own newline. The earlier entries
    // come from the styled line_break calls.
    p.el.break_styles.push_back(p.keep(sized(30)));  // the paragraph's own newline
    const ParagraphJob j = p.job();
    // Sections 1 and 3 are the two line breaks, between the one-letter runs.
    const auto size_of = [&](std::size_t i) { return j.job.sections.at(i).format.font_id.size; };
    EXPECT_EQ(size_of(1), layout::font_px(20, NORMAL));
    EXPECT_EQ(size_of(3), layout::font_px(8, NORMAL));
    // Starting after the first break, the second break still takes the second style.
    const auto later = layout::layout_runs(p.el, {}, {2, 0, 5, 0, 0, 0}, false, false, light(), 300);
    EXPECT_EQ(later.job.text, "b\nc");
    EXPECT_EQ(later.job.sections.at(1).format.font_id.size, layout::font_px(8, NORMAL));

    // Without an entry a break takes the previous run's format.
    Para q;
    // nullopt adds no style entry, so this break falls back to the 20-point format of "x".
    q.text("x", sized(20)).line_break(std::nullopt).text("y");
    const ParagraphJob k = q.job();
    EXPECT_EQ(k.job.sections.at(1).format.font_id.size, layout::font_px(20, NORMAL));

    // An empty first slice takes the last break style.
    Para e;
    e.line_break(sized(8)).text("z");
    e.el.break_styles.push_back(e.keep(sized(30)));
    // Slice {0, 0, 1, 0} covers only the break run. As a first slice it becomes one space, and
    // that space takes the 30-point style appended last.
    const auto empty = layout::layout_runs(e.el, {}, {0, 0, 1, 0, 0, 0}, true, false, light(), 300);
    ASSERT_EQ(empty.job.text, " ");
    EXPECT_EQ(empty.job.sections.at(0).format.font_id.size, layout::font_px(30, NORMAL));
}

TEST(LayoutRuns, FirstLineIndentGoesToTheFirstSectionOfTheFirstSlice) {
    // A 9-point indent becomes 12 px, and a negative one keeps its sign. It lands on section 0
    // even though that section is the image's carrier.
    for (const std::int8_t indent : {std::int8_t{9}, std::int8_t{-9}}) {
        Para p;
        p.style().first_line_indent = indent;
        p.image(4, 4).text("text");
        const ParagraphJob j = p.job();
        EXPECT_EQ(j.job.sections.at(0).leading_space, indent > 0 ? 12.0f : -12.0f);
        EXPECT_EQ(j.job.sections.at(1).leading_space, 0.0f);
        // With the first-slice flag off, no section gets the indent.
        const auto later = layout::layout_runs(p.el, {}, p.whole(), false, false, light(), 300);
        EXPECT_EQ(later.job.sections.at(0).leading_space, 0.0f);
    }
}

// Default metrics (no font registry): 12 points are 16 px, height 19 and ascent 16; 9 points are
// 12 px, height 15 and ascent 12.
TEST(LayoutRuns, RaisedAndLoweredText) {
    props::TextStyle sup = sized(12), sub = sized(12);
    sup.superscript = true;
    sub.subscript = true;
    Para p;
    p.text("base", sized(9)).text("sup", sup).line_break().text("sup", sup).text("sub", sub).line_break().text(
        "sub", sub);
    const ParagraphJob j = p.job();
    // The two line breaks have no box, so five text runs give five boxes.
    ASSERT_EQ(j.boxes.size(), 5u);
    using layout::SectionBox;
    // Plain text: ascent above, descent below.
    EXPECT_EQ(j.boxes[0], (SectionBox{{0, 4}, 12, 3, 0, 0}));
    // After a run of ascent 12: raised by 6.
    EXPECT_EQ(j.boxes[1], (SectionBox{{4, 7}, 22, 3, -6, 1}));
    // Line height 25 is the 12-point height 19 plus the raise of 6. In box 1 the first number, 22,
    // is the ascent 16 plus 6.
    EXPECT_EQ(j.job.sections[1].format.line_height, 25.0f);
    // At a line's start: raised by half of 6/5 of its own ascent (19 / 2).
    EXPECT_EQ(j.boxes[2], (SectionBox{{8, 11}, 25, 3, -9, 1}));
    // After the raised run: lowered by a third of its ascent, 16.
    EXPECT_EQ(j.boxes[3], (SectionBox{{11, 14}, 16, 8, 5, 1}));
    // 24 is the height 19 plus the lowering of 5. In box 3, 8 below is the descent 3 plus 5.
    EXPECT_EQ(j.job.sections[4].format.line_height, 24.0f);
    // At a line's start: a third of 6/5 of its own ascent (19 / 3).
    EXPECT_EQ(j.boxes[4], (SectionBox{{15, 18}, 16, 9, 6, 1}));
}

TEST(LayoutRuns, ImagesAndTheirFrames) {
    const props::Rgb green{0, 128, 0};
    // Each side is colour, width and style. All three sides are 3 points wide and differ only in
    // style: 1, 0x90 and 0.
    const props::BorderSide shown{green, 3, 1}, hidden{green, 3, 0x90}, unstyled{green, 3, 0};
    struct Case {
        const char* name;
        std::uint16_t w, h;
        std::array<props::BorderSide, 4> borders;
        float box_w, box_h;
        layout::EdgeWidths drawn;
    };
    // A 3-point frame side adds 4 px. For example, 30 + 4 + 4 = 38 and 20 + 4 + 4 = 28. When the
    // width is 0 a missing size falls back to 16 × 16, even though the height is 50.
    const Case cases[] = {
        {"no frame", 30, 20, {}, 30, 20, {}},
        {"a missing size is 16 × 16", 0, 50, {}, 16, 16, {}},
        {"a framed image", 30, 20, {shown, shown, shown, shown}, 38, 28, {4, 4, 4, 4}},
        {"0x90 takes room, is not drawn", 30, 20, {hidden, {}, {}, hidden}, 34, 24, {0, 0, 0, 0}},
        {"style 0 is drawn, takes no room", 30, 20, {unstyled, {}, {}, {}}, 30, 20, {4, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Para p;
        p.image(c.w, c.h, c.borders);
        const ParagraphJob j = p.job();
        ASSERT_EQ(j.images.size(), 1u) << c.name;
        const auto& img = j.images[0];
        EXPECT_EQ(img.box_width, c.box_w) << c.name;
        EXPECT_EQ(img.box_height, c.box_h) << c.name;
        EXPECT_EQ(img.border, c.drawn) << c.name;
        // A side with no colour draws in black. Every coloured side here is green.
        EXPECT_EQ(img.border_colours[0], c.borders[0].colour ? Color32::from_rgb(0, 128, 0) : Color32::BLACK)
            << c.name;
        EXPECT_EQ(img.carrier_offset, 0u);
        // The image is carried in the text by one U+2003 character. The carrier's font size and
        // line height make that character span the image box.
        EXPECT_EQ(j.job.text, "\u2003");
        const auto& f = j.job.sections.at(0).format;
        EXPECT_EQ(f.font_id.size, c.box_w) << c.name << ": one em per point";
        EXPECT_EQ(f.line_height, c.box_h) << c.name;
        EXPECT_EQ(f.color, Color32::TRANSPARENT);
        EXPECT_EQ(j.boxes.at(0).above, c.box_h) << c.name;
    }
}

TEST(LayoutRuns, ImageBorderColoursAndRaise) {
    Para p;
    // A 2-point side with no colour of its own. Its colour comes from the image run set below.
    props::BorderSide plain{std::nullopt, 2, 1};
    p.image(5, 5, {plain, plain, plain, plain});
    std::get<page::ImageRun>(p.el.runs[0]).colour = props::Rgb{1, 2, 3};
    p.text("after", sized(9)).image(5, 5).line_break().image(5, 5);
    const ParagraphJob j = p.job();
    ASSERT_EQ(j.images.size(), 3u);
    EXPECT_EQ(j.images[0].border_colours[2], Color32::from_rgb(1, 2, 3)) << "the image's own colour";
    // The raise of 3 is the descent of the 9-point text (height 15 minus ascent 12).
    EXPECT_EQ(j.images[0].raise, 3.0f) << "room below the next text run on the line";
    EXPECT_EQ(j.images[1].raise, 3.0f) << "room below the text run before it";
    EXPECT_EQ(j.images[2].raise, 0.0f) << "no text on its line";
    // The carrier line is the image's 5, the two 2-wide frame sides and the raise of 3.
    EXPECT_EQ(j.job.sections.at(0).format.line_height, 5.0f + 2 + 2 + 3);

    layout::PageStyle dark = light();
    dark.dark = true;
    dark.colours[layout::COLOUR_TEXT] = Color32::from_rgb(0xe8, 0xe6, 0xe1);
    // Under a dark page style the border takes the page's text colour in place of the image's
    // colour.
    EXPECT_EQ(p.job(dark).images[0].border_colours[2], dark.text_colour()) << "document colours ignored";

    // With a space carrier of a quarter em, the font size is the box width divided by carrier_em:
    // (5 + 2 + 2) / 0.25 = 36.
    layout::PageStyle space = light();
    space.carrier = U' ';
    space.carrier_em = 0.25f;
    const ParagraphJob s = p.job(space);
    EXPECT_EQ(s.job.text.substr(0, 1), " ");
    EXPECT_EQ(s.job.sections.at(0).format.font_id.size, 9.0f / 0.25f);
}

TEST(LayoutRuns, ColoursAndBackgrounds) {
    const props::Rgb red{200, 0, 0}, yellow{250, 250, 0}, blue{0, 0, 200};
    props::TextStyle on_yellow, on_blue;
    on_yellow.colours.background = yellow;
    on_blue.colours.background = blue;
    Para p;
    p.style().colours.text = red;
    p.style().colours.background = yellow;
    p.text("a", on_yellow).text("b", on_blue).text("c");
    layout::PageStyle v = light();
    // ClearType on makes each run's family a variant name that encodes its colours and size.
    v.layout_key.cleartype_on = true;
    const ParagraphJob j = p.job(v);
    const auto& s = j.job.sections;
    EXPECT_EQ(s.at(0).format.color, Color32::from_rgb(200, 0, 0)) << "the paragraph's colour is inherited";
    // Run "a" asks for the same yellow as the paragraph and still comes out transparent.
    EXPECT_EQ(s.at(0).format.background, Color32::TRANSPARENT) << "the paragraph's own background is no run's";
    EXPECT_EQ(s.at(1).format.background, Color32::from_rgb(0, 0, 200));
    // The paragraph's background reaches the variant names of the runs without one.
    EXPECT_EQ(s.at(2).format.font_id.family.name_view(), "quorvin-sans#ct#c80000#fafa00#16");

    // A block's background when the paragraph has none, the innermost first.
    std::deque<props::BlockStyle> blocks(2);
    blocks[0].colours.background = blue;
    blocks[1].colours.background = props::Rgb{255, 255, 255};  // the page's: passed over
    Para q;
    q.text("x");
    const std::vector<page::BlockRange> ranges = {{0, 1, page::BlockStyleRef(blocks[0])},
                                                  {0, 1, page::BlockStyleRef(blocks[1])}};
    const auto k = layout::layout_runs(q.el, ranges, q.whole(), true, false, v, 300);
    // x has no text colour, so black 000000 is used. Its background, 0000c8, is block 0's blue.
    EXPECT_EQ(k.job.sections.at(0).format.font_id.family.name_view(), "quorvin-sans#ct#000000#0000c8#16");
}

TEST(LayoutRuns, SimulatedBoldOverlay) {
    props::TextStyle bold, bold_italic;
    bold.bold = true;
    bold_italic.bold = bold_italic.italic_b = true;
    bold.underline = true;
    Para p;
    p.text("plain ").text("bold", bold).text(" tilted", bold_italic);
    layout::PageStyle v = light();
    // Marking the bold, non-italic sans face as not found makes its runs simulated bold.
    v.layout_key.found[layout::face_index(layout::SLOT_SANS, true, false)] = false;
    const ParagraphJob j = p.job(v);
    ASSERT_TRUE(j.overlay_job.has_value());
    const text::TextJob& o = *j.overlay_job;
    // The overlay repeats the whole text with the same fonts. Only sections that need a second
    // pass are coloured; the rest are transparent.
    EXPECT_EQ(o.text, j.job.text);
    ASSERT_EQ(o.sections.size(), 3u);
    EXPECT_EQ(o.sections[0].format.color, Color32::TRANSPARENT);
    EXPECT_EQ(o.sections[1].format.color, Color32::BLACK) << "the bold face is missing: drawn twice";
    EXPECT_EQ(o.sections[1].format.underline, gfx::Stroke{}) << "decorations only once";
    EXPECT_EQ(o.sections[2].format.color, Color32::TRANSPARENT) << "the bold italic face exists";
    EXPECT_EQ(o.sections[1].format.font_id, j.job.sections[1].format.font_id);
    // Under the default page style the bold face counts as found, so there is no overlay.
    EXPECT_FALSE(p.job().overlay_job.has_value());
}

TEST(LayoutRuns, UndeterminedEncodingIsDecidedPerRun) {
    layout::PageStyle v = light();
    v.charset_kind = {EncodingClass::UNDETERMINED, 0};
    Para p;
    // The per-run document lengths decide the mode. 10 equals count_chars in UTF16 mode for
    // "hello". 5 and 6 equal the UTF-8 byte counts. 7 fits neither and falls to SINGLE_BYTE.
    p.text("hello", {}, 10).text("hello", {}, 5).text("h\xc3\xa9llo", {}, 6).text("h\xc3\xa9llo", {}, 7);
    const ParagraphJob j = p.job(v);
    ASSERT_EQ(j.glyph_ranges.size(), 4u);
    EXPECT_EQ(j.glyph_ranges[0].mode, EncodingClass::UTF16);
    EXPECT_EQ(j.glyph_ranges[1].mode, EncodingClass::UTF8);
    EXPECT_EQ(j.glyph_ranges[2].mode, EncodingClass::UTF8);
    EXPECT_EQ(j.glyph_ranges[3].mode, EncodingClass::SINGLE_BYTE);
}

// A multi-byte document: characters whose stored length differs from their re-encoding are listed
// and measured on their own.
TEST(LayoutRuns, ByteExceptionsSplitTheGlyphRanges) {
    layout::PageStyle v = light();
    v.charset_kind = {EncodingClass::MULTI_BYTE, 2};  // EUC-KR
    Para p;
    // "a", "&" stored in two bytes, "b", one Hangul syllable (two bytes): 6 document bytes.
    p.text("a&b\xea\xb0\x80", {}, 6);
    // The exception marks character 1, "&", as taking 2 document bytes.
    p.el.byte_exceptions = {{1, 2}};
    ParagraphJob j = p.job(v);
    // The exception gets its own range, text 1..2 against document 1..3, with a different mode.
    // The rest shifts by one: text 2..6 (4 bytes) maps to document 3..6 (3 bytes).
    EXPECT_EQ(j.glyph_ranges, (std::vector<GlyphRange>{{0, 1, 0, 1, 3, 2, 0, 0},
                                                        {1, 2, 1, 3, 4, 2, 0, 0},
                                                        {2, 6, 3, 6, 3, 2, 0, 0}}));
    const std::array<std::uint32_t, 4> offsets = {0, 1, 3, 4};
    // Character 3, the syllable, lands at document 4: 1 for "a", 2 for "&" and 1 for "b".
    for (std::uint64_t c = 0; c < 4; ++c) EXPECT_EQ(layout::locate_offset(j.job.text, j.glyph_ranges, c), offsets[c]) << c;
    // A slice that starts after the exception walks it without a range of its own.
    const auto later = layout::layout_runs(p.el, {}, {0, 2, 1, 0, 0, 0}, false, false, v, 300);
    EXPECT_EQ(later.glyph_ranges, (std::vector<GlyphRange>{{0, 4, 3, 6, 3, 2, 0, 0}}));
}

// UTF16 counts bytes at two per 16-bit unit. "a" is 2 and U+1F600, a surrogate pair, is 4, making
// 6. The mixed string gives 2 + 2 + 2 + 4 = 10. FIXED_WIDTH multiplies its four characters by the
// parameter: 4 × 3 = 12.
TEST(CountChars, UnitsPerMode) {
    const std::string mixed = "a\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80";  // a, é, 一, U+1F600
    struct Case {
        std::uint8_t mode, param;
        std::string text;
        std::uint32_t want;
    };
    const Case cases[] = {
        {EncodingClass::UTF8, 0, mixed, 10},
        {EncodingClass::SINGLE_BYTE, 0, mixed, 4},
        {EncodingClass::UTF16, 0, "a\xf0\x9f\x98\x80", 6},
        {EncodingClass::UTF16, 0, mixed, 10},
        {EncodingClass::MULTI_BYTE, 0, "a\xe4\xb8\x80\xef\xbd\xb1", 4},  // Shift_JIS: 1, 2, half-width kana 1
        {EncodingClass::MULTI_BYTE, 4, "\xe4\xb8\xad\xf0\x9f\x98\x80", 3},  // Big5: 2, and 1 without a code
        {EncodingClass::FIXED_WIDTH, 3, mixed, 12},
        {EncodingClass::UTF8, 0, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout::count_chars(c.mode, c.param, c.text), c.want) << int(c.mode) << " " << c.text;
    // 20,000,000 × 255 is 5.1 billion, more than 32 bits can hold, so the count stops at
    // 0xFFFFFFFF.
    EXPECT_EQ(layout::count_chars(EncodingClass::FIXED_WIDTH, 255, std::string(20000000, 'x')), 0xFFFFFFFFu);
}

TEST(LocateOffset, MapsCharactersThroughTheRanges) {
    // "ab" at offsets 10.., a carrier, "€x" in UTF-16 at 40.., a range cut short by the next.
    const std::string text = "ab\u2003\u20acx";
    // The carrier and "€" take text bytes 2..5 and 5..8. The carrier lies in no range.
    const std::vector<GlyphRange> ranges = {{0, 2, 10, 12, 0, 0, 0, 0}, {5, 9, 40, 44, 2, 0, 0, 0}};
    struct Case {
        std::uint64_t index;
        std::optional<std::uint32_t> want;
    };
    // Index 2, the carrier, falls to the next range's start, 40. "€" takes two UTF-16 bytes, so
    // "x" is at 42. Indexes past the last character stop at the last document end, 44.
    for (const Case c : {Case{0, 10}, Case{1, 11}, Case{2, 40}, Case{3, 40}, Case{4, 42}, Case{5, 44}, Case{99, 44}})
        EXPECT_EQ(layout::locate_offset(text, ranges, c.index), c.want) << c.index;
    // With no ranges there is nothing to map, so the result is empty.
    EXPECT_EQ(layout::locate_offset(text, {}, 0), std::nullopt);
    // A range that ends before its document text does is still bounded by its end.
    const std::vector<GlyphRange> short_end = {{0, 9, 5, 7, 0, 0, 0, 0}};
    // Index 5 would run past document offset 7, but the answer stops at the range's document end.
    EXPECT_EQ(layout::locate_offset(text, short_end, 5), 7u);
}

// [SECTION] Glyph map

TEST(RunGlyphRanges, EveryCharacterOfEveryScriptIsMatched) {
    const auto ctx = text::TextContext::headless();
    const char* const texts[] = {
        "Latin text, with punctuation.",
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",                // Hebrew
        "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",  // Arabic
        "e\xcc\x81 a\xcc\x8a\xcc\x81 n\xcc\x83",                                           // combining marks
        "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85\xad",        // CJK
        "col\tumn\ttab",
        "line one\nline two\n\nafter an empty row",
    };
    for (const char* t : texts) {
        // A wrap width of 60 forces several rows for most of these texts.
        text::TextJob job = text::TextJob::simple(t, {16, text::FontFamily::proportional()}, Color32::BLACK, 60);
        const auto g = ctx.fonts->layout(job);
        const auto map = layout::run_glyph_ranges(*g);
        ASSERT_EQ(map.size(), g->rows.size()) << t;
        // next is the byte offset of the next expected character. Each glyph must point at it.
        std::uint64_t next = 0;
        const std::string s = t;
        for (std::size_t r = 0; r < map.size(); ++r) {
            ASSERT_EQ(map[r].glyphs.size(), g->rows[r].glyphs.size());
            for (const auto& m : map[r].glyphs) {
                EXPECT_TRUE(m.matched) << t << " row " << r;
                EXPECT_EQ(m.offset, next) << t << " row " << r;
                next = m.offset + 1;
                while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
            }
            // A row that ends with a newline has no glyph for it. The map's end points at the
            // '\n', which is stepped over.
            if (g->rows[r].ends_with_newline) {
                EXPECT_EQ(s.at(map[r].end), '\n') << t << " row " << r;
                next = map[r].end + 1;
            }
        }
        // Reaching the end of the string means no byte was left without a glyph.
        EXPECT_EQ(next, s.size()) << t;
    }
}

TEST(RunGlyphRanges, TheEllipsisOfAnElidedBlockIsUnmatched) {
    const auto ctx = text::TextContext::headless();
    text::TextJob job = text::TextJob::simple("a long text that does not fit", {16, text::FontFamily::proportional()},
                                              Color32::BLACK, 80);
    // One row at width 80 cannot hold the text, so layout elides it and adds an ellipsis glyph.
    job.wrap.max_rows = 1;
    const auto g = ctx.fonts->layout(job);
    ASSERT_TRUE(g->elided);
    const auto map = layout::run_glyph_ranges(*g);
    ASSERT_EQ(map.size(), 1u);
    const auto& glyphs = map[0].glyphs;
    ASSERT_GE(glyphs.size(), 2u);
    EXPECT_EQ(g->rows[0].glyphs.back().chr, U'\u2026');
    EXPECT_FALSE(glyphs.back().matched);
    // All earlier glyphs are single ASCII characters. So the glyph count before the ellipsis is
    // also the byte offset of the first character left out.
    EXPECT_EQ(glyphs.back().offset, glyphs.size() - 1) << "points at the first character left out";
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) EXPECT_TRUE(glyphs[i].matched);
}

// [SECTION] Carriers laid out

// The page view measures the carrier in the sans family at 100 points.
layout::PageStyle measured_carrier(const text::TextContext& ctx) {
    layout::PageStyle v = light();
    const text::FontId font{100, text::FontFamily::named("quorvin-sans")};
    // The advance of U+2003 at 100 px, divided by 100, gives the carrier's advance per unit of
    // font size.
    v.carrier_em = ctx.fonts->glyph_advance(font, U'\u2003') / 100;
    return v;
}

TEST(LayoutRuns, TheCarriersAdvanceIsTheBoxWidth) {
    const auto ctx = text::TextContext::headless();
    const layout::PageStyle v = measured_carrier(ctx);
    Para p;
    p.text("before ").image(120, 40, {props::BorderSide{std::nullopt, 3, 1}, {}, {}, props::BorderSide{std::nullopt, 3, 1}})
        .text(" after");
    // A width of 1000 keeps everything on row 0, so only map[0] is searched for the carrier.
    const ParagraphJob j = p.job(v, 1000);
    const auto g = ctx.fonts->layout(j.job);
    const auto& img = j.images.at(0);
    const auto map = layout::run_glyph_ranges(*g);
    bool found = false;
    for (std::size_t i = 0; i < map[0].glyphs.size(); ++i) {
        if (map[0].glyphs[i].offset != img.carrier_offset) continue;
        found = true;
        // The carrier's font size was derived from carrier_em, so its advance must equal the image
        // box within 0.02 px.
        EXPECT_NEAR(g->rows[0].glyphs[i].advance_width, img.box_width, 0.02f);
    }
    EXPECT_TRUE(found);
    // The row must be tall enough for the image box lifted by its raise.
    EXPECT_GE(g->rows[0].size.y, img.box_height + img.raise);
}

// A 65535-pixel image makes a carrier of tens of thousands of points: measured, never rasterised.
TEST(LayoutRuns, HugeCarriersLeaveTheAtlasAlone) {
    const auto ctx = text::TextContext::headless();
    const layout::PageStyle v = measured_carrier(ctx);
    Para p;
    // Eight images, each followed by a break, give nine rows; the last one is empty after the
    // final break.
    for (int i = 0; i < 8; ++i) p.image(65535, 65535).line_break();
    const ParagraphJob j = p.job(v, 1000);
    // If the fill ratio and generation of the atlas are unchanged after layout, no glyph was
    // rasterised into it.
    const float fill = ctx.fonts->atlas_fill_ratio();
    const auto generation = ctx.fonts->atlas_generation();
    const auto g = ctx.fonts->layout(j.job);
    EXPECT_EQ(ctx.fonts->atlas_fill_ratio(), fill);
    EXPECT_EQ(ctx.fonts->atlas_generation(), generation);
    ASSERT_EQ(g->rows.size(), 9u);
    EXPECT_NEAR(g->rows[0].glyphs.at(0).advance_width, 65535.0f, 65535.0f * 1e-4f);
}

TEST(StyleFont, TheFirstRunsStyleWithoutUnderlines) {
    props::TextStyle underlined = sized(20);
    underlined.underline = underlined.link_underline = true;
    underlined.bold = true;
    Para p;
    // The image comes first, so the style is taken from the first text run, x. Its 20-point bold
    // carries over; its underlines are dropped.
    p.image(3, 3).text("x", underlined).text("y");
    p.style().colours.text = props::Rgb{1, 2, 3};
    const text::TextFormat f = layout::style_font(p.el, light());
    EXPECT_EQ(f.font_id.size, layout::font_px(20, NORMAL));
    EXPECT_EQ(f.font_id.family.name_view(), "quorvin-sans-bold");
    EXPECT_EQ(f.underline, gfx::Stroke{});
    EXPECT_EQ(f.color, Color32::from_rgb(1, 2, 3));
    // A paragraph with no runs gets the plain sans family.
    EXPECT_EQ(layout::style_font(Para().el, light()).font_id.family.name_view(), "quorvin-sans");
}

}  // namespace
