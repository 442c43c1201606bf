// Text range rectangles: which glyphs a document range covers in each encoding class, how they
// merge along a row, where the walk over the runs stops; and, against the page text export, that
// the glyphs covered by a range are exactly the text the export gives for it.
#include "layout/range_rects.h"

#include "export/export.h"
#include "layout/item_layout.h"
#include "layout/items.h"
#include "read/mbcs.h"
#include "support/crafted_galley.h"
#include "support/rect_printers.h"
#include "support/table_element.h"
#include "sys/utf8.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
using fixtures::run_of;
using layout::GlyphRange;
using layout::HighlightRect;
using layout::TextRange;
using layout::EncodingClass;

// Glyphs first..last of a crafted row, for range `range`.
HighlightRect glyphs(std::size_t row, std::size_t first, std::size_t last, std::uint64_t range) {
    // The crafted galley gives every row one fixed height and every glyph one fixed advance. Row
    // 1, glyphs 2 to 3, therefore spans x from 2 advances to 4 advances and y from one row height
    // to two. The rectangle carries the index of the range given.
    const float top = fixtures::ROW_HEIGHT * static_cast<float>(row);
    return {{{fixtures::GLYPH_ADVANCE * static_cast<float>(first), top},
             {fixtures::GLYPH_ADVANCE * static_cast<float>(last + 1), top + fixtures::ROW_HEIGHT}},
            range};
}

// The largest 32-bit position. The cases use it to check that positions saturate and do not wrap
// around.
constexpr std::uint32_t MAX = 0xFFFFFFFF;

// Runs are built as `run_of(job_start, job_end, doc_start, doc_end, mode, param)`. Going by the
// cases' numbers, mode 0 counts UTF-8 bytes, 1 counts one position a character, 2 counts UTF-16
// units, 3 counts a multi-byte set's code lengths, and 4 counts a fixed width given by param.
TEST(RangeRowRects, WhichGlyphsARangeCovers) {
    // One table row: the crafted rows' texts, the runs that map job bytes to document positions,
    // the ranges, and the rectangles expected.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<GlyphRange> runs;
        std::vector<TextRange> ranges;
        std::vector<HighlightRect> want;
    };
    // "aあb" in Shift_JIS takes positions 0, 1-2 and 3.
    ASSERT_EQ(qr::read::mbcs::encode_char(0, U'あ')->length, 2);
    // Take the second case as a worked example. 'a' holds positions 100 to 101 and 'b' holds 102
    // to 103. The range [101, 103) starts inside 'a' and reaches into 'b', so glyphs 0 and 1 are
    // covered. The rectangles' range index counts every range in the list, so [11, 12) is range 2.
    const Case cases[] = {
        {"UTF-16: a range ending where a character begins leaves it", {"abcd"}, {run_of(0, 4, 100, 108, 2)},
         {{100, 102}}, {glyphs(0, 0, 0, 0)}},
        {"UTF-16: a range starting inside a character covers it", {"abcd"}, {run_of(0, 4, 100, 108, 2)},
         {{101, 103}}, {glyphs(0, 0, 1, 0)}},
        {"UTF-16: a range starting where a character ends leaves it", {"abcd"}, {run_of(0, 4, 100, 108, 2)},
         {{102, 104}}, {glyphs(0, 1, 1, 0)}},
        {"UTF-16 above U+FFFF: four positions", {"a😀b"}, {run_of(0, 6, 0, 8, 2)}, {{3, 6}}, {glyphs(0, 1, 1, 0)}},
        {"UTF-8: a character's bytes", {"é!"}, {run_of(0, 3, 0, 3, 0)}, {{1, 2}}, {glyphs(0, 0, 0, 0)}},
        {"multi-byte set: the code's length", {"aあb"}, {run_of(0, 5, 0, 4, 3, 0)}, {{2, 3}}, {glyphs(0, 1, 1, 0)}},
        {"multi-byte set: after a two-byte code", {"aあb"}, {run_of(0, 5, 0, 4, 3, 0)}, {{3, 4}}, {glyphs(0, 2, 2, 0)}},
        {"multi-byte set: a character it has no code for takes one", {"a😀b"}, {run_of(0, 6, 0, 3, 3, 0)},
         {{2, 3}}, {glyphs(0, 2, 2, 0)}},
        {"fixed width", {"xyz"}, {run_of(0, 3, 0, 9, 4, 3)}, {{4, 5}}, {glyphs(0, 1, 1, 0)}},
        {"single byte: one position a character", {"éàü"}, {run_of(0, 6, 0, 3, 1)}, {{1, 3}}, {glyphs(0, 1, 2, 0)}},
        {"two adjacent hits on one row are two rectangles", {"abcd"}, {run_of(0, 4, 0, 4)}, {{0, 2}, {2, 4}},
         {glyphs(0, 0, 1, 0), glyphs(0, 2, 3, 1)}},
        {"a range over two rows is one rectangle a row", {"ab \n", "cd"}, {run_of(0, 6, 0, 6)}, {{1, 5}},
         {glyphs(0, 1, 2, 0), glyphs(1, 0, 0, 0)}},
        {"a range over a consumed newline alone covers nothing", {"ab \n", "cd"}, {run_of(0, 6, 0, 6)}, {{3, 4}}, {}},
        {"runs with a gap between their positions", {"abcdef"}, {run_of(0, 3, 10, 13), run_of(3, 6, 50, 53)},
         {{12, 51}}, {glyphs(0, 2, 3, 0)}},
        {"a range in the gap covers nothing", {"abcdef"}, {run_of(0, 3, 10, 13), run_of(3, 6, 50, 53)},
         {{13, 50}}, {}},
        {"glyphs before the first run and past the last are not covered", {"abcdef"}, {run_of(2, 4, 0, 2)},
         {{0, MAX}}, {glyphs(0, 2, 3, 0)}},
        {"a run's characters end at its end position", {"abcd"}, {run_of(0, 4, 0, 2)}, {{2, 3}}, {}},
        {"range indices count the ranges before the item", {"abc"}, {run_of(0, 3, 10, 13)}, {{0, 1}, {5, 8}, {11, 12}},
         {glyphs(0, 1, 1, 2)}},
        {"positions saturate at the last offset", {"abc"}, {run_of(0, 3, MAX - 1, MAX)}, {{MAX - 1, MAX}},
         {glyphs(0, 0, 0, 0)}},
        {"every range before the item", {"abc"}, {run_of(0, 3, 10, 13)}, {{0, 5}, {8, 10}}, {}},
        {"every range after the item", {"abc"}, {run_of(0, 3, 10, 13)}, {{13, 20}}, {}},
        {"no ranges", {"abc"}, {run_of(0, 3, 0, 3)}, {}, {}},
        {"no runs", {"abc"}, {}, {{0, MAX}}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own crafted galley, and its name appears when it fails.
        const text::GalleyPtr g = fixtures::crafted_galley(c.rows);
        EXPECT_EQ(layout::range_row_rects(*g, c.runs, c.ranges), c.want) << c.name;
    }
}

TEST(RangeRowRects, AGlyphThatStandsForNoCharacterClosesTheRectangle) {
    // An elided row's ellipsis stands between "a" and "b" of the text "ab".
    text::GalleyPtr g = fixtures::crafted_galley({"a\u2026b"});
    // The galley and its job are copied so the crafted original stays untouched. Setting the text
    // to "ab" leaves the ellipsis glyph with no byte of its own.
    auto copy = std::make_shared<text::Galley>(*g);
    auto job = std::make_shared<text::TextJob>(*copy->job);
    job->text = "ab";
    copy->job = job;
    const std::vector<GlyphRange> runs{run_of(0, 2, 0, 2)};
    const std::vector<TextRange> all{{0, 2}};
    // A single range covers "a" and "b", yet the glyph between them splits the result into two
    // rectangles.
    EXPECT_EQ(layout::range_row_rects(*copy, runs, all),
              (std::vector<HighlightRect>{glyphs(0, 0, 0, 0), glyphs(0, 2, 2, 0)}));
}

TEST(RangeRowRects, RightToLeftGlyphsAreFoundWhereverTheyStand) {
    // Glyphs in text order placed from right to left, as the script layer moves them.
    text::GalleyPtr g = fixtures::crafted_galley({"\u05d0\u05d1\u05d2 x"});
    auto copy = std::make_shared<text::Galley>(*g);
    // The three letters are placed at 20, 10 and 0, the space at 30 and "x" at 40. The run has 8
    // bytes and 5 positions, one position a character.
    const float xs[] = {20, 10, 0, 30, 40};
    for (std::size_t i = 0; i < 5; ++i) copy->rows[0].glyphs[i].pos.x = xs[i];
    const std::vector<GlyphRange> runs{run_of(0, 8, 0, 5, 1)};
    const std::vector<TextRange> first_two{{0, 2}};
    // The first two letters stand at 20 and 10. Taking the least and greatest edges gives one box
    // from 10 to 30, whatever order the glyphs stand in.
    EXPECT_EQ(layout::range_row_rects(*copy, runs, first_two),
              (std::vector<HighlightRect>{{{{10, 0}, {30, 20}}, 0}}));
    const std::vector<TextRange> middle{{1, 3}};
    // Letters 1 and 2 stand at 10 and 0, so the box runs from 0 to 20.
    EXPECT_EQ(layout::range_row_rects(*copy, runs, middle), (std::vector<HighlightRect>{{{{0, 0}, {20, 20}}, 0}}));
}

// [SECTION] Against a plain walk
//
// The walk skips the glyphs between range edges by byte bounds. Random texts, runs and ranges are
// checked against the rule applied plainly to every glyph: the run holding its byte, its position
// counted from the run's start, the first range ending after it.

std::vector<HighlightRect> plain_rects(const text::Galley& g, const std::vector<GlyphRange>& runs,
                                       const std::vector<TextRange>& ranges, gfx::Vec2 origin) {
    // The reference applies the rule glyph by glyph, with no skipping. It needs at least one run,
    // and the caller skips samples that have none.
    const std::string_view bytes = g.job->text;
    const std::vector<layout::RowGlyphs> matched = layout::run_glyph_ranges(g);
    std::vector<HighlightRect> out;
    // Ranges that all lie beside the runs' positions cover nothing.
    const auto near = std::find_if(ranges.begin(), ranges.end(), [&](const TextRange& t) { return t.end > runs.front().doc_start; });
    // Returns early when no range ends after the first run's start, or when the first range that
    // does starts at or past the last run's end.
    if (near == ranges.end() || near->start >= runs.back().doc_end) return out;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const text::Row& row = g.rows[r];
        bool open = false;
        HighlightRect rect;
        const auto close = [&] {
            if (open) out.push_back(rect);
            open = false;
        };
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const layout::GlyphMatch m = matched[r].glyphs[i];
            // `ranges.size()` marks a glyph that no range covers.
            std::size_t k = ranges.size();
            const auto run = std::find_if(runs.begin(), runs.end(), [&](const GlyphRange& p) { return p.job_end > m.offset; });
            if (m.matched && run != runs.end() && run->job_start <= m.offset) {
                const std::uint64_t b = m.offset;
                // The character's position is the run's start plus the characters counted from the
                // run's first byte up to this one, saturated at MAX.
                const std::uint64_t p = std::min<std::uint64_t>(
                    MAX, run->doc_start + std::uint64_t{layout::count_chars(run->mode, run->param,
                                                                            bytes.substr(run->job_start, b - run->job_start))});
                // The number of positions taken by this character alone, measured over its decoded
                // byte length.
                const std::uint64_t n =
                    layout::count_chars(run->mode, run->param, bytes.substr(b, sys::utf8::decode_at(bytes, b).size));
                // Clamps the character's span [p, p + n) to the run's end, so characters beyond
                // the run's positions shrink to its end.
                const std::uint64_t q = std::min<std::uint64_t>(p, run->doc_end);
                const std::uint64_t e = std::min<std::uint64_t>(std::min<std::uint64_t>(MAX, p + n), run->doc_end);
                const auto first = std::find_if(ranges.begin(), ranges.end(), [&](const TextRange& t) { return t.end > q; });
                // The character is covered when the first range ending after q starts before
                // max(e, q + 1); the q + 1 gives a span clamped to zero width one position to
                // match. For example, q = 5 and e = 7 against the range [6, 9) is covered.
                if (first != ranges.end() && first->start < std::max(e, q + 1))
                    k = static_cast<std::size_t>(first - ranges.begin());
            }
            if (k == ranges.size()) {
                // An uncovered glyph closes any open rectangle, so one range's hits on either side
                // of it become two rectangles.
                close();
                continue;
            }
            const float x0 = row.pos.x + row.glyphs[i].pos.x + origin.x, x1 = x0 + row.glyphs[i].advance_width;
            // Same range, rectangle still open: it widens by least and greatest edges, which also
            // covers glyphs placed backwards.
            if (open && rect.range == k) {
                rect.rect.min.x = std::min(rect.rect.min.x, x0);
                rect.rect.max.x = std::max(rect.rect.max.x, x1);
                continue;
            }
            // A different range starts a new rectangle, so adjacent hits from two ranges stay
            // apart.
            close();
            open = true;
            rect = {{{x0, row.pos.y + origin.y}, {x1, row.pos.y + row.size.y + origin.y}}, k};
        }
        // Closed at each row's end: a rectangle never spans two rows.
        close();
    }
    return out;
}

TEST(RangeRowRects, RandomTextsGiveWhatAPlainWalkGives) {
    // Mostly one-byte characters, so most edges fall where the walk takes its short step; and
    // longer ones, ill-formed bytes and a newline.
    const std::vector<std::string> alphabet = {"a", "b", "c", " ", "é", "€", "😀", "\xff", "\xe2\x82", "\n"};
    // A fixed seed makes every sample reproducible by its number.
    std::mt19937 rng(53);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int sample = 0; sample < 3000; ++sample) {
        // One to four rows, each of up to 13 pieces. A newline piece is skipped inside a row, and
        // about a third of rows end with a newline instead.
        std::vector<std::string> rows(1 + below(4));
        for (std::string& row : rows) {
            const std::uint32_t length = below(14);
            for (std::uint32_t i = 0; i < length; ++i) {
                const std::string& piece = alphabet[below(static_cast<std::uint32_t>(alphabet.size()))];
                if (piece != "\n") row += piece;
            }
            if (below(3) == 0) row += '\n';
        }
        auto g = std::make_shared<text::Galley>(*fixtures::crafted_galley(rows));
        for (text::Row& row : g->rows) {
            // Right to left: a stretch of the row placed backwards.
            if (row.glyphs.size() > 1 && below(4) == 0) {
                const std::uint32_t from = below(static_cast<std::uint32_t>(row.glyphs.size()));
                const std::uint32_t to = from + below(static_cast<std::uint32_t>(row.glyphs.size()) - from) + 1;
                for (std::uint32_t i = from; i < to; ++i)
                    row.glyphs[i].pos.x = fixtures::GLYPH_ADVANCE * static_cast<float>(to - 1 - (i - from));
            }
            // A glyph that stands for no character of the text.
            for (text::Glyph& glyph : row.glyphs)
                if (below(40) == 0) glyph.chr = U'\u2026';
        }
        const std::string& bytes = g->job->text;
        const auto size = static_cast<std::uint32_t>(bytes.size());

        // Runs in text order, with gaps between them, mostly counted in bytes.
        std::vector<GlyphRange> runs;
        // A third of the samples start their positions 20 below MAX, so saturation is reached.
        std::uint32_t doc = below(3) == 0 ? MAX - 20 : below(50);
        for (std::uint32_t at = below(3); at < size;) {
            std::uint32_t end = std::min(size, at + 1 + below(12));
            while (end < size && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80 && below(8) != 0) ++end;
            // Half the runs count in UTF-8. The rest take mode 0 to 4, and mode 4 gets a width of
            // 1 to 3.
            const std::uint8_t mode = below(2) == 0 ? EncodingClass::UTF8 : static_cast<std::uint8_t>(below(5));
            const std::uint8_t param = mode == 4 ? static_cast<std::uint8_t>(1 + below(3)) : 0;
            const std::uint32_t units = layout::count_chars(mode, param, std::string_view(bytes).substr(at, end - at));
            // Now and then a run whose positions end short of its characters.
            const std::uint32_t start = doc;
            const std::uint64_t stop = std::uint64_t{start} + (below(5) == 0 ? units / 2 : units);
            runs.push_back(fixtures::run_of(at, end, start, static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX, stop)),
                                            mode, param));
            // The next run's positions start 0 to 2 later, saturated at MAX. A quarter of the runs
            // leave a byte gap of 0 to 2 before the next one.
            doc = static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX, stop + below(3)));
            at = end + (below(4) == 0 ? below(3) : 0);
        }
        // A sample whose text is empty, or shorter than the first start, has no runs and is
        // skipped.
        if (runs.empty()) continue;

        // Sorted ranges that do not overlap, some empty, over the runs' positions.
        std::uint32_t lowest = MAX, highest = 0;
        for (const GlyphRange& r : runs) {
            lowest = std::min(lowest, r.doc_start);
            highest = std::max(highest, r.doc_end);
        }
        std::vector<TextRange> ranges;
        // Starts up to 2 below the lowest position without underflow, and runs to 2 past the
        // highest. When the lowest position is 1, the first start is 0 to 3.
        for (std::uint64_t at = lowest - std::min<std::uint32_t>(lowest, 2) + below(4); at < std::uint64_t{highest} + 3;) {
            // A fifth of the ranges are empty. The rest take 1 to 6 positions, saturated at MAX.
            const std::uint64_t end = std::min<std::uint64_t>(MAX, at + (below(5) == 0 ? 0 : 1 + below(6)));
            ranges.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end)});
            // Once a range ends at MAX the next start cannot pass the bound, so the loop has to
            // stop here.
            if (end == MAX) break;
            at = end + below(5);
        }

        const gfx::Vec2 origin{static_cast<float>(below(7)), static_cast<float>(below(5))};
        // The entry already in the list checks that the call appends after existing contents and
        // leaves them alone.
        std::vector<HighlightRect> got{glyphs(9, 0, 0, 99)};  // appended after what the list holds
        layout::append_range_row_rects(*g, runs, ranges, origin, got);
        std::vector<HighlightRect> want{glyphs(9, 0, 0, 99)};
        const std::vector<HighlightRect> plain = plain_rects(*g, runs, ranges, origin);
        want.insert(want.end(), plain.begin(), plain.end());
        ASSERT_EQ(got, want) << "sample " << sample;
    }
}

// [SECTION] Against the text export
//
// One-paragraph items of generated text laid out in each encoding class: for ranges on character
// boundaries, the characters of the covered glyphs are the exported text of the range, less its
// final LF. Wrapped rows lose the spaces that became line ends, so there spaces are not compared.

struct Encoding {
    // One encoding class under test, with the pieces its text is drawn from.
    const char* name;
    EncodingClass cls;
    std::vector<std::string> alphabet;  // pieces text is drawn from
    bool listed_exception = false;      // one character stored at another length than its code's
};

// Wrapped rows lose the spaces that became line ends, so wrapped comparisons drop every space from
// both sides.
std::string without_spaces(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// The characters of the glyphs of `item` under `rects`, row by row.
std::string covered_text(const layout::LaidOutItem& item, const std::vector<HighlightRect>& rects) {
    // For each rectangle, in order, this takes the rows whose top matches it and the glyphs lying
    // wholly inside it, within 0.01. Glyphs with no advance are never counted.
    std::string out;
    for (const HighlightRect& h : rects) {
        for (const text::Row& row : item.text->rows) {
            if (row.pos.y != h.rect.min.y) continue;
            for (const text::Glyph& g : row.glyphs) {
                const float x0 = row.pos.x + g.pos.x, x1 = x0 + g.advance_width;
                if (x0 >= h.rect.min.x - 0.01f && x1 <= h.rect.max.x + 0.01f && g.advance_width > 0)
                    out += text_test::utf8(g.chr);
            }
        }
    }
    return out;
}

TEST(RangeRowRects, CoveredGlyphsAreTheExportedTextOfTheRange) {
    const std::vector<std::string> latin = {"a", "b", "c", "d", "e", " ", "é", "ü", "ß", "Q", "7", ","};
    std::vector<std::string> wide = latin;
    for (const char* s : {"日", "本", "語", "😀", "€", "あ", "한", "中"}) wide.push_back(s);
    // Each class is a kind and a param. The three multi-byte sets differ only in param.
    const Encoding encodings[] = {
        {"UTF-8", {EncodingClass::UTF8, 0}, wide},
        {"single byte", {EncodingClass::SINGLE_BYTE, 0}, latin},
        {"UTF-16", {EncodingClass::UTF16, 0}, wide},
        {"Shift_JIS", {EncodingClass::MULTI_BYTE, 0}, wide},
        {"EUC-KR", {EncodingClass::MULTI_BYTE, 2}, wide},
        {"Big5", {EncodingClass::MULTI_BYTE, 4}, wide},
        {"Shift_JIS with a listed length", {EncodingClass::MULTI_BYTE, 0}, wide, true},
    };
    // A headless context: these layouts need no GDI state.
    text::TextContext ctx = text::TextContext::headless();
    std::mt19937 rng(20);
    for (const Encoding& enc : encodings) {
        for (int sample = 0; sample < 4; ++sample) {
            layout::PageStyle style = fixtures::page_style();
            style.charset_kind = enc.cls;
            fixtures::Elements els;
            fixtures::Para& p = els.para();
            // A bound is pushed after each whole piece, so every range drawn from `bounds` falls
            // on character boundaries. In Shift_JIS, "aあ" gives 0, 1 and 3.
            std::vector<std::uint32_t> bounds{0};  // positions of the characters' starts, and the end
            std::uint32_t at = 0;
            std::string pending;
            const auto units = [&](const std::string& piece) {
                return layout::count_chars(enc.cls.kind, enc.cls.param, piece);
            };
            for (int run = 0; run < 3; ++run) {
                std::string text;
                const int length = 10 + static_cast<int>(rng() % 40);
                for (int i = 0; i < length; ++i) {
                    const std::string& piece = enc.alphabet[rng() % enc.alphabet.size()];
                    text += piece;
                    at += units(piece);
                    bounds.push_back(at);
                }
                // Three runs, each of 10 to 49 pieces, each passed with its own position count.
                p.text(text, {}, units(text));
            }
            if (enc.listed_exception) {
                // The first character stored as three bytes: both sides count it so.
                const auto* first = std::get_if<page::TextRun>(&p.el.runs.front());
                ASSERT_NE(first, nullptr);
                // The first character's own length is bounds[1]. Every later bound moves by 3
                // minus that length: 2 for 'a', 1 for a two-byte code.
                const std::uint32_t own = bounds[1];
                p.el.byte_exceptions.push_back({0, 3});
                for (std::size_t i = 1; i < bounds.size(); ++i) bounds[i] += 3 - own;
                // Shift the runs' positions as the document would store them.
                std::uint32_t shift = 3 - own;
                // The first run keeps its start. Its end, every later run's start and end, and the
                // text's end all move by the same shift.
                for (std::size_t r = 0; r < p.el.runs.size(); ++r) {
                    auto& t = std::get<page::TextRun>(p.el.runs[r]);
                    if (r > 0) t.start += shift;
                    t.end += shift;
                }
                p.el.text_end += shift;
            }
            // The paragraph must split into exactly one item.
            const std::vector<page::Element> list = fixtures::list_of(fixtures::Elements::take(p));
            const std::vector<layout::ViewItem> items = layout::split_items(list);
            ASSERT_EQ(items.size(), 1u);
            for (const float width : {layout::NO_WRAP_WIDTH, 120.0f}) {
                const layout::LaidOutItem item = layout::layout_item(ctx, list, items[0], style, width, 0, width);
                ASSERT_TRUE(item.text) << enc.name;
                const bool wrapped = item.text->rows.size() > 1;
                EXPECT_EQ(wrapped, width != layout::NO_WRAP_WIDTH) << enc.name;
                for (int k = 0; k < 40; ++k) {
                    // Two bounds are picked at random and put in order. An empty range is skipped.
                    std::uint32_t from = bounds[rng() % bounds.size()], to = bounds[rng() % bounds.size()];
                    if (from > to) std::swap(from, to);
                    if (from == to) continue;
                    const std::vector<TextRange> range{{from, to}};
                    const std::string got = covered_text(item, layout::range_row_rects(*item.text, item.glyph_ranges, range));
                    // The export's text for the same range and class. Its final LF is dropped,
                    // since the check compares the range with the text less that LF.
                    std::string want = export_::range_text(list, from, to, enc.cls);
                    if (!want.empty() && want.back() == '\n') want.pop_back();
                    if (wrapped) {
                        // On wrapped rows only the text apart from spaces is compared.
                        EXPECT_EQ(without_spaces(got), without_spaces(want)) << enc.name << " [" << from << ", " << to << ")";
                    } else {
                        EXPECT_EQ(got, want) << enc.name << " [" << from << ", " << to << ")";
                    }
                }
            }
        }
    }
}

}  // namespace
