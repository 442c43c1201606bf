// The plain text of page elements: whole elements, ranges of document positions, flattened table
// cells and extents, on hand-made element trees; and the whole-range property on every page of the
// document fuzz seeds.
#include "export/export.h"

#include "kept_texts.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/sections.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace page = qr::read::page;
using export_::TextExtent;
using layout::EncodingClass;

// The largest position, used as an open range end; the range cases show it is never inside a range
// itself, so text clamped onto it drops out of every range.
constexpr std::uint32_t END = 0xFFFFFFFF;
// The second field is 0 for these classes; only the fixed-width case passes a width, 3, so "abc"
// spans 0..9 with b at 3..6.
constexpr EncodingClass UTF8{EncodingClass::UTF8, 0};
constexpr EncodingClass SINGLE{EncodingClass::SINGLE_BYTE, 0};
constexpr EncodingClass UNDETERMINED{EncodingClass::UNDETERMINED, 0};

using Elements = std::vector<page::Element>;

// Elements are move-only: lists are built by moving each one in.
template <class... E>
Elements list(E&&... e) {
    // The fold pushes in argument order, so the list keeps the order of the call.
    Elements out;
    (out.push_back(std::forward<E>(e)), ...);
    return out;
}

page::Run text(std::string s, std::uint32_t start, std::uint32_t end) {
    page::TextRun t;
    t.text = testsupport::kept_texts().keep(std::move(s));
    t.start = start;
    t.end = end;
    return t;
}
// A run of one position per byte.
page::Run text(std::string s, std::uint32_t start) {
    // "hello" at 10 ends at 15.
    const auto end = static_cast<std::uint32_t>(start + s.size());
    return text(std::move(s), start, end);
}
page::Run image() { return page::ImageRun{}; }
page::Run line_break() { return page::LineBreak{}; }

// text_end keeps the element's default here; ordered_elements sets it after adding runs. A bullet
// makes the export put U+2022 and a space before the paragraph.
page::Element para(std::uint32_t start, std::vector<page::Run> runs, bool bullet = false) {
    page::Element el;
    el.kind = page::ElementKind::Paragraph;
    el.text_start = start;
    el.runs = std::move(runs);
    if (bullet) el.marker.what = page::ListMarker::Bullet{};
    return el;
}

struct CellRecipe {
    std::uint32_t row;
    Elements content;
};

// table.cells gets one slot per cell with its row, and container->cells the matching content list,
// pushed in step so that index i of each is the same cell. text_start is left unset.
template <class... C>
page::Element table(C&&... cells) {
    page::Element el;
    el.kind = page::ElementKind::Container;
    el.container = std::make_unique<page::Container>();
    const auto add = [&](CellRecipe c) {
        qr::read::cells::Cell slot;
        slot.row = c.row;
        el.container->table.cells.push_back(slot);
        el.container->cells.push_back(std::move(c.content));
    };
    (add(std::forward<C>(cells)), ...);
    return el;
}

// The caption is exported before the rows, each of its paragraphs ending in LF as it would outside
// a table.
page::Element captioned(Elements caption, page::Element t) {
    t.container->caption = std::move(caption);
    return t;
}

// A cell with no elements has no extent, so a table of such cells has none either (TextExtent{}).
CellRecipe empty_cell(std::uint32_t row) { return {row, {}}; }

// One cell holding one paragraph of one run.
CellRecipe cell(std::uint32_t row, std::string s, std::uint32_t start) {
    // cell(0, "A", 4) covers 4..5.
    return {row, list(para(start, {text(std::move(s), start)}))};
}

// The reference text: element_text of each element in list order. range_text over [0, END) must
// equal it whenever some element has an extent.
std::string whole(const Elements& elements) {
    std::string out;
    for (const page::Element& el : elements) export_::element_text(out, el);
    return out;
}

TEST(PageText, WholeElements) {
    struct Case {
        const char* what;
        std::function<Elements()> build;
        std::string want;
    };
    // In a cell the line break becomes a space ("abc d"); cells of one row are joined by TAB and
    // each row ends in LF.
    const Case cases[] = {
        {"text, break, text", [] { return list(para(0, {text("abc", 0), line_break(), text("d", 4)})); },
         "abc\nd\n"},
        {"the same paragraph alone in a cell",
         [] { return list(table(CellRecipe{0, list(para(0, {text("abc", 0), line_break(), text("d", 4)}))})); },
         "abc d\n"},
        {"two by two after the caption",
         [] {
             // Rows are told apart only by the slot's row field: A and B share row 0, so they go
             // on one line.
             return list(captioned(list(para(0, {text("Cap", 0)})),
                                   table(cell(0, "A", 4), cell(0, "B", 6), cell(1, "C", 8), cell(1, "D", 10))));
         },
         "Cap\nA\tB\nC\tD\n"},
        {"bullet; a label adds nothing",
         [] {
             Elements e = list(para(0, {text("item", 0)}, true), para(5, {text("next", 5)}));
             // A text label is set but not printed: only the bullet adds a prefix.
             e[1].marker.what = page::ListMarker::Text{"1."};
             return e;
         },
         "\u2022 item\nnext\n"},
        {"images and breaks", [] { return list(para(0, {image(), line_break(), text("x", 1), image()})); },
         "[image]\nx[image]\n"},
        {"control characters dropped, TAB kept",
         [] { return list(para(0, {text("a\x07" "b\u0085c\nd\te\x7F" "f\u009F", 0)})); }, "abcd\tef\n"},
        {"TAB inside a cell separates words",
         [] { return list(table(cell(0, " a\tb ", 0), cell(0, "\u00A0\t\n", 6))); }, "a b\t\n"},
        {"an empty paragraph", [] { return list(para(3, {})); }, "\n"},
        {"a nested table is flattened into its cell",
         [] {
             // The inner rows x and y join with a space inside the outer cell; z is row 1 of the
             // outer table and gets its own line.
             return list(table(CellRecipe{0, list(table(cell(0, "x", 0), cell(1, "y", 2)))}, cell(1, "z", 4)));
         },
         "x y\nz\n"},
        {"slots beyond the contents are not cells",
         [] {
             page::Element t = table(cell(0, "A", 0));
             // A slot with no content list: the export goes by container->cells, so nothing is
             // added.
             t.container->table.cells.push_back({});
             return list(std::move(t));
         },
         "A\n"},
    };
    for (const Case& c : cases) {
        const Elements e = c.build();
        EXPECT_EQ(whole(e), c.want) << c.what;
        // Every whole-element case must also come out of range_text over [0, END) under UTF-8.
        EXPECT_EQ(export_::range_text(e, 0, END, UTF8), c.want) << c.what << " (whole range)";
    }
}

TEST(PageText, Ranges) {
    struct Case {
        const char* what;
        std::function<Elements()> build;
        std::uint32_t from, to;
        EncodingClass encoding;
        std::string want;
    };
    // "hello" at 10..15, bulleted.
    const auto hello = [] { return list(para(10, {text("hello", 10)}, true)); };
    // "one", an image at 3, "two" at 4..7.
    const auto words = [] { return list(para(0, {text("one", 0), image(), text("two", 4)})); };
    // A | B on row 0, C | D on row 1, at 0, 2, 4, 6.
    const auto grid = [] { return list(table(cell(0, "A", 0), cell(0, "B", 2), cell(1, "C", 4), cell(1, "D", 6))); };
    // "ab" at 0..2, a table without paragraphs, "cd" at 5..7.
    // "déjà vu" at 0..9 and "Été long" at 10..20, in bytes.
    const auto accented = [] {
        // In bytes: é spans 1..3, à 4..6, É 10..12, é 13..15. From 2 drops é because it starts
        // before the range; to 14 keeps the é at 13 because it starts inside the range. A
        // character is kept whole or not at all.
        return list(para(0, {text("d\u00E9j\u00E0 vu", 0)}), para(10, {text("\u00C9t\u00E9 long", 10)}));
    };
    // 40 "a", a soft hyphen at 40..42, 40 "b".
    const auto hyphenated = [] { return list(para(0, {text(std::string(40, 'a') + "\u00AD" + std::string(40, 'b'), 0)})); };
    // "ab" ends at 2 and "cd" starts at 5. The hollow table's LF is copied only if the range
    // reaches back to 2 and on to 5, both inclusive: 2..5 gives "\n", while 3..10 and 0..4 leave
    // it out.
    const auto hollow = [] { return list(para(0, {text("ab", 0)}), table(empty_cell(0)), para(5, {text("cd", 5)})); };

    // The LF is taken when the range covers the paragraph from its start to its last position, or
    // reaches past that position; the bullet only when the range starts at or before the
    // paragraph's start. An empty range gives nothing, and so does a range that only touches a
    // bound.
    const Case cases[] = {
        {"start to last position: whole, LF included", hello, 10, 15, UTF8, "\u2022 hello\n"},
        {"ends inside: no LF", hello, 10, 13, UTF8, "\u2022 hel"},
        {"starts before it: bullet", hello, 0, 12, UTF8, "\u2022 he"},
        {"starts inside: no bullet, LF past the end", hello, 12, 99, UTF8, "llo\n"},
        {"starts inside, ends at the last position: no LF", hello, 12, 15, UTF8, "llo"},
        {"ends at the first position: nothing", hello, 0, 10, UTF8, ""},
        {"starts at the last position: nothing", hello, 15, 99, UTF8, ""},
        {"empty range inside: nothing", hello, 12, 12, UTF8, ""},
        {"image between selected words", words, 1, 6, UTF8, "ne[image]tw"},
        {"image at the range end left out", words, 1, 3, UTF8, "ne"},
        {"image at the range start kept", words, 3, 5, UTF8, "[image]t"},
        {"last cell of a row, first of the next", grid, 2, 5, UTF8, "B\nC\n"},
        {"one cell", grid, 6, 7, UTF8, "D\n"},
        {"an empty cell between marked cells is kept",
         [] { return list(table(cell(0, "A", 0), empty_cell(0), cell(0, "Cc", 4))); }, 0, 5, UTF8, "A\t\tC\n"},
        {"a cell partly in the range",
         [] { return list(table(cell(0, "wxyz", 0), cell(1, "B", 5))); }, 1, 3, UTF8, "xy\n"},
        {"caption partly, first cell",
         [] { return list(captioned(list(para(0, {text("Cap", 0)})), table(cell(0, "A", 4), cell(0, "B", 6)))); },
         1, 5, UTF8, "ap\nA\n"},
        {"hollow table between covered neighbours", hollow, 0, 10, UTF8, "ab\n\ncd\n"},
        {"hollow table: previous neighbour outside", hollow, 3, 10, UTF8, "cd\n"},
        {"hollow table: next neighbour outside", hollow, 0, 4, UTF8, "ab\n"},
        {"hollow table: bounds inclusive", hollow, 2, 5, UTF8, "\n"},
        {"hollow table last, previous inside",
         [] { return list(para(0, {text("ab", 0)}), table(empty_cell(0))); }, 0, 2, UTF8, "ab\n\n"},
        {"hollow table first, next inside",
         [] { return list(table(empty_cell(0)), para(5, {text("cd", 5)})); }, 5, 6, UTF8, "\nc"},
        {"nothing has an extent", [] { return list(table(empty_cell(0))); }, 0, END, UTF8, ""},
        {"undetermined: UTF-16 spans count two per unit",
         [] { return list(para(100, {text("abc", 100, 106)})); }, 102, 104, UNDETERMINED, "b"},
        {"undetermined: UTF-8 spans count bytes",
         [] { return list(para(0, {text("\u00E9a", 0, 3)})); }, 2, 3, UNDETERMINED, "a"},
        {"undetermined: other spans count characters",
         [] { return list(para(0, {text("\u00E9ab", 0, 3)})); }, 1, 2, UNDETERMINED, "a"},
        {"single byte: one position a character",
         [] { return list(para(0, {text("\u00E9\u20ACb", 0, 3)})); }, 1, 3, SINGLE, "\u20ACb"},
        {"UTF-16: a character above U+FFFF takes four",
         [] { return list(para(0, {text("\U0001F600z", 0, 6)})); }, 4, 6, {EncodingClass::UTF16, 0}, "z"},
        {"Shift_JIS code lengths",
         [] { return list(para(0, {text("a\u3042b", 0, 4)})); }, 3, 4, {EncodingClass::MULTI_BYTE, 0}, "b"},
        {"fixed width", [] { return list(para(0, {text("abc", 0, 9)})); }, 3, 6, {EncodingClass::FIXED_WIDTH, 3}, "b"},
        {"positions stop at the last one",
         [] { return list(para(0, {text("x", 0), text("abcdef", 0xFFFFFFFD, END)})); }, 0, 5, SINGLE, "x"},
        {"the last position is never inside a range",
         [] { return list(para(0, {text("x", 0), text("abcdef", 0xFFFFFFFD, END)})); }, 0xFFFFFFFE, END, SINGLE,
         "b"},
        {"control characters dropped in a range",
         [] { return list(para(0, {text("a\x01" "b\u0085" "cd", 0)})); }, 0, 6, UTF8, "abc"},
        {"across paragraphs, starting inside a character", accented, 2, 13, UTF8, "j\u00E0 vu\n\u00C9t"},
        {"across paragraphs, ending inside a character", accented, 0, 14, UTF8, "d\u00E9j\u00E0 vu\n\u00C9t\u00E9"},
        {"a long run cut around a soft hyphen", hyphenated, 38, 43, UTF8, "aa\u00ADb"},
        {"a soft hyphen at the range's start", hyphenated, 40, 42, UTF8, "\u00AD"},
        {"starting inside a soft hyphen", hyphenated, 41, 44, UTF8, "bb"},
        {"a soft hyphen at the range's end", hyphenated, 36, 42, UTF8, "aaaa\u00AD"},
        {"a long run from inside to past its end", hyphenated, 75, 99, UTF8, "bbbbbbb\n"},
    };
    // For undetermined runs the unit follows the run: "abc" over 6 positions counts two per unit,
    // "éa" over 3 (its byte length) counts bytes, and "éab" over 3 counts characters. In the
    // UTF-16 case the emoji takes 4 positions, so z is at 4..6.
    for (const Case& c : cases) {
        const Elements e = c.build();
        EXPECT_EQ(export_::range_text(e, c.from, c.to, c.encoding), c.want) << c.what;
    }
}

TEST(PageText, StoredLengthsOfAMultiByteSetOverrideTheirCodes) {
    // Shift_JIS: "a" 1, U+3042 2, "b" 1; the middle character is stored on three bytes.
    page::Element el = para(0, {text("a\u3042b", 0, 5)});
    // With this entry the middle character spans 1..4 and b spans 4..5. So 3..4 starts inside that
    // character and yields nothing.
    el.byte_exceptions.push_back({1, 3});
    const Elements e = list(std::move(el));
    const EncodingClass sjis{EncodingClass::MULTI_BYTE, 0};
    EXPECT_EQ(export_::range_text(e, 4, 5, sjis), "b");
    EXPECT_EQ(export_::range_text(e, 3, 4, sjis), "");
    // Only the multi-byte class knows stored lengths.
    EXPECT_EQ(export_::range_text(e, 2, 3, SINGLE), "b");
}

// The text of a run as it reaches the clipboard, one character at a time.
std::string plain_filter(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(s, pos);
        // LF is below 0x20 and so is dropped here as well; TAB is the only control character kept.
        // DEL and the C1 range 0x7F..0x9F are dropped too.
        const bool control = (d.c < 0x20 && d.c != U'\t') || (d.c >= 0x7F && d.c <= 0x9F);
        // Validity is tested first, so a sequence that fails to decode gives U+FFFD even when d.c
        // falls in a control range.
        if (!d.valid) {
            out += "\uFFFD";
        } else if (!control) {
            out.append(s.substr(pos, d.size));
        }
        pos += d.size;
    }
    return out;
}

// Random runs of the bytes and characters that change on the way or end a stretch copied whole,
// at every alignment: whole paragraphs against the plain filter, ranges in bytes and characters
// against its output cut at the same characters.
TEST(PageText, LongRunsMatchThePlainFilter) {
    // Index 7 and the last entry are what the mostly-plain rounds pick; the rest are controls,
    // multi-byte characters and byte sequences that do not decode.
    const std::string_view pieces[] = {"a",    "word ", "\t",     "\n",       "\x01",     "\x7F",     "\u00E9",
                                       "\u00C0", "\u07FF", "\u0085", "\u00A0",   "\u20AC",   "\u1000",   "\uD7FF",
                                       "\uE000", "\U0001F600", "\xC3", "\xE2\x82", "\xA9",   "\xED\xA0\x80", "\xE0\x80",
                                       "\xF4\x90", "\xFF",  "\xC0\xAF", "\xC2",    "0123456789abcdefghijklmnopqrstuvwxyz"};
    // A fixed seed and a linear congruential step, so every run draws the same rounds. draw(n)
    // keeps the high bits and returns a value in [0, n).
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    const auto draw = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    for (int round = 0; round < 400; ++round) {
        std::string s;
        const std::uint64_t count = draw(40);
        // Mostly plain text with rare other pieces, or anything.
        const bool mostly_plain = round % 2 == 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t k = draw(std::size(pieces));
            // In even rounds, three draws in four take index 7 or the last piece. k is drawn every
            // time either way, so the choice does not shift the later draws.
            s += mostly_plain && draw(4) != 0 ? pieces[draw(2) == 0 ? 7 : std::size(pieces) - 1] : pieces[k];
        }
        // In one round of three the run starts with 0 to 32 'x', which moves every piece to a
        // different byte alignment.
        if (round % 3 == 1) s = std::string(draw(33), 'x') + s;
        const Elements e = list(para(0, {text(s, 0)}));
        const std::string want = plain_filter(s);
        // The whole paragraph is the filtered run plus its LF, both from element_text and from the
        // whole range.
        ASSERT_EQ(whole(e), want + "\n") << round;
        ASSERT_EQ(export_::range_text(e, 0, END, UTF8), want + "\n") << round;

        // The characters of the run, with the byte each starts at.
        std::vector<std::size_t> starts;
        // Steps by the decoder's size, so the starts line up with the characters that plain_filter
        // sees, broken sequences included.
        for (std::size_t pos = 0; pos < s.size(); pos += sys::utf8::decode_at(s, pos).size) starts.push_back(pos);
        // The sentinel s.size() lets the range ends below round up past the last character.
        starts.push_back(s.size());
        const std::size_t chars = starts.size() - 1;
        const auto a = static_cast<std::uint32_t>(draw(s.size() + 1)), b = static_cast<std::uint32_t>(draw(s.size() + 1));
        const std::uint32_t from = std::min(a, b), to = std::max(a, b);
        // In bytes: the characters that start inside [from, to).
        const auto first = std::lower_bound(starts.begin(), starts.end() - 1, from);
        const auto last = std::lower_bound(starts.begin(), starts.end() - 1, to);
        const std::string cut = plain_filter(s.substr(*first, *last - *first));
        // A range that covers the paragraph takes its LF too.
        const auto covered = [](std::uint32_t f, std::uint32_t t, std::size_t end) { return t > 0 && f == 0 && t >= end; };
        EXPECT_EQ(export_::range_text(e, from, to, UTF8), cut + (covered(from, to, s.size()) ? "\n" : "")) << round;
        // In characters.
        const auto ca = static_cast<std::uint32_t>(draw(chars + 1)), cb = static_cast<std::uint32_t>(draw(chars + 1));
        const std::uint32_t cfrom = std::min(ca, cb), cto = std::max(ca, cb);
        // The same bytes with one position per character, so a position under SINGLE is an index
        // into starts.
        const Elements counted = list(para(0, {text(s, 0, static_cast<std::uint32_t>(chars))}));
        EXPECT_EQ(export_::range_text(counted, cfrom, cto, SINGLE),
                  plain_filter(s.substr(starts[cfrom], starts[cto] - starts[cfrom])) + (covered(cfrom, cto, chars) ? "\n" : ""))
            << round;
    }
}

// Leading and trailing whitespace is trimmed, NBSP and U+3000 included. A run of whitespace
// holding TAB, LF or an em space becomes one space, while two plain spaces stay two; U+0085 is
// dropped.
TEST(PageText, CellsFlattenToOneLine) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"  a \t\n b  c\u00A0\n\n", "a b  c"},
        {"\u3000x\u2003\ty\u0085", "x y"},
        {"\t\n \n", ""},
        {"\u00E9 \u00E8", "\u00E9 \u00E8"},
    };
    // The output begins with "<", which shows that append_cell_text appends and leaves earlier
    // text alone.
    for (const Case& c : cases) {
        std::string out = "<";
        export_::append_cell_text(out, c.in);
        EXPECT_EQ(out, "<" + c.want) << c.in;
    }
}

TEST(PageText, Extents) {
    // A paragraph with no runs still has an extent, empty at its start.
    EXPECT_EQ(export_::element_extent(para(7, {})), (TextExtent{true, 7, 7}));
    // From text_start to the greatest run end, whatever the run order: 7..11 although the run at
    // 8..9 comes last.
    EXPECT_EQ(export_::element_extent(para(7, {image(), text("ab", 9, 11), line_break(), text("c", 8, 9)})),
              (TextExtent{true, 7, 11}));
    EXPECT_EQ(export_::element_extent(table(empty_cell(0))), TextExtent{});
    const page::Element nested =
        captioned(list(para(12, {text("cap", 12)})),
                  table(CellRecipe{0, list(table(cell(0, "x", 20)))}, cell(0, "y", 30)));
    // Caption 12..15, nested cell 20..21 and y at 30..31: the lowest start and highest end over
    // caption and cells, nested tables included.
    EXPECT_EQ(export_::element_extent(nested), (TextExtent{true, 12, 31}));

    const Elements e = list(table(empty_cell(0)), para(5, {text("ab", 5)}), para(2, {text("c", 2)}));
    // The first element has no extent and is skipped; the others give 2..7 though they are out of
    // order.
    EXPECT_EQ(export_::elements_extent(e), (TextExtent{true, 2, 7}));
    // node_extent merges one element into the extent so far; the table adds nothing, so {1, 3}
    // comes back unchanged.
    EXPECT_EQ(export_::node_extent({true, 1, 3}, e[0]), (TextExtent{true, 1, 3}));
    // An absent extent plus a paragraph is the paragraph's own extent.
    EXPECT_EQ(export_::node_extent({}, e[1]), (TextExtent{true, 5, 7}));
}

// Random elements in text order, positions from 0 to `end`: paragraphs (empty, bulleted, with
// images and breaks), tables with a caption or cells of text, tables without text, gaps between.
Elements ordered_elements(const std::function<std::uint64_t(std::uint64_t)>& draw, std::uint32_t& end) {
    Elements out;
    std::uint32_t pos = 0;
    const auto paragraph = [&] {
        // One paragraph in three is bulleted.
        page::Element el = para(pos, {}, draw(3) == 0);
        const std::uint64_t runs = draw(4);
        for (std::uint64_t r = 0; r < runs; ++r) {
            switch (draw(4)) {
                case 0: el.runs.push_back(image()); break;
                case 1: el.runs.push_back(line_break()); break;
                default: {
                    // Zero to four copies of one letter; an empty string still adds a run, with no
                    // positions.
                    const std::string s(draw(5), static_cast<char>('a' + draw(26)));
                    el.runs.push_back(text(s, pos));
                    pos += static_cast<std::uint32_t>(s.size());
                }
            }
        }
        // The paragraph may end one position past its last run.
        pos += static_cast<std::uint32_t>(draw(2));
        el.text_end = pos;
        return el;
    };
    const std::uint64_t count = draw(14);
    for (std::uint64_t i = 0; i < count; ++i) {
        pos += static_cast<std::uint32_t>(draw(2));
        const std::uint64_t kind = draw(6);
        // Half of the draws give a paragraph; kind 3 gives a captioned table, kind 4 a table with
        // no text at all, kind 5 one to three cells of text.
        if (kind < 3) {
            out.push_back(paragraph());
            continue;
        }
        // The table starts with one empty slot, so later cells follow that empty first cell.
        page::Element t = table(empty_cell(0));
        t.text_start = pos;
        pos += static_cast<std::uint32_t>(draw(2));
        if (kind == 3) t.container->caption.push_back(paragraph());
        if (kind >= 4) {
            const std::uint64_t cells = kind == 5 ? 1 + draw(3) : 0;
            for (std::uint64_t c = 0; c < cells; ++c) {
                t.container->table.cells.push_back({});
                // Rows are drawn at random, so a cell on row 0 can follow one on row 1.
                t.container->table.cells.back().row = static_cast<std::uint32_t>(draw(2));
                t.container->cells.push_back(list(paragraph()));
            }
        }
        pos += static_cast<std::uint32_t>(draw(2));
        t.text_end = pos;
        out.push_back(std::move(t));
    }
    end = pos;
    return out;
}

// A page's copy visits only the elements near the range when they are in text order, and every
// one when they are not: either way it is the copy of the plain walk.
TEST(PageText, PagesInOrderAndOutOfOrderCopyAsTheWalk) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const std::function<std::uint64_t(std::uint64_t)> draw = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    std::size_t shuffled_out_of_order = 0;
    for (int round = 0; round < 600; ++round) {
        std::uint32_t end = 0;
        page::Page p;
        p.elements = ordered_elements(draw, end);
        // Checks the builder itself before any change to the order.
        ASSERT_TRUE(page::in_text_order(p.elements)) << round;
        if (round % 3 == 2) {
            // Two elements swapped, or one reaching into the next.
            if (p.elements.size() >= 2) {
                // a is at most size − 2; the partner index lies in [a + 1, size − 1], so the swap
                // always moves two different places.
                const std::size_t a = draw(p.elements.size() - 1);
                if (draw(2) == 0) {
                    std::swap(p.elements[a], p.elements[a + 1 + draw(p.elements.size() - 1 - a)]);
                } else {
                    // Makes a reach one position into the next element's start.
                    p.elements[a].text_end = p.elements[a + 1].text_start + 1;
                }
            }
            // A change may leave the list in order (for instance when both swapped elements have
            // no text), so only real disorder is counted.
            shuffled_out_of_order += !page::in_text_order(p.elements);
        }
        // The page's flag decides whether its copy may search by position; it must match the
        // actual order for the two copies to agree.
        p.in_order = page::in_text_order(p.elements);
        for (int k = 0; k < 40; ++k) {
            // from and to may land up to two past the text; the first range of each round runs to
            // END.
            const auto from = static_cast<std::uint32_t>(draw(end + 3));
            const auto to = k == 0 ? END : static_cast<std::uint32_t>(draw(end + 3));
            // The span overload walks every element and is the reference here.
            const std::string walked = export_::range_text(std::span<const page::Element>(p.elements), from, to, UTF8);
            ASSERT_EQ(export_::range_text(p, from, to, UTF8), walked)
                << "round " << round << " [" << from << "," << to << ") in order " << p.in_order;
        }
    }
    // The swaps and overlaps must make well over half of the 200 changed pages out of order, or
    // the out-of-order path is hardly tested.
    EXPECT_GT(shuffled_out_of_order, 100u);
}

// Out of order, a search by position would miss the first paragraph: the page walks them all.
TEST(PageText, APageOutOfOrderIsWalked) {
    page::Page p;
    p.elements = list(para(10, {text("later", 10)}), para(0, {text("early", 0)}));
    p.elements[0].text_end = 15;
    p.elements[1].text_end = 5;
    p.in_order = page::in_text_order(p.elements);
    EXPECT_FALSE(p.in_order);
    EXPECT_EQ(export_::range_text(p, 0, 20, UTF8), "later\nearly\n");
    // Elements come in list order, not position order: "la" from the first paragraph (10..12)
    // comes before "rly" from the second (2..5) and its LF.
    EXPECT_EQ(export_::range_text(p, 2, 12, UTF8), "larly\n");
}

// Every page of every document seed: the whole range is the text of every element in order.
TEST(PageText, WholeRangeOfEveryFuzzSeedPage) {
    // QR_FUZZ_CORPUS_DIR is given by the build; the test fails at once if its "doc" folder is
    // missing.
    const std::filesystem::path dir = std::filesystem::path(QR_FUZZ_CORPUS_DIR) / "doc";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t pages = 0;
    std::size_t in_order = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        qr::read::doc::FileImage bytes{std::istreambuf_iterator<char>(in), {}};
        auto opened = qr::read::doc::classify_document(std::move(bytes));
        // Files that classify_document rejects are skipped rather than failed.
        if (!opened) continue;
        const auto& document = *opened;
        const auto charset = qr::read::charset::text_charset(document->text_flags, document->mib_enum);
        const EncodingClass encoding = layout::encoding_class(charset);
        const auto& starts = page::page_starts(*document);
        // Only the first 64 pages of each document are built, to bound the run time.
        const std::uint32_t count = starts ? static_cast<std::uint32_t>(std::min<std::size_t>(starts->size(), 64)) : 0;
        for (std::uint32_t p = 0; p < count; ++p) {
            auto built = page::build_page(document, p);
            if (!built) continue;
            ++pages;
            const std::string all = whole(built->elements);
            const bool extent = export_::elements_extent(built->elements).present;
            // A page whose elements have no extent copies nothing over the whole range.
            EXPECT_EQ(export_::range_text(built->elements, 0, END, encoding), extent ? all : "")
                << entry.path().filename() << " page " << p;
            // The exported text must already be valid UTF-8: sanitizing it changes nothing.
            EXPECT_EQ(sys::utf8::sanitize(all), all) << entry.path().filename() << " page " << p;
            in_order += built->in_order;
            // The span runs one position past the page's text end, so some ranges start or end
            // beyond the text.
            const auto span = built->text_end - built->text_start + 2;
            for (std::uint32_t k = 0; k < 16; ++k) {
                // Multiples of k, taken modulo the span, spread from over the page; to adds a
                // second offset, so ranges of many lengths are tried, some past the text.
                const std::uint32_t from = built->text_start + (k * 7919u) % span;
                const std::uint32_t to = from + (k * 104729u) % span;
                EXPECT_EQ(export_::range_text(*built, from, to, encoding),
                          export_::range_text(std::span<const page::Element>(built->elements), from, to, encoding))
                    << entry.path().filename() << " page " << p << " [" << from << "," << to << ")";
            }
        }
    }
    // The corpus must produce at least six pages, more than half of them in text order.
    EXPECT_GT(pages, 5u);
    EXPECT_GT(in_order, pages / 2);
}

}  // namespace
