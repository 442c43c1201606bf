// Layout rules of the text engine, as tables of cases: wrapping, leading space, justification,
// alignment, row limits, row heights and baselines, one glyph per character, cursor lookup.
#include "text/fonts.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace text;
using text_test::glyph_text;
using text_test::rows_text;

namespace {

// Every test that calls fonts() shares this one function-local static, built from the builtin
// definitions at 1.0 pixels per point. GeometrySnapsToDevicePixels builds its own Fonts to test
// other densities.
std::shared_ptr<Fonts> fonts() {
    static auto f = std::make_shared<Fonts>(FontDefinitions::builtin(), 1.0f);
    return f;
}

// Same size and family as format() and width_of() use by default, so widths measured with
// width_of() match jobs laid out with kFont.
const FontId kFont{14, FontFamily::proportional()};

// Colour is set to black explicitly; every other field keeps its TextFormat default, which is what
// later tests change one field at a time.
TextFormat format(float size = 14) {
    TextFormat f;
    f.font_id = {size, FontFamily::proportional()};
    f.color = gfx::Color32::BLACK;
    return f;
}

// Right edge of the text laid out on one row.
float width_of(const std::string& s, float size = 14) {
    // An infinite width keeps everything on row 0, so the row's last glyph ends the text. s must
    // not be empty, since back() is read on the glyph list. Adding row.pos.x turns the
    // row-relative glyph edge into a galley coordinate.
    auto g = fonts()->layout(TextJob::simple(s, {size, FontFamily::proportional()}, gfx::Color32::BLACK, INFINITY));
    const auto& row = g->rows.at(0);
    return row.pos.x + row.glyphs.back().max_x();
}

// Glyph x is relative to its row, so the row's x is added. Using at() makes a wrong row or glyph
// index throw and fail the test instead of reading out of range.
float abs_x(const Galley& g, std::size_t row, std::size_t glyph) { return g.rows.at(row).pos.x + g.rows.at(row).glyphs.at(glyph).pos.x; }

// Right edge of the last glyph that is not a space, in galley coordinates.
float ink_right(const Row& row) {
    // Walks backwards with the unsigned `k-- > 0` idiom, which visits k = size-1 down to 0 without
    // wrapping. A row that is empty or all spaces reports its own left edge.
    for (std::size_t k = row.glyphs.size(); k-- > 0;)
        if (row.glyphs[k].chr != U' ') return row.pos.x + row.glyphs[k].max_x();
    return row.pos.x;
}

}  // namespace

// Each case lays out text at a width and compares the rows, joined by rows_text, with '|' between
// rows. Widths are lambdas so they can be measured with width_of when the case runs. The rounding
// cases fix the tolerance: at 0.3 short of "aaa aaa", rounding lets the pair still fit on one row;
// at 0.6 short it does not.
TEST(TextLayout, WrapsAtWordsCutsLongWordsAndHonoursTheHalfPoint) {
    struct Case {
        const char* name;
        std::string text;
        std::function<float()> width;
        bool round_output, break_anywhere;
        std::string rows;
    };
    // In the expected strings, spaces and ideographic spaces hang at the end of the row they
    // follow. A word wider than the row is cut after the last glyph that fits, and a zero width
    // still puts one glyph on each row.
    const std::vector<Case> cases = {
        {"fits exactly", "aaa bbb ccc", [] { return width_of("aaa bbb"); }, false, false, "aaa bbb |ccc"},
        {"0.3 short without rounding", "aaa aaa aaa", [] { return width_of("aaa aaa") - 0.3f; }, false, false, "aaa |aaa |aaa"},
        {"0.3 short, rounding adds 0.5", "aaa aaa aaa", [] { return width_of("aaa aaa") - 0.3f; }, true, false, "aaa aaa |aaa"},
        {"0.6 short even with rounding", "aaa aaa aaa", [] { return width_of("aaa aaa") - 0.6f; }, true, false, "aaa |aaa |aaa"},
        {"spaces stay on the earlier row", "aaa    aaa", [] { return width_of("aaa") + 0.1f; }, false, false, "aaa    |aaa"},
        {"ideographic spaces too", "aaa\u3000\u3000aaa", [] { return width_of("aaa") + 0.1f; }, false, false,
         "aaa\u3000\u3000|aaa"},
        {"a row breaks after an ideographic space", "ab\u3000cd ef", [] { return width_of("ab\u3000cd e") + 0.1f; },
         false, false, "ab\u3000cd |ef"},
        {"long word cut after the last glyph that fits", "abcdefghij", [] { return width_of("abcd") + 0.1f; }, false, false,
         "abcd|efgh|ij"},
        {"at least one glyph per row", "ab", [] { return 0.0f; }, false, false, "a|b"},
        {"break anywhere cuts inside the word", "aaa bbbb", [] { return width_of("aaa b") + 0.1f; }, false, true, "aaa b|bbb"},
        {"ideographs break before and after", "日本語テキスト", [] { return width_of("日本語") + 0.1f; }, false, false,
         "日本語|テキス|ト"},
        {"newline ends a row", "ab\ncd", [] { return INFINITY; }, false, false, "ab\n|cd"},
        {"trailing newline leaves an empty row", "ab\n", [] { return INFINITY; }, false, false, "ab\n|"},
        {"combining mark stays with its base", "aaaé", [] { return width_of("aaa") + 0.1f; }, false, false, "aaa|é"},
        {"no width, no wrapping", "aaa bbb ccc ddd", [] { return INFINITY; }, true, false, "aaa bbb ccc ddd"},
    };
    // No case sets a row limit, so elided must stay false for every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob job = TextJob::simple(c.text, kFont, gfx::Color32::BLACK, c.width());
        job.round_output_size = c.round_output;
        job.wrap.break_anywhere = c.break_anywhere;
        auto g = fonts()->layout(job);
        EXPECT_EQ(rows_text(*g), c.rows);
        EXPECT_FALSE(g->elided);
    }
}

// Each case appends its chunks as sections, each with its own leading space, and checks where the
// first glyph of one row lands. Only a section that begins a paragraph moves its row's start. The
// final check shows that a section inside a row moves its first glyph by its leading space. A
// section that starts a wrapped row drops its space instead.
TEST(TextLayout, LeadingSpaceIndentsParagraphStartsOnly) {
    struct Chunk {
        std::string text;
        float leading;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        float width;
        std::size_t row;
        float expected_x;  // galley x of the row's first glyph
    };
    // Includes the trailing space. With a width of w_aaa + 10 there is less room than the 30-point
    // leading space after "aaa ", so "bbb" wraps to row 1.
    const float w_aaa = width_of("aaa ");
    const std::vector<Case> cases = {
        {"positive first-row indent", {{"aaa bbb", 20}}, INFINITY, 0, 20},
        {"negative hanging indent", {{"aaa bbb", -20}}, INFINITY, 0, -20},
        {"second section's space inside a row", {{"aaa ", 0}, {"bbb", 30}}, INFINITY, 0, 0},
        {"wrapped row starts at 0 even with a hanging indent", {{"aaa bbb ccc", -20}}, width_of("aaa bbb") - 20 + 0.1f, 1, 0},
        {"section starting a wrapped row drops its space", {{"aaa ", 0}, {"bbb", 30}}, w_aaa + 10, 1, 0},
        {"section after a newline keeps its space", {{"aaa\n", 0}, {"bbb", 15}}, INFINITY, 1, 15},
        {"negative space after a newline kept too", {{"aaa\n", 0}, {"bbb", -15}}, INFINITY, 1, -15},
    };
    // In the hanging-indent case, row 0 starts at -20, so "aaa bbb" ends 0.1 inside the width and
    // "ccc" wraps. Row 1 then starts at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob job;
        for (const auto& p : c.chunks) job.append(p.text, p.leading, format());
        job.wrap.max_width = c.width;
        // Rounding is off so that the x values can be compared exactly with EXPECT_FLOAT_EQ.
        job.round_output_size = false;
        auto g = fonts()->layout(job);
        // Checks that the row exists before abs_x indexes it, and prints the rows if it does not.
        ASSERT_GT(g->rows.size(), c.row) << rows_text(*g);
        EXPECT_FLOAT_EQ(abs_x(*g, c.row, 0), c.expected_x) << rows_text(*g);
        // The block's left edge starts at or before 0, and a negative indent pushes it further
        // left.
        EXPECT_LE(g->rect.min.x, std::min(0.0f, c.expected_x));
    }
    // The second section's space inside a row moves its first glyph.
    TextJob job;
    job.append("aaa ", 0, format());
    job.append("bbb", 30, format());
    auto g = fonts()->layout(job);
    // Glyph 4 is the first 'b', after the four glyphs of "aaa ". It sits at the end of "aaa " plus
    // the section's 30-point leading space.
    EXPECT_NEAR(abs_x(*g, 0, 4), w_aaa + 30, 1e-3);
}

// Lays each text out twice, plain and justified, with the same breaks. A row is stretched only if
// it does not end a paragraph and has a space between its first and last glyph. Its last non-space
// glyph must then reach the width exactly. Every other row must end where the plain layout ends
// it.
TEST(TextLayout, JustifySpreadsInnerRowsOnly) {
    struct Case {
        const char* name;
        std::string text;
        float width;
    };
    const std::vector<Case> cases = {
        {"plain paragraph", "aaa bb c dddd ee fff gg hhhhh ii j kkk", 90},
        {"rows ending in a newline stay", "aaa bb c\ndddd ee fff gg hhhhh ii j kkk", 90},
        {"no spaces: cut rows stay", "abcdefghijklmnopqrstuvwxyz", 60},
        {"two paragraphs", "aaa bb c dddd ee\nfff gg hhhhh ii j kkk", 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob plain = TextJob::simple(c.text, kFont, gfx::Color32::BLACK, c.width);
        // The copy differs from plain only in justify, so any change in the layout comes from
        // justification.
        TextJob just = plain;
        just.justify = true;
        auto a = fonts()->layout(plain);
        auto b = fonts()->layout(just);
        // Justification must not move row breaks, so rows are compared index by index below.
        ASSERT_EQ(rows_text(*a), rows_text(*b));
        // At least three rows guarantees an inner row that is not a paragraph's last.
        ASSERT_GT(a->rows.size(), 2u);
        for (std::size_t r = 0; r < b->rows.size(); ++r) {
            const Row& row = b->rows[r];
            // The galley's last row and any row ending in a newline count as paragraph ends.
            bool paragraph_end = row.ends_with_newline || r + 1 == b->rows.size();
            std::size_t spaces = 0;
            // k runs from 1 to size-2, so a space in the first or last slot is not counted. A
            // wrapped row's trailing space therefore gives it no gap to stretch.
            for (std::size_t k = 1; k + 1 < row.glyphs.size(); ++k) spaces += row.glyphs[k].chr == U' ';
            bool stretched = !paragraph_end && spaces > 0;
            if (stretched) {
                // ink_right skips trailing spaces, so the row's visible text is what lines up with
                // the width.
                EXPECT_NEAR(ink_right(row), c.width, 1e-3) << "row " << r;
            } else {
                EXPECT_FLOAT_EQ(ink_right(row), ink_right(a->rows[r])) << "row " << r;
            }
            // Glyphs still tile: each starts where the previous one ends.
            for (std::size_t k = 1; k < row.glyphs.size(); ++k)
                EXPECT_NEAR(row.glyphs[k].pos.x, row.glyphs[k - 1].max_x(), 1e-3);
        }
    }
}

// With a width, the row is placed inside it. For example, centring at 200 puts it at round((200 -
// w) / 2). Without a width, the origin is the anchor: a centred row starts at round(-w/2) and a
// right-aligned row at round(-w).
TEST(TextLayout, HorizontalAlignmentWithAndWithoutWidth) {
    const float w = width_of("centre me");
    struct Case {
        const char* name;
        Align halign;
        float width;
        float expected_row_x;
    };
    const std::vector<Case> cases = {
        {"left", Align::Left, 200, 0},
        {"centre in the width", Align::Center, 200, std::round((200 - w) * 0.5f)},
        {"right in the width", Align::Right, 200, std::round(200 - w)},
        {"centred on the origin without a width", Align::Center, INFINITY, std::round(-w * 0.5f)},
        {"right edge on the origin without a width", Align::Right, INFINITY, std::round(-w)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob job = TextJob::simple("centre me", kFont, gfx::Color32::BLACK, c.width);
        job.halign = c.halign;
        auto g = fonts()->layout(job);
        ASSERT_EQ(g->rows.size(), 1u);
        EXPECT_FLOAT_EQ(g->rows[0].pos.x, c.expected_row_x);
        // The block rect follows the row to within half a point of the rounded position.
        EXPECT_NEAR(g->rect.min.x, std::round(c.expected_row_x), 0.5f);
        // The mesh moves with the row: painted ink sits inside the row's span.
        EXPECT_GE(g->mesh_bounds.min.x, c.expected_row_x - 1);
        EXPECT_LE(g->mesh_bounds.max.x, c.expected_row_x + w + 1);
    }
}

// Runs a fixed sentence through row limits, with and without an ellipsis as the overflow
// character, and checks the row count, the elided flag and the last glyph. The last part shows
// that break_anywhere fills the single row before cutting.
TEST(TextLayout, RowLimitElidesWithOverflowCharacter) {
    const std::string text = "The quick brown fox jumps over the lazy dog again and again";
    struct Case {
        const char* name;
        std::uint32_t max_rows;
        bool break_anywhere;
        // nullopt means the text is cut with no marker glyph appended, though elided is still set.
        std::optional<char32_t> overflow;
        float width;
        std::size_t rows;
        bool elided;
    };
    const std::vector<Case> cases = {
        {"one row, break anywhere", 1, true, U'\u2026', 100, 1, true},
        {"two rows at words", 2, false, U'\u2026', 100, 2, true},
        {"fits: nothing elided", 10, false, U'\u2026', 100, 6, false},
        {"no overflow character", 1, true, std::nullopt, 100, 1, true},
        {"newline counts as a row end", 1, true, U'\u2026', 1000, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case switches to a two-line text. Its width of 1000 rules out wrapping, so only
        // the newline can end row 0.
        std::string t = std::string(c.name) == std::string("newline counts as a row end") ? "first\nsecond" : text;
        TextJob job = TextJob::simple(t, kFont, gfx::Color32::BLACK, c.width);
        job.wrap.max_rows = c.max_rows;
        job.wrap.break_anywhere = c.break_anywhere;
        job.wrap.overflow_character = c.overflow;
        auto g = fonts()->layout(job);
        EXPECT_EQ(g->rows.size(), c.rows) << rows_text(*g);
        EXPECT_EQ(g->elided, c.elided);
        // On an elided row the ellipsis is the last glyph and ends within 0.5 of the width. The
        // row must not report a newline, even when it was cut at one.
        const Row& last = g->rows.back();
        ASSERT_FALSE(last.glyphs.empty());
        if (c.elided && c.overflow) {
            EXPECT_EQ(last.glyphs.back().chr, U'\u2026');
            EXPECT_LE(last.pos.x + last.glyphs.back().max_x(), c.width + 0.5f);
            EXPECT_FALSE(last.ends_with_newline);
        } else {
            // Without elision, or with nullopt, nothing is appended, so the last glyph is never
            // the ellipsis.
            EXPECT_NE(last.glyphs.back().chr, U'\u2026');
        }
        // The glyphs before the overflow character are the text's own, in order.
        std::string shown = glyph_text(*g);
        // compare returns 0 only when the first shown.size() bytes of t equal shown.
        EXPECT_EQ(t.compare(0, shown.size(), shown), 0) << shown;
        // The block never grows past the width, whatever was appended.
        EXPECT_LE(g->rect.width(), c.width);
    }
    // Break anywhere fills the row up to the width before cutting.
    TextJob job = TextJob::simple(text, kFont, gfx::Color32::BLACK, 100);
    job.wrap.max_rows = 1;
    job.wrap.break_anywhere = true;
    auto g = fonts()->layout(job);
    // The 0.5 matches the tolerance allowed for the ellipsis above. What room is left after the
    // last glyph must be less than the width of "W" plus 1.
    float room = 100.5f - g->rows[0].glyphs.back().max_x();
    EXPECT_LT(room, width_of("W") + 1) << "row cut earlier than needed";
}

// Row 0 mixes small "ab" and big "CD" and ends at the newline, while row 1 holds only small "ef".
// Row 0's height comes from the tallest line, the big format's line_height, or the first-row
// minimum, and is rounded. With a line_height of 12 on the big format, the small font's own height
// still counts, giving round(max(12, h10)).
TEST(TextLayout, RowHeightsAndBaselinesOfMixedSizes) {
    const float h10 = fonts()->row_height({10, FontFamily::proportional()});
    const float h30 = fonts()->row_height({30, FontFamily::proportional()});
    struct Case {
        const char* name;
        float small_size, big_size;
        std::optional<float> big_line_height;
        Align valign;
        float first_row_min;
        float expected_height;
    };
    const std::vector<Case> cases = {
        {"tallest font sets the height", 10, 30, std::nullopt, Align::Bottom, 0, std::round(h30)},
        {"format line height wins", 10, 30, 50.0f, Align::Bottom, 0, 50},
        {"small line height below the font", 10, 30, 12.0f, Align::Bottom, 0, std::round(std::max(12.0f, h10))},
        {"top alignment", 10, 30, std::nullopt, Align::Top, 0, std::round(h30)},
        {"first-row minimum", 10, 30, std::nullopt, Align::Bottom, 60, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob job;
        TextFormat small = format(c.small_size), big = format(c.big_size);
        small.valign = big.valign = c.valign;
        big.line_height = c.big_line_height;
        job.append("ab", 0, small);
        job.append("CD", 0, big);
        job.append("\nef", 0, small);
        job.first_row_min_height = c.first_row_min;
        auto g = fonts()->layout(job);
        ASSERT_EQ(g->rows.size(), 2u);
        const Row& row = g->rows[0];
        EXPECT_FLOAT_EQ(row.size.y, c.expected_height);
        // Glyph y is the baseline: ascent plus, for Bottom alignment only, the room between the
        // row height and the glyph's own line height. For example, with a 60-point first-row
        // minimum and a glyph line height L, y = round(ascent + 60 - L). Top alignment leaves it
        // at round(ascent).
        float f = c.valign == Align::Bottom ? 1.0f : 0.0f;
        for (const auto& gl : row.glyphs)
            EXPECT_FLOAT_EQ(gl.pos.y, std::round(gl.font_ascent + f * (row.size.y - gl.line_height))) << char(gl.chr);
        // The first-row minimum never reaches the second row; rows stack without gaps.
        EXPECT_FLOAT_EQ(g->rows[1].size.y, std::round(h10));
        // Row 1 starts exactly where row 0 ends, and the block height is the sum of both rows.
        EXPECT_FLOAT_EQ(g->rows[1].pos.y, row.size.y);
        EXPECT_FLOAT_EQ(g->rect.height(), row.size.y + g->rows[1].size.y);
    }
}

// For each script, layout at an infinite width, at 60, and at 1 must yield the characters back in
// text order, one glyph each, so wrapping drops or doubles none. Right-to-left text is also placed
// left to right, and glyph vertex ranges never go backwards.
TEST(TextLayout, OneGlyphPerCharacterOverScripts) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Hebrew with points", "שָׁלוֹם עוֹלָם, מָה שְׁלוֹמְךָ"},
        {"Arabic", "السلام عليكم ورحمة الله"},
        {"combining marks", "e\u0301a\u0308o\u0323\u0302 n\u0303 x\u20DD"},
        {"tabs", "a\tb\t\tc\t"},
        {"CJK without a font", "日本語のテキストと中文"},
        {"empty paragraphs", "a\n\n\nb\n"},
        {"mixed scripts and digits", "abc אבג 123 سلام def"},
        {"outside the BMP", "\U0001D11E clef \U0001F600"},
        {"controls", "a\rb\x01" "c"},
        {"invalid bytes", "a\xff\xfe" "b\xe2\x82" "c\xed\xa0\x80" "d\xc3"},
        {"ligature candidates", "ffi fl ffl office"},
    };
    for (const auto& c : cases) {
        for (float width : {INFINITY, 60.0f, 1.0f}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            auto g = fonts()->layout(TextJob::simple(c.text, kFont, gfx::Color32::BLACK, width));
            // Each maximal ill-formed subpart comes back as one U+FFFD: a cut three-byte
            // character is one, each byte of an encoded surrogate is one.
            std::string expect = c.text;
            // Only the invalid-bytes case expects replacements; every other text must come back
            // byte for byte.
            if (std::string(c.name) == "invalid bytes")
                expect = "a\uFFFD\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD\uFFFD" "d\uFFFD";
            EXPECT_EQ(glyph_text(*g), expect);
            for (const auto& row : g->rows) {
                // Positions are compared within a row only, since rows restart at their own x.
                for (std::size_t k = 0; k + 1 < row.glyphs.size(); ++k) {
                    EXPECT_LE(row.glyphs[k].pos.x, row.glyphs[k + 1].pos.x) << "glyphs out of text order";
                    EXPECT_LE(row.glyphs[k].first_vertex, row.glyphs[k + 1].first_vertex);
                }
            }
        }
    }
}

TEST(TextLayout, GlyphChoiceKeepsNominalFormsAndTabWidths) {
    // Lays s out on one unwrapped row, so glyphs of different calls can be compared by key and
    // advance.
    auto one = [](const std::string& s) { return fonts()->layout(TextJob::simple(s, kFont, gfx::Color32::BLACK, INFINITY)); };
    // Arabic letters keep their isolated forms inside a word: no joining.
    const std::string word = "سلام";
    auto g = one(word);
    const char* letters[] = {"س", "ل", "ا", "م"};
    ASSERT_EQ(g->rows[0].glyphs.size(), 4u);
    // Each letter in the word uses the same glyph and advance as when it is laid out alone.
    for (std::size_t k = 0; k < 4; ++k) {
        auto alone = one(letters[k]);
        EXPECT_EQ(g->rows[0].glyphs[k].key.glyph, alone->rows[0].glyphs[0].key.glyph) << k;
        EXPECT_FLOAT_EQ(g->rows[0].glyphs[k].advance_width, alone->rows[0].glyphs[0].advance_width) << k;
    }
    // Left to right in text order.
    for (std::size_t k = 1; k < 4; ++k) EXPECT_GT(g->rows[0].glyphs[k].pos.x, g->rows[0].glyphs[k - 1].pos.x);
    // No ligature: "fi" is two glyphs with the glyphs of "f" and "i".
    auto fi = one("fi");
    EXPECT_EQ(fi->rows[0].glyphs[0].key.glyph, one("f")->rows[0].glyphs[0].key.glyph);
    EXPECT_EQ(fi->rows[0].glyphs[1].key.glyph, one("i")->rows[0].glyphs[0].key.glyph);
    // A composed pair stays two glyphs; the mark has no advance of its own.
    auto e = one("e\u0301");
    ASSERT_EQ(e->rows[0].glyphs.size(), 2u);
    EXPECT_EQ(e->rows[0].glyphs[0].key.glyph, one("e")->rows[0].glyphs[0].key.glyph);
    EXPECT_FLOAT_EQ(e->rows[0].glyphs[1].advance_width, 0.0f);
    // Hebrew points are zero-width and keep text order.
    auto shin = one("שָׁ");
    ASSERT_EQ(shin->rows[0].glyphs.size(), 3u);
    EXPECT_GT(shin->rows[0].glyphs[0].advance_width, 0.0f);
    EXPECT_FLOAT_EQ(shin->rows[0].glyphs[1].advance_width, 0.0f);
    // A tab is four spaces wide.
    auto tab = one("a\tb");
    // The tab's advance is exactly four times the advance of a space in the same font.
    EXPECT_FLOAT_EQ(tab->rows[0].glyphs[1].advance_width, 4 * fonts()->glyph_advance(kFont, U' '));
    // A character no font has keeps its own chr, shown with a box glyph of the first font.
    auto cjk = one("日");
    EXPECT_EQ(cjk->rows[0].glyphs[0].chr, U'日');
    // The missing character is drawn with the glyph that U+25A1 gets, while chr still reports the
    // original character.
    EXPECT_EQ(cjk->rows[0].glyphs[0].key.glyph, one("\u25A1")->rows[0].glyphs[0].key.glyph);
    // Invisible format characters keep their glyph but take no room and draw nothing.
    // Those no font has (U+E0001, U+E0100, U+1D173, U+061C) too.
    for (const char* s : {"a\u200Bb", "a\uFEFFb", "a\uFE0Fb", "a\U000E0001b", "a\U000E0100b", "a\U0001D173b", "a\u061Cb"}) {
        auto z = one(s);
        ASSERT_EQ(z->rows[0].glyphs.size(), 3u) << s;
        EXPECT_FLOAT_EQ(z->rows[0].glyphs[1].advance_width, 0.0f) << s;
        // glyph_vertices gives a half-open range into the row mesh, so b == e means no quad.
        auto [b, e] = z->rows[0].glyph_vertices(1);
        EXPECT_EQ(b, e) << s;
    }
    // Kerning applies between shaped neighbours.
    EXPECT_LT(width_of("AV"), width_of("A") + width_of("V"));
}

// A width of width_of("aaa") + 2 gives rows "aaa |bbb |ccc", covering character indices 0–3, 4–7
// and 8–10, 11 in all. A CCursor is an index plus a flag for preferring the next row. Index 4 is
// both the end of row 0 after its hanging space and the start of row 1, so the flag decides which
// one is meant.
TEST(TextLayout, CursorFromPosition) {
    TextJob job = TextJob::simple("aaa bbb ccc", kFont, gfx::Color32::BLACK, width_of("aaa") + 2);
    auto g = fonts()->layout(job);
    ASSERT_EQ(rows_text(*g), "aaa |bbb |ccc");
    const Row& r0 = g->rows[0];
    const Row& r1 = g->rows[1];
    // Vertical centre of a row, so that a probe falls clearly inside that row.
    auto mid = [](const Row& r) { return r.pos.y + r.size.y * 0.5f; };
    struct Case {
        const char* name;
        gfx::Vec2 pos;
        CCursor expected;
    };
    const std::vector<Case> cases = {
        {"above and left of everything", {-5, -5}, {0, false}},
        {"left half of the first glyph", {r0.glyphs[0].advance_width * 0.4f, mid(r0)}, {0, false}},
        {"right half of the first glyph", {r0.glyphs[0].advance_width * 0.6f, mid(r0)}, {1, false}},
        {"past the end of a wrapped row", {1000, mid(r0)}, {4, false}},
        {"start of the row after a wrap", {-1, mid(r1)}, {4, true}},
        {"below everything", {1000, 1000}, {11, false}},
        {"below everything, left", {-1, 1000}, {8, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(g->cursor_from_pos(c.pos), c.expected);
    }
    // Newlines: the end of a row is before its newline; the next row does not prefer itself.
    auto n = fonts()->layout(TextJob::simple("ab\ncd", kFont, gfx::Color32::BLACK, INFINITY));
    // The end of row 0 is index 2, before the newline. Row 1 starts at 3, past the newline, with
    // no flag, since that index belongs to only one row.
    EXPECT_EQ(n->cursor_from_pos({1000, mid(n->rows[0])}), (CCursor{2, false}));
    EXPECT_EQ(n->cursor_from_pos({-1, mid(n->rows[1])}), (CCursor{3, false}));
    // The shared index of a wrap lands on the row the cursor prefers.
    EXPECT_FLOAT_EQ(g->pos_from_cursor({4, false}).min.y, r0.pos.y);
    EXPECT_FLOAT_EQ(g->pos_from_cursor({4, true}).min.y, r1.pos.y);
    EXPECT_FLOAT_EQ(g->pos_from_cursor({4, true}).min.x, r1.pos.x);
    EXPECT_FLOAT_EQ(g->pos_from_cursor({5, false}).min.x, r1.pos.x + r1.glyphs[1].pos.x);
}

TEST(TextLayout, SectionsFormatsAndByteRanges) {
    // Byte ranges off character boundaries clamp back; text past the last section takes its format.
    TextJob job;
    // Byte ranges are deliberately off character boundaries. Section 0's end is clamped back to 1,
    // so 'a' alone is section 0. Section 1 starts at 1, so it takes 'é', and its end at 4 clamps
    // back to 3. '日' and 'b' lie past every section and take the last one, which is section 1.
    job.text = "aé日b";  // é at 1..3, 日 at 3..6
    TextFormat a = format(10), b = format(20);
    job.sections.push_back({{0, 2}, 0, a});  // ends inside é
    job.sections.push_back({{2, 4}, 0, b});  // starts inside é (clamped to 1), ends inside 日
    auto g = fonts()->layout(job);
    const auto& gl = g->rows[0].glyphs;
    ASSERT_EQ(gl.size(), 4u);
    EXPECT_EQ(gl[0].section_index, 0u);
    EXPECT_EQ(gl[1].section_index, 1u);
    EXPECT_EQ(gl[2].section_index, 1u);
    EXPECT_EQ(gl[3].section_index, 1u);
    // Text before the first section: that section's format, its leading space before its own first character.
    TextJob late;
    late.text = "xy";
    // Section 0 covers only 'y', but 'x' before it is laid out in the same 20-point format. The
    // 10-point leading space goes between them, not before 'x'.
    late.sections.push_back({{1, 2}, 10, format(20)});
    auto l = fonts()->layout(late);
    ASSERT_EQ(l->rows[0].glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(l->rows[0].glyphs[0].pos.x, 0);
    EXPECT_FLOAT_EQ(l->rows[0].glyphs[1].pos.x, l->rows[0].glyphs[0].advance_width + 10);
    EXPECT_FLOAT_EQ(l->rows[0].glyphs[0].advance_width, fonts()->glyph_advance({20, FontFamily::proportional()}, U'x'));
    // No sections at all: the default format, one section covering the text.
    TextJob bare;
    bare.text = "plain";
    auto p = fonts()->layout(bare);
    // The galley keeps the job it was laid out from. With no sections, that job gains one section
    // in the default format, whose colour is PLACEHOLDER and whose row height matches 14-point
    // proportional.
    ASSERT_EQ(p->job->sections.size(), 1u);
    EXPECT_EQ(p->job->sections[0].format.color, gfx::Color32::PLACEHOLDER);
    EXPECT_FLOAT_EQ(p->rows[0].size.y, std::round(fonts()->row_height({14, FontFamily::proportional()})));
    // Empty text: one empty row as tall as the format's line.
    TextJob empty;
    // Appending empty text still adds a section, so the single empty row is as tall as that
    // section's 20-point line.
    empty.append("", 0, format(20));
    auto e = fonts()->layout(empty);
    ASSERT_EQ(e->rows.size(), 1u);
    EXPECT_TRUE(e->is_empty());
    EXPECT_FLOAT_EQ(e->rows[0].size.y, std::round(fonts()->row_height({20, FontFamily::proportional()})));
}

// Four sections test mesh order: "ab " plain, "cd" with a yellow background and a red underline, "
// ef" with an underline of width -1, and " gh" transparent. Glyph indices run "ab " 0–2, "cd" 3–4,
// " ef" 5–7 and " gh" 8–10. So k < 9 marks the glyphs that can have ink, and index 8 is a space
// anyway.
TEST(TextLayout, RowMeshesFollowGlyphs) {
    TextJob job;
    TextFormat plain = format();
    TextFormat marked = format();
    marked.background = gfx::Color32::from_rgb(255, 255, 0);
    marked.underline = {1, gfx::Color32::from_rgb(255, 0, 0)};
    TextFormat carrier = format();
    carrier.underline = {-1, gfx::Color32::from_rgb(0, 0, 255)};  // marker for the caller: nothing drawn
    TextFormat hidden = format();
    hidden.color = gfx::Color32::TRANSPARENT;
    job.append("ab ", 0, plain);
    job.append("cd", 0, marked);
    job.append(" ef", 0, carrier);
    job.append(" gh", 0, hidden);
    auto g = fonts()->layout(job);
    const Row& row = g->rows[0];
    const auto& m = row.visuals.mesh;
    // Background first (one quad), glyph quads in the middle, then the red underline quad.
    EXPECT_EQ(row.visuals.glyph_vertex_begin, 4u);
    EXPECT_EQ(m.vertices[0].color, marked.background);
    EXPECT_EQ(m.vertices.size() - row.visuals.glyph_vertex_end, 4u);
    EXPECT_EQ(m.vertices.back().color, marked.underline.color);
    // The negative-width underline's colour must appear on no vertex.
    for (const auto& v : m.vertices) EXPECT_NE(v.color, carrier.underline.color);
    for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
        auto [b, e] = row.glyph_vertices(k);
        char32_t c = row.glyphs[k].chr;
        bool ink = c != U' ' && k < 9;  // "gh" is transparent: no quads
        EXPECT_EQ(e - b, ink ? 4u : 0u) << k;
        for (auto v = b; v < e; ++v) {
            // A 2-point tolerance lets glyph bitmaps reach a little past their advance box.
            EXPECT_GE(m.vertices[v].pos.x, row.glyphs[k].pos.x - 2);
            EXPECT_LE(m.vertices[v].pos.x, row.glyphs[k].max_x() + 2);
        }
    }
    // Six indices per four vertices, which is two triangles per quad.
    EXPECT_EQ(m.indices.size() * 4, m.vertices.size() * 6);
    EXPECT_TRUE(g->mesh_bounds.min.x >= g->rect.min.x - 2 && g->mesh_bounds.max.x <= g->rect.max.x + 2);
}

// Edits a by-value copy of a galley: row 1 moves down 10 and left 7, and row 0's glyph vertices
// move up 5. recompute_bounds must then fold these edits into the row and galley bounds, while the
// original stays unchanged. Moving row 1 shifts the galley's mesh bounds even though its vertices
// were not touched, so those bounds include each row's position.
TEST(TextLayout, EditedCopyRecomputesBounds) {
    auto g = fonts()->layout(TextJob::simple("aaa bbb\nccc", kFont, gfx::Color32::BLACK, INFINITY));
    Galley copy = *g;
    copy.rows[1].pos.y += 10;
    copy.rows[1].pos.x -= 7;
    for (std::size_t k = 0; k < copy.rows[0].glyphs.size(); ++k) {
        auto [b, e] = copy.rows[0].glyph_vertices(k);
        for (auto v = b; v < e; ++v) copy.rows[0].visuals.mesh.vertices[v].pos.y -= 5;
    }
    copy.recompute_bounds();
    EXPECT_FLOAT_EQ(copy.rect.max.y, g->rect.max.y + 10);
    // Row 1 now starts at -7, which is left of row 0 at 0, so it sets the block's left edge.
    EXPECT_FLOAT_EQ(copy.rect.min.x, -7);
    EXPECT_FLOAT_EQ(copy.rows[0].visuals.mesh_bounds.min.y, g->rows[0].visuals.mesh_bounds.min.y - 5);
    EXPECT_FLOAT_EQ(copy.mesh_bounds.max.y, g->mesh_bounds.max.y + 10);
}

// Compares the block rect with the raw extent of the rows. Without rounding, the rect's right edge
// is the raw extent, hanging spaces included. With rounding, every edge is a whole number. The
// right edge is capped at the larger of floor(min.x + width) and ceil(min.x + first glyph
// advance), so a lone glyph wider than the width still fits. For the -20.3 indent, min.x is
// round(-20.3) = -20.
TEST(TextLayout, OutputRoundingOfTheBlock) {
    struct Case {
        const char* name;
        std::string text;
        float width;
        bool round_output;
        float leading;
    };
    const float w = width_of("aaa") + 0.3f;
    const std::vector<Case> cases = {
        {"hanging spaces clamped to the width", "aaa      aaa", w, true, 0},
        {"hanging spaces kept without rounding", "aaa      aaa", w, false, 0},
        {"negative indent starts left of 0", "aaa aaa aaa", w + 20, true, -20.3f},
        {"one glyph wider than the width", "W", 3, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextJob job;
        job.append(c.text, c.leading, format());
        job.wrap.max_width = c.width;
        job.round_output_size = c.round_output;
        auto g = fonts()->layout(job);
        float raw_max = -INFINITY, raw_min = INFINITY;
        for (const auto& row : g->rows) {
            // A row's span is pos.x plus size.x, which includes trailing spaces, unlike ink_right.
            raw_max = std::max(raw_max, row.pos.x + row.size.x);
            raw_min = std::min(raw_min, row.pos.x);
        }
        if (!c.round_output) {
            EXPECT_FLOAT_EQ(g->rect.max.x, raw_max);
            EXPECT_GT(g->rect.max.x, c.width) << "trailing spaces count without rounding";
            continue;
        }
        for (float v : {g->rect.min.x, g->rect.min.y, g->rect.max.x, g->rect.max.y}) EXPECT_EQ(v, std::round(v));
        EXPECT_FLOAT_EQ(g->rect.min.x, std::round(raw_min));
        float widest = g->rows[0].glyphs[0].advance_width;
        float limit = std::max(std::floor(g->rect.min.x + c.width), std::ceil(g->rect.min.x + widest));
        EXPECT_LE(g->rect.max.x, limit);
        // The right edge may shrink to the cap but never below the rounded raw extent when that is
        // smaller.
        EXPECT_GE(g->rect.max.x, std::min(limit, std::round(raw_max)));
    }
}

// Lays out mixed sizes, a leading space and wrapping at 1, 1.5 and 2 pixels per point. Row tops,
// heights, baselines and each drawn quad's corner and extent must fall on whole device pixels. At
// 1.5, 2/3 of a point is one pixel and lies on the grid, while 0.5 point is 0.75 pixel and does
// not.
TEST(TextLayout, GeometrySnapsToDevicePixels) {
    for (float ppp : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(ppp);
        // Built locally rather than through fonts(), since the shared instance is fixed at 1.0.
        Fonts f(FontDefinitions::builtin(), ppp);
        TextJob job;
        job.append("Snapped rows of mixed ", 7, format(13));
        job.append("sizes and baselines ", 0, format(19.3f));
        job.append("wrap here and there.\nNext.", 0, format(11));
        job.wrap.max_width = 150;
        auto g = f.layout(job);
        ASSERT_GT(g->rows.size(), 2u);
        EXPECT_FLOAT_EQ(g->pixels_per_point, ppp);
        // A value is on the grid when, scaled to device pixels, it is within 1e-3 of an integer.
        auto on_grid = [ppp](float v) { return std::fabs(v * ppp - std::round(v * ppp)) < 1e-3; };
        for (const auto& row : g->rows) {
            EXPECT_TRUE(on_grid(row.pos.y)) << row.pos.y;
            EXPECT_TRUE(on_grid(row.size.y)) << row.size.y;
            for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
                EXPECT_TRUE(on_grid(row.glyphs[k].pos.y));
                auto [b, e] = row.glyph_vertices(k);
                // Glyphs with an empty vertex range have no quad whose corners could be checked.
                if (b == e) continue;
                const auto& v = row.visuals.mesh.vertices[b];
                EXPECT_TRUE(on_grid(v.pos.x) && on_grid(v.pos.y)) << v.pos.x << "," << v.pos.y;
                // Quad size is the bitmap's size in device pixels.
                const auto& v2 = row.visuals.mesh.vertices[b + 2];
                // The offset from vertex b to vertex b+2 must also be whole pixels in both axes.
                EXPECT_TRUE(on_grid(v2.pos.x - v.pos.x) && on_grid(v2.pos.y - v.pos.y));
            }
        }
    }
}
