// Cutting a page's elements into view items: the cutting rule's cases, then generated paragraphs
// of mixed scripts, images and line breaks against the rule's invariants.
#include "layout/items.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kept_texts.h"

namespace {

namespace page = qr::read::page;
using layout::ParagraphSlice;
using layout::ViewItem;

// The string goes to kept_texts, whose copy the run refers to until the next clear in generated;
// the run covers that text from byte 0 to end, its full byte length.
page::Run text(std::string s) {
    page::TextRun t;
    t.text = testsupport::kept_texts().keep(std::move(s));
    t.end = static_cast<std::uint32_t>(t.text.size());
    return t;
}
page::Run image() { return page::ImageRun{}; }
page::Run line_break() { return page::LineBreak{}; }

page::Element paragraph(std::vector<page::Run> runs) {
    page::Element el;
    el.runs = std::move(runs);
    return el;
}

// A container element with a container object attached, so split_items gives it one CONTAINER item
// instead of slices.
page::Element table() {
    page::Element el;
    el.kind = page::ElementKind::Container;
    el.container = std::make_unique<page::Container>();
    return el;
}

// The element is wrapped in a one-element list, so every returned item refers to element 0 and its
// slices are all of this one paragraph.
std::vector<ViewItem> split(page::Element el) {
    std::vector<page::Element> list;
    list.push_back(std::move(el));
    return layout::split_items(list);
}

// Words of `word` bytes separated by single spaces, `bytes` long.
std::string words(std::size_t bytes, std::size_t word = 9) {
    // With word = 9, positions 9, 19, 29, … are spaces and every other position p holds 'a' + p %
    // 26, so words(100) is exactly 100 bytes and ends with a space at byte 99.
    std::string s;
    while (s.size() < bytes) s += s.size() % (word + 1) == word ? ' ' : 'a' + static_cast<char>(s.size() % 26);
    return s;
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// A ParagraphSlice is read as {start_run, start_byte, end_run, end_byte, size, line_breaks}. Each
// 100-byte paragraph stays one slice that runs from run 0 to the end written as run 1, byte 0.
TEST(SplitItems, ParagraphsAndTablesInElementOrder) {
    std::vector<page::Element> list;
    list.push_back(paragraph({text(words(100))}));
    list.push_back(paragraph({text(words(100))}));
    list.push_back(table());
    list.push_back(paragraph({text(words(100))}));
    const auto items = layout::split_items(list);
    ASSERT_EQ(items.size(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].element, i);
        EXPECT_EQ(items[i].kind, i == 2 ? ViewItem::CONTAINER : ViewItem::SLICE);
        if (i != 2) {
            EXPECT_TRUE(items[i].first_slice && items[i].last_slice);
            EXPECT_EQ(items[i].slice, (ParagraphSlice{0, 0, 1, 0, 100, 0}));
        }
    }
}

// The soft limit is 8192 counted bytes, where the first white space at or past it cuts. The hard
// limit is 16384, where a cut happens anyway. A slice that reaches 4096 is also cut at a line
// break.
TEST(SplitItems, CutsOfTheRule) {
    struct Case {
        const char* name;
        std::vector<page::Run> runs;
        std::vector<ParagraphSlice> want;
    };
    const std::string spaced = words(20000);  // a space at every tenth byte: 9, 19, ...
    const std::string solid(20000, 'x');
    // Greek letters are two bytes: 16384 falls on a boundary; CJK three: it moves back to 16383.
    const std::string cjk = repeat("\xe4\xb8\x80", 7000);
    // Worked example for words: the first space at or after 8192 is 8199, giving a cut at 8200.
    // From there, 8200 + 8192 = 16392 finds the space at 16399, giving a cut at 16400 and leaving
    // 3600 bytes. For 5000 breaks, the 4096th ends the slice and is not counted, giving
    // line_breaks 4095.
    const Case cases[] = {
        {"no runs: one empty slice", {}, {{0, 0, 0, 0, 0, 0}}},
        {"words: after the first space at 8192 or later, twice",
         {text(spaced)},
         {{0, 0, 0, 8200, 8200, 0}, {0, 8200, 0, 16400, 8200, 0}, {0, 16400, 1, 0, 3600, 0}}},
        {"no white space: at the hard limit", {text(solid)}, {{0, 0, 0, 16384, 16384, 0}, {0, 16384, 1, 0, 3616, 0}}},
        {"multi-byte text: the hard limit moves back to a boundary",
         {text(cjk)},
         {{0, 0, 0, 16383, 16383, 0}, {0, 16383, 1, 0, 4617, 0}}},
        {"a no-break space is white space",
         {text(std::string(8192, 'x') + "\xc2\xa0" + std::string(4000, 'y'))},
         {{0, 0, 0, 8194, 8194, 0}, {0, 8194, 1, 0, 4000, 0}}},
        {"white space before the soft limit is not looked at",
         {text(std::string(8190, 'x') + " " + std::string(4000, 'y'))},
         {{0, 0, 1, 0, 12191, 0}}},
        {"an ideographic space is white space",
         {text(std::string(9000, 'x') + "\xe3\x80\x80" + std::string(4000, 'y'))},
         {{0, 0, 0, 9003, 9003, 0}, {0, 9003, 1, 0, 4000, 0}}},
        {"a space whose end passes the hard limit is no cut",
         {text(std::string(16383, 'x') + "\xe3\x80\x80" + "yy")},
         {{0, 0, 0, 16383, 16383, 0}, {0, 16383, 1, 0, 5, 0}}},
        {"5000 line breaks: cut once 4096 are reached",
         std::vector<page::Run>(5000, line_break()),
         {{0, 0, 4096, 0, 4096, 4095}, {4096, 0, 5000, 0, 904, 904}}},
        {"text that ends at a cut: the next slice starts at the next run",
         {text(std::string(8192, 'x') + " "), text("tail")},
         {{0, 0, 1, 0, 8193, 0}, {1, 0, 2, 0, 4, 0}}},
        {"a line break once 4096 bytes are reached ends the slice",
         {text(std::string(5000, 'a')), line_break(), text("b")},
         {{0, 0, 2, 0, 5001, 0}, {2, 0, 3, 0, 1, 0}}},
        {"a text after a short one and a line break is cut counting both",
         {text(std::string(3000, 'a')), line_break(), text(std::string(6000, 'b') + " " + std::string(100, 'c'))},
         {{0, 0, 2, 6001, 9002, 1}, {2, 6001, 3, 0, 100, 0}}},
    };
    // The runs are copied because the case table is const. The first_slice flag must hold only on
    // item 0, and last_slice only on the final item.
    for (const auto& c : cases) {
        std::vector<page::Run> runs = c.runs;
        const auto items = split(paragraph(std::move(runs)));
        ASSERT_EQ(items.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].slice, c.want[i]) << c.name << ", slice " << i;
            EXPECT_EQ(items[i].first_slice, i == 0) << c.name << ", slice " << i;
            EXPECT_EQ(items[i].last_slice, i + 1 == items.size()) << c.name << ", slice " << i;
        }
    }
}

// 3000 images count 24000, past both limits: with unsigned limits the cut would never come.
TEST(SplitItems, ImagesPastBothLimitsCutOneCharacterIn) {
    // 3000 images × 8 = 24000 is already past both limits when the text starts, so the cut lands
    // one byte into it (24001). The next slice then takes the hard limit: 1 + 16384 = 16385,
    // leaving 20000 − 16385 = 3615.
    std::vector<page::Run> runs(3000, image());
    runs.push_back(text(std::string(20000, 'x')));
    auto items = split(paragraph(runs));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].slice, (ParagraphSlice{0, 0, 3000, 1, 24001, 0}));
    EXPECT_EQ(items[1].slice, (ParagraphSlice{3000, 1, 3000, 16385, 16384, 0}));
    EXPECT_EQ(items[2].slice, (ParagraphSlice{3000, 16385, 3001, 0, 3615, 0}));

    // A multi-byte first character: the cut moves back to the start of the text.
    runs.back() = text(repeat("\xce\xb1", 10000));
    // Here byte 1 splits a two-byte character, so the first cut moves back to byte 0 of the text
    // run. That gives size 24000, and the following cuts land on even bytes: 16384, leaving 3616.
    items = split(paragraph(runs));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].slice, (ParagraphSlice{0, 0, 3000, 0, 24000, 0}));
    EXPECT_EQ(items[1].slice, (ParagraphSlice{3000, 0, 3000, 16384, 16384, 0}));
    EXPECT_EQ(items[2].slice, (ParagraphSlice{3000, 16384, 3001, 0, 3616, 0}));
}

// [SECTION] Generated paragraphs

bool is_boundary(std::string_view s, std::uint64_t at) {
    // A position is a boundary at the string's end, or where the byte is not a UTF-8 continuation
    // byte (10xxxxxx). A position past the end is never a boundary.
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// A paragraph of random runs: words in several scripts, long runs without white space, no-break
// and ideographic spaces, bursts of images and of line breaks.
std::vector<page::Run> generated(std::mt19937& rng) {
    // Clearing here frees the texts that earlier paragraphs' runs referred to, so memory does not
    // grow over 150 paragraphs.
    testsupport::kept_texts().clear();  // the runs of the last paragraph are gone by now
    // Kind 3 text draws only from the first four pieces, so it holds no space or tab. Other text
    // kinds pick from all eight pieces.
    static const char* const pieces[] = {"word", "\xce\xb1\xce\xb2\xce\xb3", "\xe4\xb8\x80\xe4\xba\x8c",
                                         "\xf0\x9f\x98\x80",  " ", "\xc2\xa0", "\xe3\x80\x80", "\t"};
    std::vector<page::Run> runs;
    // A count of 0 yields a paragraph with no runs, which must still give one empty slice.
    const int count = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int r = 0; r < count; ++r) {
        // Kind 0 adds images, 2500 of them one time in three (20000 counted bytes, past both
        // limits). Kind 1 adds line breaks, with 3000-long bursts that can join past 4096. Kind 2
        // makes text of up to 40000 bytes. Whole pieces are appended, so a text may pass its
        // target by a few bytes, and a target of 0 leaves an empty text run.
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        if (kind == 0) {
            const int n = std::uniform_int_distribution<int>(1, 3)(rng) == 1 ? 2500 : 3;
            for (int i = 0; i < n; ++i) runs.push_back(image());
        } else if (kind == 1) {
            const int n = std::uniform_int_distribution<int>(1, 3)(rng) == 1 ? 3000 : 2;
            for (int i = 0; i < n; ++i) runs.push_back(line_break());
        } else {
            std::string s;
            const std::size_t bytes = std::uniform_int_distribution<std::size_t>(0, kind == 2 ? 40000 : 4000)(rng);
            const bool spaceless = kind == 3;
            while (s.size() < bytes) {
                const int p = std::uniform_int_distribution<int>(0, spaceless ? 3 : 7)(rng);
                s += pieces[p];
            }
            runs.push_back(text(std::move(s)));
        }
    }
    return runs;
}

// The slices are walked in order, with run and byte holding where the previous slice ended. Each
// slice is recounted from the runs it spans.
void check_slices(const std::vector<page::Run>& runs, const std::vector<ViewItem>& items) {
    ASSERT_FALSE(items.empty());
    std::uint64_t run = 0, byte = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ViewItem& it = items[i];
        const ParagraphSlice& s = it.slice;
        ASSERT_EQ(it.kind, ViewItem::SLICE);
        EXPECT_EQ(it.first_slice, i == 0);
        EXPECT_EQ(it.last_slice, i + 1 == items.size());
        // Tiling: each slice starts where the last one ended.
        ASSERT_EQ(s.start_run, run) << "slice " << i;
        ASSERT_EQ(s.start_byte, byte) << "slice " << i;
        // A slice must advance by at least one run or byte, except in a paragraph without runs.
        ASSERT_TRUE(s.end_run > s.start_run || (s.end_run == s.start_run && s.end_byte > s.start_byte) || runs.empty())
            << "empty slice " << i;

        std::uint64_t text_bytes = 0, images = 0, breaks = 0;
        for (std::uint64_t r = s.start_run; r <= s.end_run && r < runs.size(); ++r) {
            if (const auto* t = std::get_if<page::TextRun>(&runs[r])) {
                const std::uint64_t from = r == s.start_run ? s.start_byte : 0;
                const std::uint64_t to = r == s.end_run ? s.end_byte : t->text.size();
                ASSERT_TRUE(is_boundary(t->text, from) && is_boundary(t->text, to)) << "slice " << i << " run " << r;
                ASSERT_LE(to, t->text.size());
                // An end of a run's text is written as the next run's start.
                if (r == s.end_run && s.end_byte > 0) {
                    ASSERT_LT(to, t->text.size());
                }
                if (r == s.start_run && s.start_byte > 0) {
                    ASSERT_LT(from, t->text.size());
                }
                // std::min keeps the subtraction from wrapping if a slice's start byte were past
                // its end within one run.
                text_bytes += to - std::min(from, to);
            } else if (r < s.end_run) {
                if (std::holds_alternative<page::ImageRun>(runs[r]))
                    ++images;
                else
                    ++breaks;
            }
        }
        // Size counts text bytes, 8 per image and 1 per line break. For example, 3000 a's, a break
        // and 6001 more bytes give 9002.
        EXPECT_EQ(s.size, text_bytes + 8 * images + breaks) << "slice " << i;
        // A break that ends a slice is one counted in full before it, with the slice already at
        // 4096 or more. That break adds to size but not to line_breaks, as in the 4096 / 4095
        // case.
        const bool ended_by_break = s.end_byte == 0 && s.end_run > 0 && s.end_run <= runs.size() &&
                                    std::holds_alternative<page::LineBreak>(runs[s.end_run - 1]) && s.size >= 4096;
        EXPECT_EQ(s.line_breaks, breaks - (ended_by_break ? 1 : 0)) << "slice " << i;
        // Text alone never passes the hard limit, but images can push size past it (24001 above),
        // so size is bounded only in slices without images.
        EXPECT_LE(text_bytes, 16384u) << "slice " << i;
        if (images == 0) {
            EXPECT_LE(s.size, 16384u) << "slice " << i;
        }
        run = s.end_run;
        byte = s.end_byte;
    }
    // The last slice must end at the past-the-end run with byte 0, so the slices tile the whole
    // paragraph.
    EXPECT_EQ(run, runs.size());
    EXPECT_EQ(byte, 0u);
}

TEST(SplitItems, GeneratedParagraphsTileTheirRuns) {
    // A fixed seed makes the 150 paragraphs the same on every run, so a failure can be repeated.
    std::mt19937 rng(1404);
    for (int n = 0; n < 150; ++n) {
        const std::vector<page::Run> runs = generated(rng);
        const auto items = split(paragraph(runs));
        SCOPED_TRACE("paragraph " + std::to_string(n));
        check_slices(runs, items);
        // An ASSERT inside check_slices only leaves that helper, so the loop checks for a fatal
        // failure and stops at the first bad paragraph.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
