// The reader's own line breaking: which spaces become line feeds, by its rules on monospaced text
// whose widths the tests know; generated paragraphs at many widths checked against what the
// toolkit then makes of them; and right-to-left rows measured with GDI's widths.
#include "layout/line_breaking.h"

#include "cleartype/runs.h"
#include "layout/paragraph_runs.h"
#include "support/paragraph_fixtures.h"
#include "sys/utf8.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using gfx::Color32;
using layout::BreakSpace;

constexpr float SIZE = 16;
constexpr Color32 RED = Color32::from_rgb(200, 0, 0);
constexpr Color32 BLUE = Color32::from_rgb(0, 0, 200);

struct Mono : ::testing::Test {
    text::TextContext ctx = text::TextContext::headless();
    // The advance of every character of the monospaced face, points.
    float a = ctx.fonts->glyph_advance({SIZE, text::FontFamily::monospace()}, U'a');

    text::TextFormat mono(Color32 c = Color32::BLACK) {
        return fixtures::format_of(text::FontFamily::monospace(), SIZE, c);
    }
    // A wrap width at which exactly k characters fit, whichever way it rounds.
    float fitting(int k) const { return static_cast<float>(k) * a + 0.2f; }
};

std::vector<std::uint64_t> offsets(const std::vector<BreakSpace>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& b : list) out.push_back(b.offset);
    return out;
}

// Cases on text of k-character rows: what becomes a line feed and what is handed on.
TEST_F(Mono, SpacesBecomeLineFeedsByTheReadersRules) {
    ASSERT_GT(a, 2.0f);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // one section each; pieces after the first in another colour
        int fit;                          // characters that fit a row
        std::string expected;
        std::vector<std::uint64_t> style_changes;
        std::vector<std::uint64_t> break_spaces;
        float indent_chars = 0;
        std::vector<std::uint64_t> style_breaks = {};
    };
    const Case cases[] = {
        {"fits", {"abc def"}, 7, "abc def", {}, {}},
        {"an overflowing space", {"aaaa bbbb cccc"}, 4, "aaaa\nbbbb\ncccc", {}, {4, 9}},
        {"a space earlier in the row stays", {"aaaa bbbb cccc"}, 6, "aaaa bbbb cccc", {}, {}},
        {"an overflowing tab", {"aaaa\tbbbb"}, 4, "aaaa\nbbbb", {}, {4}},
        {"the count goes on after a hyphen", {"aaa-bbbbbb cc"}, 6, "aaa-bbbbbb\ncc", {}, {10}},
        {"else after punctuation", {"aaa,bbbbbb cc"}, 6, "aaa,bbbbbb\ncc", {}, {10}},
        {"else at the overflowing glyph", {"aaaabbbbbb cc"}, 6, "aaaabbbbbb cc", {}, {}},
        {"an indented line without a space is measured from its indent",
         {"aaaaaa bbbbbb"},
         6,
         "aaaaaa\nbbbbbb",
         {},
         {6},
         2},
        {"a space that begins a style", {"aaaa", " bbbb"}, 4, "aaaa\nbbbb", {4}, {}, 0, {4}},
        {"a style that begins inside a section", {"aaaa bbbb"}, 4, "aaaa\nbbbb", {4}, {}, 0, {4}},
        {"the row after a style change counts the space it begins with",
         {"aaaa", " bbb cccc"},
         4,
         "aaaa\nbbb\ncccc",
         {4},
         {8},
         0,
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, text::TextFormat>> pieces;
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            pieces.emplace_back(c.pieces[i], mono(i ? RED : Color32::BLACK));
        text::TextJob job = fixtures::job_of(pieces, fitting(c.fit), c.indent_chars * a);
        std::optional<text::TextJob> overlay = job;
        const text::TextJob before = job;
        const auto out = layout::break_lines(ctx, job, overlay, c.style_breaks, false, nullptr);
        EXPECT_EQ(job.text, c.expected);
        EXPECT_EQ(overlay->text, c.expected);
        EXPECT_EQ(out.style_changes, c.style_changes);
        EXPECT_EQ(offsets(out.break_spaces), c.break_spaces);
        EXPECT_TRUE(out.earlier_spaces.empty()) << "left to the toolkit without GDI widths";
        for (const auto& b : out.break_spaces) EXPECT_FLOAT_EQ(b.advance, before.text[b.offset] == '\t' ? 4 * a : a);
        EXPECT_EQ(job.wrap.max_width, before.wrap.max_width);
        if (c.style_changes.empty()) {
            EXPECT_EQ(job.sections, before.sections);
        }
        EXPECT_EQ(overlay->sections, job.sections) << "the overlay gets the same edits";
    }
}

// The line feed of a style change ends the section before it; the section after it starts right
// behind it and that far in, so the next row begins where the space would have left it.
TEST_F(Mono, AStyleChangeLeavesItsSpaceAsTheNextRowsIndent) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "one section" : "two sections");
        // The space's width stays with the next row, so that row holds three more characters.
        text::TextJob job = split ? fixtures::job_of({{"aaaa bbb", mono()}}, fitting(4))
                                  : fixtures::job_of({{"aaaa", mono()}, {" bbb", mono(RED)}}, fitting(4));
        std::optional<text::TextJob> none;
        const std::vector<std::uint64_t> style_breaks = {4};
        layout::break_lines(ctx, job, none, style_breaks, false, nullptr);
        ASSERT_EQ(job.sections.size(), 2u);
        EXPECT_EQ(job.sections[0].byte_range, (text::ByteRange{0, 5}));
        EXPECT_EQ(job.sections[1].byte_range, (text::ByteRange{5, 8}));
        EXPECT_FLOAT_EQ(job.sections[1].leading_space, a);
        const auto galley = ctx.fonts->layout(job);
        ASSERT_EQ(galley->rows.size(), 2u);
        EXPECT_FLOAT_EQ(galley->rows[1].pos.x + galley->rows[1].glyphs[0].pos.x, a);
    }
    // A section left empty goes, its leading space to the one after it.
    text::TextJob job = fixtures::job_of({{"aaaa", mono()}, {" ", mono(RED)}, {"bbbb", mono(BLUE)}}, fitting(4));
    job.sections[1].leading_space = 3;
    std::optional<text::TextJob> none;
    const std::vector<std::uint64_t> style_breaks = {4, 5};
    layout::break_lines(ctx, job, none, style_breaks, false, nullptr);
    ASSERT_EQ(job.sections.size(), 2u);
    EXPECT_EQ(job.sections[1].byte_range, (text::ByteRange{5, 9}));
    EXPECT_FLOAT_EQ(job.sections[1].leading_space, 3 + a);
}

// The half point of the rounding flag counts: a text one trailing space too wide for the rounded
// width fits with the flag and is broken without it.
TEST_F(Mono, TheRoundingFlagsHalfPointCounts) {
    const text::TextJob base = fixtures::job_of({{"abcdefg ", mono()}}, 0);
    const float whole = std::round(8 * a);
    ASSERT_GT(8 * a, whole) << "the text must end past its rounded width";
    for (const bool rounding : {true, false}) {
        text::TextJob job = base;
        job.wrap.max_width = whole - 0.5f;
        job.round_output_size = rounding;
        std::optional<text::TextJob> none;
        const auto out = layout::break_lines(ctx, job, none, {}, false, nullptr);
        EXPECT_EQ(job.text, rounding ? "abcdefg " : "abcdefg\n");
        EXPECT_EQ(out.break_spaces.size(), rounding ? 0u : 1u);
    }
}

// Widths a caller may hand over: the step ends, and the toolkit lays the result out.
TEST_F(Mono, AnyWrapWidthGivesAResult) {
    for (const float w : {0.0f, -5.0f, -INFINITY, NAN, INFINITY, 1e30f, 1.0f}) {
        text::TextJob job = fixtures::job_of({{"aaaa bbbb-cc, dd\teeee", mono()}}, w);
        std::optional<text::TextJob> none;
        const std::string before = job.text;
        layout::break_lines(ctx, job, none, {}, false, nullptr);
        ASSERT_EQ(job.text.size(), before.size()) << w;
        EXPECT_FALSE(ctx.fonts->layout(job)->rows.empty());
    }
}

// Paragraphs of random words, sections, tabs, hard lines and indents at many widths: the text
// changes only by spaces and tabs turned into line feeds, each one listed; the lists are sorted; and
// after the toolkit's layout no row ends past the width unless it holds a single glyph.
TEST(BreakLinesSweep, TheToolkitRowsKeepWithinTheWidth) {
    auto ctx = text::TextContext::headless();
    std::mt19937 rng(12345);
    const char* words[] = {"a",     "the",      "paragraph", "line-breaking",     "x",
                           "word,", "(nested)", "wide",      "\xc3\xa9t\xc3\xa9", "supercalifragilistic",
                           "--",    "e.g.",     "ok"};
    const text::FontFamily families[] = {text::FontFamily::proportional(), text::FontFamily::monospace()};
    std::size_t paragraphs = 0, breaks_written = 0, style_changes = 0;
    for (int p = 0; p < 60; ++p) {
        std::vector<std::pair<std::string, text::TextFormat>> pieces;
        std::vector<std::uint64_t> style_breaks;
        std::size_t length = 0;
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int s = 0; s < n; ++s) {
            std::string piece = s > 0 && rng() % 2 ? " " : "";
            const int count = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < count; ++k) {
                piece += words[rng() % std::size(words)];
                const unsigned sep = rng() % 20;
                piece += sep == 0 ? "\t" : sep == 1 ? "\n" : " ";
            }
            const float size = 10.0f + static_cast<float>(rng() % 14);
            if (s > 0) style_breaks.push_back(length);
            length += piece.size();
            pieces.emplace_back(piece, fixtures::format_of(families[rng() % 2], size));
        }
        const float indent = static_cast<float>(static_cast<int>(rng() % 61) - 30);
        for (const float width : {40.0f, 97.0f, 150.0f, 233.0f, 400.0f}) {
            ++paragraphs;
            text::TextJob job = fixtures::job_of(pieces, width, indent);
            std::optional<text::TextJob> overlay = job;
            const text::TextJob before = job;
            const auto out = layout::break_lines(ctx, job, overlay, style_breaks, false, nullptr);
            SCOPED_TRACE(::testing::Message() << "paragraph " << p << " at " << width << ": " << before.text);

            ASSERT_EQ(job.text.size(), before.text.size());
            std::vector<std::uint64_t> listed = out.style_changes;
            for (const auto& b : out.break_spaces) listed.push_back(b.offset);
            std::sort(listed.begin(), listed.end());
            std::vector<std::uint64_t> changed;
            for (std::size_t i = 0; i < job.text.size(); ++i) {
                if (job.text[i] == before.text[i]) continue;
                EXPECT_TRUE(job.text[i] == '\n' && (before.text[i] == ' ' || before.text[i] == '\t')) << i;
                changed.push_back(i);
            }
            EXPECT_EQ(changed, listed);
            EXPECT_EQ(overlay->text, job.text);
            EXPECT_TRUE(std::is_sorted(out.style_changes.begin(), out.style_changes.end()));
            EXPECT_TRUE(std::is_sorted(out.break_spaces.begin(), out.break_spaces.end(),
                                       [](const BreakSpace& x, const BreakSpace& y) { return x.offset < y.offset; }));
            EXPECT_TRUE(out.earlier_spaces.empty());
            breaks_written += changed.size();
            style_changes += out.style_changes.size();

            // The text after each style change starts a section that begins that space's width in.
            for (const std::uint64_t at : out.style_changes) {
                const auto it = std::find_if(job.sections.begin(), job.sections.end(),
                                             [&](const text::TextSection& s) { return s.byte_range.start == at + 1; });
                ASSERT_NE(it, job.sections.end()) << at;
                EXPECT_NEAR(it->leading_space, ctx.fonts->glyph_advance(it->format.font_id, U' '), 1e-3);
                EXPECT_TRUE(std::any_of(job.sections.begin(), job.sections.end(),
                                        [&](const text::TextSection& s) { return s.byte_range.end == at + 1; }));
            }

            const auto galley = ctx.fonts->layout(job);
            for (const auto& row : galley->rows) {
                std::size_t last = row.glyphs.size();
                while (last > 0 && (row.glyphs[last - 1].chr == U' ' || row.glyphs[last - 1].chr == U'\t')) --last;
                if (last <= 1) continue;
                const float right = row.pos.x + row.glyphs[last - 1].max_x();
                EXPECT_LE(right, width + 0.5f + 1e-3f) << text_test::row_text(row);
            }
        }
    }
    EXPECT_EQ(paragraphs, 300u);
    EXPECT_GT(breaks_written, 50u);
    EXPECT_GT(style_changes, 5u);
}

// With right-to-left text and GDI's widths: each row is measured as GDI draws it, earlier spaces
// become line feeds too, and the wrap width becomes w + G + 1, G the largest excess of the
// toolkit's row width over GDI's.
TEST(BreakLinesGdi, RightToLeftRowsAreMeasuredWithGdiWidths) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    const std::string hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d";
    const std::string arabic = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
    constexpr float PX = 16;
    const text::FontFamily family = fixtures::variant("quorvin-default", Color32::BLACK, Color32::WHITE, 16);
    int with_excess = 0;
    for (const float ppp : {1.0f, 2.0f}) {
        ASSERT_TRUE(ct.install(ppp));
        for (const auto* ctx : {&ct.provider_only, &ct.hooked}) {
            for (const std::string& words : {hebrew, arabic}) {
                SCOPED_TRACE(::testing::Message()
                             << "ppp " << ppp << (ctx == &ct.hooked ? " hooked " : " provider only ") << words);
                std::string para = words;
                for (int i = 0; i < 6; ++i) para += " " + words;
                // One hard line: its GDI width is the run's last extent.
                const text::TextJob probe = fixtures::job_of({{para, fixtures::format_of(family, PX)}}, INFINITY);
                const auto unbounded = ctx->fonts->layout(probe);
                ASSERT_EQ(unbounded->rows.size(), 1u);
                const auto extents = cleartype::fit_text(*ct.shared, family, PX * ppp, para);
                ASSERT_TRUE(extents);
                const double gdi_width = extents->back() / ppp;
                double toolkit_width = 0;
                for (const auto& g : unbounded->rows[0].glyphs)
                    toolkit_width = std::max<double>(toolkit_width, g.max_x());
                const double excess = std::max(0.0, toolkit_width - gdi_width);
                with_excess += excess > 0;

                const float wrap = std::round(static_cast<float>(gdi_width) / 3);
                text::TextJob job = probe;
                job.wrap.max_width = wrap;
                std::optional<text::TextJob> none;
                const auto out = layout::break_lines(*ctx, job, none, {}, true, ct.shared.get());
                EXPECT_FLOAT_EQ(job.wrap.max_width, static_cast<float>(wrap + 0.5 + excess + 1));
                EXPECT_FALSE(out.earlier_spaces.empty()) << "earlier spaces are written when GDI measured the row";
                for (const auto& b : out.earlier_spaces) EXPECT_EQ(job.text[b.offset], '\n');
                // Without the GDI state the toolkit's widths stand and the width is kept.
                text::TextJob plain = probe;
                plain.wrap.max_width = wrap;
                const auto none_out = layout::break_lines(*ctx, plain, none, {}, true, nullptr);
                EXPECT_EQ(plain.wrap.max_width, wrap);
                EXPECT_TRUE(none_out.earlier_spaces.empty());
            }
        }
    }
    EXPECT_GT(with_excess, 0) << "some text must be wider in the toolkit than in GDI";
}

// A row of several runs: each section, and each style break, starts a run that GDI measures on its
// own at its own size, and the runs after it move by its change, so the row's GDI width is the sum
// of its runs' extents. An earlier space at a style break stays a plain break, and every break
// hands on the toolkit's width of its space.
TEST(BreakLinesGdi, EachRunOfARowIsMeasuredOnItsOwn) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    const std::string hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d ";
    const std::string arabic = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 ";
    int with_excess = 0, earlier_at_style_breaks = 0;
    for (const float ppp : {1.0f, 2.0f}) {
        ASSERT_TRUE(ct.install(ppp));
        for (const std::string& words : {hebrew, arabic}) {
            // Three sections of three sizes; the middle one begins with a space.
            std::vector<std::pair<std::string, text::TextFormat>> pieces;
            for (const float px : {14.0f, 19.0f, 15.0f}) {
                std::string piece = pieces.size() == 1 ? " " : "";
                for (int i = 0; i < 3; ++i) piece += words;
                if (pieces.size() == 1) piece.pop_back();
                const text::FontFamily family = fixtures::variant("quorvin-default", Color32::BLACK, Color32::WHITE,
                                                                  static_cast<std::uint32_t>(px));
                pieces.emplace_back(piece, fixtures::format_of(family, px));
            }
            // Style breaks at the middle section's space and three letters into the last section's
            // text (inside a joined Arabic word); the last section's own start is none.
            const std::uint64_t second = pieces[0].first.size(), third = second + pieces[1].first.size();
            const std::vector<std::uint64_t> style_breaks = {second, third + 6};
            const text::TextJob probe = fixtures::job_of(pieces, INFINITY);
            for (const auto* ctx : {&ct.provider_only, &ct.hooked}) {
                SCOPED_TRACE(::testing::Message()
                             << "ppp " << ppp << (ctx == &ct.hooked ? " hooked " : " provider only ") << words);
                const auto unbounded = ctx->fonts->layout(probe);
                ASSERT_EQ(unbounded->rows.size(), 1u);
                double toolkit_width = 0, gdi_width = 0;
                for (const auto& g : unbounded->rows[0].glyphs)
                    toolkit_width = std::max<double>(toolkit_width, g.max_x());
                const std::uint64_t cuts[] = {0, second, third, third + 6, probe.text.size()};
                for (std::size_t r = 0; r + 1 < std::size(cuts); ++r) {
                    const text::FontId& font = probe.sections[std::min<std::size_t>(r, 2)].format.font_id;
                    const auto e = cleartype::fit_text(*ct.shared, font.family, font.size * ppp,
                                                       probe.text.substr(cuts[r], cuts[r + 1] - cuts[r]));
                    ASSERT_TRUE(e);
                    gdi_width += e->back() / ppp;
                }
                const double excess = std::max(0.0, toolkit_width - gdi_width);
                with_excess += excess > 0.5;
                const std::vector<layout::RowGlyphs> maps = layout::run_glyph_ranges(*unbounded);
                const auto& glyphs = maps[0].glyphs;
                // Widths at which the row does not fit.
                for (float wrap = std::round(static_cast<float>(gdi_width) / 4); wrap + 1 < toolkit_width; wrap += 9) {
                    text::TextJob job = probe;
                    job.wrap.max_width = wrap;
                    std::optional<text::TextJob> none;
                    const auto out = layout::break_lines(*ctx, job, none, style_breaks, true, ct.shared.get());
                    ASSERT_NEAR(job.wrap.max_width, wrap + 0.5 + excess + 1, 1e-3) << "at " << wrap;
                    // A break hands on the toolkit's advance of its space, not GDI's.
                    for (const auto& b : out.break_spaces) {
                        const auto g = std::find_if(glyphs.begin(), glyphs.end(),
                                                    [&](const auto& m) { return m.matched && m.offset == b.offset; });
                        ASSERT_NE(g, glyphs.end());
                        const std::size_t i = static_cast<std::size_t>(g - glyphs.begin());
                        EXPECT_FLOAT_EQ(b.advance, unbounded->rows[0].glyphs[i].advance_width) << "at " << wrap;
                    }
                    for (const auto& b : out.earlier_spaces) {
                        if (!std::binary_search(style_breaks.begin(), style_breaks.end(), b.offset)) continue;
                        ++earlier_at_style_breaks;
                        EXPECT_FALSE(std::binary_search(out.style_changes.begin(), out.style_changes.end(), b.offset))
                            << "an earlier space at a style break is no style change (at " << wrap << ")";
                    }
                }
            }
        }
    }
    EXPECT_GT(with_excess, 0) << "some text must be wider in the toolkit than in GDI";
    EXPECT_GT(earlier_at_style_breaks, 0) << "no width broke a row at the style break's space";
}

}  // namespace
