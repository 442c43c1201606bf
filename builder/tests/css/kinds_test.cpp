/*
 * Tests the kind tables. Colours, generic records and borders are interned into per-category
 * record lists, and a stored record is split into one head and up to three extension columns.
 * Tables are built from a converter's text, paragraph and cell styles, and style runs are
 * rewritten as kind indices. Interning adds records and indices to the KindState it is given, so
 * every test starts from a fresh state. Tables are read only after build_kind_tables or the
 * interners have run.
 */
#include "css/kinds.h"

#include "css/cells/kind_counts.h"
#include "read/doc.h"
#include "read/props.h"
#include "vazir.h"
#include "zuvu/properties.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

namespace kinds = css::kinds;
namespace rp = qr::read::props;
using Bytes = std::vector<std::uint8_t>;
using css::builder::BlockStyle;
using css::builder::CellFormat;
using css::builder::TextStyle;
using kinds::KindState;

// Records a failure when the result is an error and returns 0 in that case, so loops keep going
// and later equality checks fail on the 0 instead of dereferencing an error.
std::uint32_t ok(const kinds::Result<std::uint32_t>& r) {
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : 0;
}

// Splits one record into a fresh table, so heads and every extension column hold only that
// record's pieces; callers read element 0 of each.
kinds::KindTable split(std::uint8_t category, const Bytes& record) {
    kinds::KindTable t;
    kinds::split_kind(category, record, t);
    return t;
}

// Interns each colour alone and checks the colour_depth mask it sets, the index it gets and the
// stored record.
TEST(Kinds, ColourDepth) {
    struct Case {
        std::uint8_t r, g, b, mask;
    };
    // Each row is r, g, b and the exact mask expected after that single colour; greys, non-greys
    // and near-greys appear side by side.
    const Case cases[] = {
        {0x80, 0x80, 0x80, 0x10}, {0x55, 0x55, 0x55, 0x02}, {0xAA, 0xAA, 0xAA, 0x02}, {0x22, 0x22, 0x22, 0x04},
        {0x11, 0x11, 0x11, 0x04}, {0xEE, 0xEE, 0xEE, 0x04}, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00},
        {0x20, 0x40, 0xA0, 0x00}, {0x12, 0x12, 0x12, 0x10}, {0x20, 0x40, 0xA1, 0x10}, {0x55, 0x55, 0x56, 0x10},
    };
    for (const Case& c : cases) {
        KindState state;
        const std::uint32_t index = ok(kinds::intern_colour(state, c.r, c.g, c.b));
        EXPECT_EQ(state.colour_depth, c.mask) << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b);
        // Black too is a colour a style gives.
        EXPECT_EQ(index, 1u);
        // A colour record is four bytes: a leading 0, then r, g, b.
        EXPECT_EQ(state.categories[kinds::kColours].records[0], (Bytes{0, c.r, c.g, c.b}));
    }
    KindState state;
    ok(kinds::intern_colour(state, 0x55, 0x55, 0x55));
    ok(kinds::intern_colour(state, 0x22, 0x22, 0x22));
    // Interning the first grey again returns its old index 1 and adds no record.
    EXPECT_EQ(ok(kinds::intern_colour(state, 0x55, 0x55, 0x55)), 1u);
    // Masks of distinct colours OR together: 0x02 from the 0x55 grey and 0x04 from the 0x22 grey
    // give 0x06.
    EXPECT_EQ(state.colour_depth, 0x06);
}

TEST(Kinds, Interning) {
    KindState state;
    // An all-zero record maps to index 0 and is not stored, so the category stays empty.
    EXPECT_EQ(ok(kinds::intern_kind(state, 3, Bytes(10, 0))), 0u);
    EXPECT_EQ(state.count(3), 0u);
    // New distinct records get indices 1, 2, … in the order they are first seen; a repeat returns
    // its first index.
    EXPECT_EQ(ok(kinds::intern_kind(state, 3, Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0})), 1u);
    EXPECT_EQ(ok(kinds::intern_kind(state, 3, Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0})), 2u);
    EXPECT_EQ(ok(kinds::intern_kind(state, 3, Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0})), 1u);
    EXPECT_EQ(ok(kinds::intern_kind(state, 4, Bytes{0, 0, 1, 0, 0})), 1u);  // categories apart
}

// Fills category 1 to kMaxRecords. Each record carries i in its last three bytes, so every record
// is distinct and non-zero, and starting at 1 makes each index equal i.
TEST(Kinds, MoreThan0xFFFDRecordsInACategory) {
    KindState state;
    for (std::uint32_t i = 1; i <= kinds::kMaxRecords; ++i)
        ASSERT_EQ(ok(kinds::intern_kind(state, 1, Bytes{0, static_cast<std::uint8_t>(i >> 16),
                                                        static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)})),
                  i);
    // One more distinct record past the limit fails with the status below and stores nothing.
    const auto past = kinds::intern_kind(state, 1, Bytes{0, 0xFF, 0xFF, 0xFF});
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().status, 0x85160001u);
    EXPECT_EQ(state.count(1), kinds::kMaxRecords);
    // After the failure, records already stored are still found at their old indices.
    EXPECT_EQ(ok(kinds::intern_kind(state, 1, Bytes{0, 0, 0, 7})), 7u);  // the known still found
}

// W holds one byte per side (widths or style codes); C holds three colour bytes per side.
TEST(Kinds, Borders) {
    using W = std::array<std::uint8_t, 4>;
    using C = std::array<std::uint8_t, 12>;
    // All-zero colours still intern: the record expects colour index 1 on every side.
    const C black{};
    {
        // Four equal sides: present, colour and style given on each.
        KindState state;
        const std::uint32_t b = ok(kinds::intern_border(state, W{1, 1, 1, 1}, black, W{1, 1, 1, 1}, 0x0FFF00));
        EXPECT_EQ(b, 1u);
        const Bytes& r = state.categories[kinds::kBorders].records[0];
        // The 18-byte record ends with the four widths (bytes 10 to 13) and the four mapped style
        // bytes (14 to 17); style code 1 is stored as 0x90.
        EXPECT_EQ(r, (Bytes{0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0x90, 0x90, 0x90, 0x90}));
        // Four equal sides split into one four-byte head with flag byte 0 and no extension
        // entries.
        const auto t = split(kinds::kBorders, r);
        EXPECT_EQ(t.heads[0], (Bytes{0x00, 0x01, 0x01, 0x90}));
        EXPECT_TRUE(t.ext1.empty());
        EXPECT_TRUE(t.ext2.empty());
    }
    // A side counts only with a style code, its present bit and a width.
    struct Case {
        const char* name;
        W widths, styles;
        std::uint32_t flags;
        std::optional<Bytes> record;
    };
    // Side 0 is given colour 0x10 0x20 0x30 and side 3 is given 0x40 0x50 0x60; the middle sides
    // are black.
    const C colours{0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0, 0x40, 0x50, 0x60};
    // In the mapped case, code 9 is stored as 0x50 and 10 as 0x30, while code 2 and code 0 are
    // stored as 0. Side 3's width 5 is dropped along with its style.
    const Case cases[] = {
        {"no style code", W{1, 1, 1, 1}, W{0, 0, 0, 0}, 0x0FFF00, std::nullopt},
        {"not present", W{1, 1, 1, 1}, W{1, 1, 1, 1}, 0x0FF000, std::nullopt},
        {"no width", W{0, 0, 0, 0}, W{1, 1, 1, 1}, 0x0FFF00, std::nullopt},
        {"style codes mapped, others 0", W{2, 3, 4, 5}, W{2, 9, 10, 0}, 0x070F00,
         Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 0, 0x50, 0x30, 0, 0}},
        {"style without its bit stored 0", W{2, 0, 0, 0}, W{3, 0, 0, 0}, 0x000100,
         Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"colours of sides 0 and 3", W{1, 0, 0, 1}, W{1, 0, 0, 1}, 0x099900,
         Bytes{0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 0x90, 0, 0, 0x90}},
    };
    for (const Case& c : cases) {
        KindState state;
        const std::uint32_t b = ok(kinds::intern_border(state, c.widths, colours, c.styles, c.flags));
        // When no side counts, the result is 0 and neither a border nor any of its colours is
        // interned.
        if (!c.record) {
            EXPECT_EQ(b, 0u) << c.name;
            EXPECT_EQ(state.count(kinds::kBorders), 0u) << c.name;
            EXPECT_EQ(state.count(kinds::kColours), 0u) << c.name;
            continue;
        }
        ASSERT_EQ(b, 1u) << c.name;
        EXPECT_EQ(state.categories[kinds::kBorders].records[0], *c.record) << c.name;
    }
}

// Every head and extension rule, category by category.
TEST(Kinds, SplitIntoColumns) {
    // One record of a category, with the head and extension entries expected when it is split.
    struct Row {
        const char* name;
        std::uint8_t category;
        Bytes record, head;
        std::optional<Bytes> e1, e2, e3;
    };
    // As the rows show, head byte 0 takes 0x10, 0x20 and 0x40 when ext1, ext2 and ext3 get an
    // entry. For font, text style, paragraph and cell records its low bits come from record byte
    // 0, so a font record 0x13 yields an empty ext1.
    const std::vector<Row> rows = {
        {"font", 0, {0x02, 12}, {0x02, 12}, {}, {}, {}},
        {"font with 0x10: an empty ext1", 0, {0x13, 9}, {0x13, 9}, Bytes{}, {}, {}},
        {"colour", 1, {0, 1, 2, 3}, {0, 1, 2, 3}, {}, {}, {}},
        {"pair (3, 0)", 2, {0, 0, 3, 0, 0, 0}, {0x00, 3}, {}, {}, {}},
        {"pair (3, 2)", 2, {0, 0, 3, 0, 2, 0}, {0x10, 3}, Bytes{0, 2}, {}, {}},
        {"pair (0x103, 0)", 2, {0, 0, 3, 1, 0, 0}, {0x10, 3}, Bytes{1, 0}, {}, {}},
        {"pair (3, 0x201)", 2, {0, 0, 3, 0, 1, 2}, {0x30, 3}, Bytes{0, 1}, Bytes{2}, {}},
        {"spacing r3 only", 3, {0, 0, 0, 5, 0, 5, 0, 0, 0, 0}, {0x00, 5}, {}, {}, {}},
        {"spacing r3 = r5 needs no ext1", 3, {0, 0, 0, 5, 0, 5, 0, 0, 0, 1}, {0x20, 5}, {}, Bytes{0, 0, 0, 1}, {}},
        {"spacing r2", 3, {0, 0, 1, 5, 0, 5, 0, 0, 0, 0}, {0x10, 5}, Bytes{0, 1, 0, 5}, {}, {}},
        {"spacing r4", 3, {0, 0, 0, 5, 1, 5, 0, 0, 0, 0}, {0x10, 5}, Bytes{0, 0, 1, 5}, {}, {}},
        {"spacing r3 ≠ r5", 3, {0, 0, 0, 5, 0, 6, 7, 0, 0, 0}, {0x30, 5}, Bytes{0, 0, 0, 6}, Bytes{7, 0, 0, 0}, {}},
        {"sums all equal", 4, {0, 4, 4, 4, 4}, {0x00, 4}, {}, {}, {}},
        {"sums r1 = r3, r2 = r4", 4, {0, 4, 2, 4, 2}, {0x10, 4}, Bytes{2}, {}, {}},
        {"sums r1 ≠ r3", 4, {0, 4, 4, 3, 4}, {0x30, 4}, Bytes{4}, Bytes{3, 4}, {}},
        {"sums r2 ≠ r4", 4, {0, 4, 4, 4, 3}, {0x30, 4}, Bytes{4}, Bytes{4, 3}, {}},
        {"border equal sides", 5, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0x90, 0x90, 0x90, 0x90},
         {0x00, 1, 1, 0x90}, {}, {}, {}},
        {"border widths differ", 5, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 1, 1, 0x90, 0x90, 0x90, 0x90},
         {0x10, 1, 1, 0x90}, Bytes{0, 0, 2, 1, 1, 0x90, 0x90, 0x90}, {}, {}},
        {"border styles differ", 5, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0x90, 0x90, 0x50, 0x90},
         {0x10, 1, 1, 0x90}, Bytes{0, 0, 1, 1, 1, 0x90, 0x50, 0x90}, {}, {}},
        {"border colour 0 high", 5, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x90, 0x90, 0x90, 0x90},
         {0x10, 1, 1, 0x90}, Bytes{0, 1, 1, 1, 1, 0x90, 0x90, 0x90}, {}, {}},
        {"border colours differ", 5, {0, 0, 1, 0, 2, 0, 1, 0, 4, 3, 1, 1, 1, 1, 0x90, 0x90, 0x90, 0x90},
         {0x20, 1, 1, 0x90}, {}, Bytes{0, 2, 0, 1, 3, 4}, {}},
        {"text style head only", 6, {2, 6, 7, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x02, 6, 7, 8}, {}, {}, {}},
        {"text style mark byte", 6, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0}, {0x11, 0, 0, 0},
         Bytes{0, 0, 9, 0}, {}, {}},
        {"text style text byte, border, sums", 6, {0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 5, 0, 0, 0, 0}, {0x10, 0, 0, 0},
         Bytes{3, 4, 0, 5}, {}, {}},
        {"text style high bytes", 6, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0, 0, 0, 0, 0}, {0x30, 0, 1, 2},
         Bytes{3, 4, 0, 0}, Bytes{1, 2, 3, 4}, {}},
        {"text style values, big-endian", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0}, {0x40, 0, 0, 0},
         {}, {}, Bytes{0x12, 0x34, 0, 0}},
        {"text style second value", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {0x40, 0, 0, 0}, {}, {},
         Bytes{0, 0, 0, 1}},
        {"paragraph head only", 7, {0x0F, 0x3F, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0}, {0x0F, 0x3F, 1, 2}, {}, {}, {}},
        {"paragraph spacing", 7, {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}, {0x10, 0, 0, 0}, Bytes{0, 0, 3, 0}, {}, {}},
        {"paragraph border", 7, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, {0x10, 0, 0, 0}, Bytes{0, 0, 0, 4}, {}, {}},
        {"paragraph code and pair high", 7, {0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}, {0x10, 0, 1, 3},
         Bytes{2, 4, 0, 0}, {}, {}},
        {"paragraph sums alone", 7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}, {0x20, 0, 0, 0}, {}, Bytes{0, 0, 0, 5}, {}},
        {"paragraph spacing and border high", 7, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0x21, 0x43},
         {0x30, 0, 0, 0}, Bytes{0, 0, 1, 3}, Bytes{2, 4, 0x43, 0x21}, {}},
        {"cell head only", 8, {2, 0, 5, 0, 0, 0, 0, 0, 0, 0}, {0x02, 5}, {}, {}, {}},
        {"cell flag byte", 8, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0}, {0x10, 0}, Bytes{4, 0, 0, 0}, {}, {}},
        {"cell sums, colour, value", 8, {1, 0, 0, 0, 2, 0, 3, 0, 4, 0}, {0x11, 0}, Bytes{0, 2, 3, 4}, {}, {}},
        // A non-zero index brings ext1 even when only its high byte is set.
        {"cell high bytes", 8, {0, 0, 1, 1, 0, 2, 0, 3, 0, 4}, {0x30, 1}, Bytes{0, 0, 0, 0}, Bytes{1, 2, 3, 4}, {}},
        {"cell border high only", 8, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0x20, 0}, {}, Bytes{1, 0, 0, 0}, {}},
        {"cell value high only", 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x30, 0}, Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 1}, {}},
    };
    for (const Row& row : rows) {
        const auto t = split(row.category, row.record);
        // Splitting a single record always yields exactly one head.
        ASSERT_EQ(t.heads.size(), 1u);
        EXPECT_EQ(t.heads[0], row.head) << row.name;
        // An empty column maps to nullopt and a filled one to its first entry, so a row's nullopt
        // means no entry while Bytes{} means one empty entry.
        auto column = [](const std::vector<Bytes>& c) { return c.empty() ? std::nullopt : std::optional(c[0]); };
        EXPECT_EQ(column(t.ext1), row.e1) << row.name;
        EXPECT_EQ(column(t.ext2), row.e2) << row.name;
        EXPECT_EQ(column(t.ext3), row.e3) << row.name;
    }
}

// Styles 1 and 2 differ only in bytes that do not reach the record, so both get kind 1. The
// all-zero text style and the empty block style get kind 0.
TEST(Kinds, EmptyStyleAndFieldsThatDoNotReachTheRecord) {
    css::builder::Converter conv;
    conv.text_styles = {TextStyle{}, TextStyle{}, TextStyle{}};
    conv.text_styles[1][0] = 0x01;  // position code 1
    conv.text_styles[2] = conv.text_styles[1];
    conv.text_styles[2][2] = 0x7F;   // byte 2 is not read
    conv.text_styles[2][12] = 0x04;  // box flag bits without a use here
    // Every style here has at least one use, so every style is read.
    conv.text_style_uses = {3, 1, 1};
    conv.block_styles = {BlockStyle{}};
    conv.block_style_uses = {5};
    KindState state;
    ASSERT_TRUE(kinds::build_kind_tables(state, conv).ok());
    EXPECT_EQ(state.text_styles[0].kind, 0u);
    EXPECT_EQ(state.text_styles[1].kind, 1u);
    EXPECT_EQ(state.text_styles[2].kind, 1u);
    EXPECT_EQ(state.paragraph_styles[0].kind, 0u);
    // Only category 6 holds a record, the one shared by text styles 1 and 2.
    for (std::uint8_t c = 0; c < kinds::kCategories; ++c) EXPECT_EQ(state.count(c), c == 6 ? 1u : 0u) << int(c);
    // Only non-empty categories come back, so there is a single table.
    const auto tables = kinds::collect_kind_tables(state);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].category, 6);
}

// A non-zero text style with zero uses keeps kind 0 and yields no table.
TEST(Kinds, UnusedStylesMakeNoKinds) {
    css::builder::Converter conv;
    conv.text_styles = {TextStyle{}};
    conv.text_styles[0][0] = 0x02;
    conv.text_style_uses = {0};
    KindState state;
    ASSERT_TRUE(kinds::build_kind_tables(state, conv).ok());
    EXPECT_EQ(state.text_styles[0].kind, 0u);
    EXPECT_TRUE(kinds::collect_kind_tables(state).empty());
}

TEST(Kinds, Limits) {
    {
        // 256 distinct paragraph styles: every one is interned, then the build fails.
        css::builder::Converter conv;
        for (int i = 0; i < 256; ++i) {
            BlockStyle s{};
            // A distinct value in byte 4 makes each of the 256 block styles a distinct record.
            s[4] = static_cast<std::uint8_t>(i);  // a font size: kind-0 and kind-7 records apart
            s[1] = 0x20;
            conv.block_styles.push_back(s);
            conv.block_style_uses.push_back(1);
        }
        KindState state;
        const auto built = kinds::build_kind_tables(state, conv);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().status, 0xFFFFFFFEu);
        // All 256 paragraph records are stored before the build reports the failure.
        EXPECT_EQ(state.count(kinds::kParagraphStyles), 256u);
        // With the last style dropped, 255 paragraph styles build without error.
        conv.block_styles.pop_back();
        conv.block_style_uses.pop_back();
        KindState fits;
        EXPECT_TRUE(kinds::build_kind_tables(fits, conv).ok());
    }
    {
        css::builder::Converter conv;
        // Uses come from state.cell_styles, not from the converter. A 43-byte format with a use
        // fails; with no use it is never read, so the build passes.
        conv.cell_formats[4] = Bytes(43, 1);
        KindState state;
        state.cell_styles[4].uses = 1;
        auto built = kinds::build_kind_tables(state, conv);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().status, 0x80000000u);
        state.cell_styles[4].uses = 0;  // unused: not read
        EXPECT_TRUE(kinds::build_kind_tables(state, conv).ok());
        // A use of cell style 5, which the converter has no format for, fails with a different
        // status.
        state.cell_styles[5].uses = 1;  // used, but the conversion has no such format
        built = kinds::build_kind_tables(state, conv);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().status, 0xFFFFFFFFu);
    }
    {
        // A cell width with the first option off.
        css::builder::Converter conv;
        // A 44-byte format with byte 38 set to 50 and first_option off fails the build.
        Bytes cell(44, 0);
        cell[38] = 50;
        conv.cell_formats[1] = cell;
        KindState state;
        state.cell_styles[1].uses = 1;
        state.first_option = false;
        const auto built = kinds::build_kind_tables(state, conv);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().status, 0xFFFFFFFEu);
    }
}

// Each run's second field names a style and is replaced by that style's kind: text style 1 has
// kind 7, style 0 kind 0, and paragraph style 0 kind 3.
TEST(Kinds, RunsToKinds) {
    KindState state;
    state.text_styles = {{1, 0}, {2, 7}};
    state.paragraph_styles = {{1, 3}};
    std::vector<css::builder::Run> text = {{0, 1}, {5, 0}, {9, 1}};
    std::vector<css::builder::Run> paragraphs = {{0, 0}};
    ASSERT_TRUE(kinds::runs_to_kinds(state, text, paragraphs).ok());
    EXPECT_EQ(text, (std::vector<css::builder::Run>{{0, 7}, {5, 0}, {9, 7}}));
    EXPECT_EQ(paragraphs, (std::vector<css::builder::Run>{{0, 3}}));
    // kind_counts turns the rewritten runs into parallel lists of positions and kinds.
    const auto counts = css::cells::kind_counts(text);
    EXPECT_EQ(counts.positions, (std::vector<std::uint32_t>{0, 5, 9}));
    EXPECT_EQ(counts.kinds, (std::vector<std::uint32_t>{7, 0, 7}));

    // The paragraph run names style 1, but only style 0 exists; past_text names text style 2, past
    // the two text styles.
    std::vector<css::builder::Run> bad = {{0, 0}, {4, 1}};
    const auto before = bad;
    std::vector<css::builder::Run> past_text = {{0, 2}};
    const auto failed = kinds::runs_to_kinds(state, past_text, bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status, 0xFFFFFFFFu);
    // The failed call leaves the paragraph runs exactly as they were.
    EXPECT_EQ(bad, before);
    // Text, which now holds kinds 7, 0 and 7, is also unchanged after this call fails.
    const auto failed2 = kinds::runs_to_kinds(state, text, bad);
    ASSERT_FALSE(failed2.ok());
    EXPECT_EQ(text, (std::vector<css::builder::Run>{{0, 7}, {5, 0}, {9, 7}}));
}

}  // namespace
