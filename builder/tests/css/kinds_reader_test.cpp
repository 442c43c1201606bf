// Styles → kind tables → property records and directory → the reader: every
// used style reads back as its own values.
#include "css/kinds.h"

#include "read/doc.h"
#include "read/props.h"
#include "vazir.h"
#include "zuvu/properties.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

namespace kinds = css::kinds;
namespace rp = qr::read::props;
using Bytes = std::vector<std::uint8_t>;
using css::builder::BlockStyle;
using css::builder::TextStyle;

// The kind tables as the document's records, read back by the reader.
rp::Properties read_back(const kinds::KindState& state) {
    // Stores each kind table as one property record with a directory entry of its kind and count
    // 1. It builds the document, then builds properties from it. Any failure is flagged and gives
    // empty Properties, so later checks fail rather than crash.
    testsupport::VazirDb db;
    std::vector<zuvu::DirectoryEntry> dir;
    for (const kinds::KindTable& t : kinds::collect_kind_tables(state)) {
        const zuvu::PropertyItem item = kinds::property_item(t);
        dir.push_back({db.add(zuvu::property_record(item, false).bytes), item.kind, 1});
    }
    db.record0.property_directory = db.add(zuvu::property_directory(dir));
    auto opened = qr::read::doc::classify_document(db.build());
    EXPECT_TRUE(opened.ok());
    if (!opened.ok()) return {};
    auto props = rp::build_properties(**opened);
    EXPECT_TRUE(props.ok());
    if (!props.ok()) return {};
    EXPECT_TRUE(props->problems.empty());
    return std::move(*props);
}

// Little-endian 16-bit value at `at`.
std::uint16_t le16(std::span<const std::uint8_t> s, std::size_t at) {
    return static_cast<std::uint16_t>(s[at] | s[at + 1] << 8);
}

rp::Rgb rgb_at(std::span<const std::uint8_t> s, std::size_t at) { return {s[at], s[at + 1], s[at + 2]}; }

// Style codes 1–9 index the table; every other code gives 0.
std::uint8_t mapped(std::uint8_t code) {
    static constexpr std::uint8_t kMap[] = {0x90, 0x50, 0x60, 0x70, 0x80, 0x20, 0x40, 0x10, 0x30};
    return code >= 1 && code <= 9 ? kMap[code - 1] : 0;
}

// What the reader must see of a style's box: offsets of its own layout.
struct Box {
    // Byte offsets, within one style, of the box fields the reader decodes.
    std::size_t flags, spacings, sides, widths, colours, styles, first, second;
};
constexpr Box kTextBox{12, 16, 24, 32, 36, 48, 53, 56};
// Each offset is 4 lower than in the text style's box.
constexpr Box kParagraphBox{8, 12, 20, 28, 32, 44, 49, 52};

// A side is reported only when its style byte, its presence bit (8+i) and its width are all
// nonzero. The style is mapped only under bit 16+i, and the colour (3 bytes per side) is read only
// under bit 12+i. For example, flags 0x100 with style 1 and width 2 on side 0 give width 2, style
// 0 and no colour.
rp::Borders expected_borders(std::span<const std::uint8_t> s, std::uint32_t flags, std::size_t widths,
                             std::size_t colours, std::size_t styles) {
    rp::Borders b{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (s[styles + i] == 0 || !(flags >> (8 + i) & 1) || s[widths + i] == 0) continue;
        b[i].width = s[widths + i];
        b[i].style = flags >> (16 + i) & 1 ? mapped(s[styles + i]) : 0;
        if (flags >> (12 + i) & 1) b[i].colour = rgb_at(s, colours + 3 * i);
    }
    return b;
}

// Under bit 4+i, side i is the sum of its two bytes. For example, bytes 1 and 2 give 3.
rp::Padding expected_padding(std::span<const std::uint8_t> s, std::uint32_t flags, std::size_t sides) {
    std::array<std::uint8_t, 4> p{};
    for (std::size_t i = 0; i < 4; ++i)
        if (flags & (0x10u << i)) p[i] = static_cast<std::uint8_t>(s[sides + 2 * i] + s[sides + 2 * i + 1]);
    return {p[0], p[1], p[2], p[3]};
}

template <class Style>
void expect_box(std::span<const std::uint8_t> s, const Box& l, const Style& got, const std::string& what) {
    // The three flag bytes read as one 24-bit little-endian value.
    const std::uint32_t flags = s[l.flags] | std::uint32_t(s[l.flags + 1]) << 8 | std::uint32_t(s[l.flags + 2]) << 16;
    rp::ColourPair pair;
    if (s[l.flags] & 1) pair.text = rgb_at(s, l.first);
    if (s[l.flags] & 2) pair.background = rgb_at(s, l.second);
    EXPECT_EQ(got.colours, pair) << what;
    const auto sp = s.subspan(l.spacings, 8);
    // The eight spacing bytes are interleaved. The reader's margins list the even-indexed bytes
    // first, then the odd-indexed ones.
    EXPECT_EQ(got.margins.values, (std::array<std::uint8_t, 8>{sp[0], sp[2], sp[4], sp[6], sp[1], sp[3], sp[5], sp[7]}))
        << what;
    EXPECT_EQ(got.padding, expected_padding(s, flags, l.sides)) << what;
    EXPECT_EQ(got.borders, expected_borders(s, flags, l.widths, l.colours, l.styles)) << what;
}

// Random styles over a small palette, so no category passes 255 kinds.
struct Styles {
    // Every colour is drawn from 26 values: 24 random ones plus black and a grey.
    std::mt19937 rng;
    std::vector<rp::Rgb> palette;

    explicit Styles(unsigned seed) : rng(seed) {
        for (int i = 0; i < 24; ++i) palette.push_back({byte(), byte(), byte()});
        palette.push_back({0, 0, 0});
        palette.push_back({0x55, 0x55, 0x55});
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(rng()); }
    std::uint8_t small(unsigned n) { return static_cast<std::uint8_t>(rng() % n); }
    void colour(std::span<std::uint8_t> s, std::size_t at) {
        const rp::Rgb c = palette[rng() % palette.size()];
        s[at] = c.red;
        s[at + 1] = c.green;
        s[at + 2] = c.blue;
    }
    void box(std::span<std::uint8_t> s, const Box& l) {
        s[l.flags] = byte();
        s[l.flags + 1] = byte();
        s[l.flags + 2] = byte();
        // About two spacing bytes in three are zero.
        for (std::size_t i = 0; i < 8; ++i) s[l.spacings + i] = rng() % 3 ? 0 : small(20);
        for (std::size_t i = 0; i < 8; ++i) s[l.sides + i] = small(8);
        for (std::size_t i = 0; i < 4; ++i) {
            s[l.widths + i] = small(4);
            s[l.styles + i] = small(11);
            colour(s, l.colours + 3 * i);
        }
        colour(s, l.first);
        colour(s, l.second);
    }
    TextStyle text() {
        TextStyle s{};
        s[0] = byte();
        s[1] = byte();
        s[4] = small(30);
        s[5] = small(30);
        if (rng() % 2) s[8] = byte();
        if (rng() % 3 == 0) s[11] = byte();
        s[52] = rng() % 2 ? small(40) : 0;
        box(s, kTextBox);
        return s;
    }
    BlockStyle paragraph() {
        BlockStyle s{};
        s[0] = byte();
        s[1] = byte();
        s[4] = small(40);
        box(s, kParagraphBox);
        return s;
    }
    // A 44-byte cell laid out at the offsets expected_cell reads.
    Bytes cell() {
        Bytes s(44, 0);
        s[0] = byte();
        s[1] = byte();
        s[2] = byte();
        for (std::size_t i = 0; i < 8; ++i) s[4 + i] = small(8);
        for (std::size_t i = 0; i < 4; ++i) {
            s[12 + i] = small(4);
            s[28 + i] = small(11);
            colour(s, 16 + 3 * i);
        }
        colour(s, 32);
        s[35] = byte();
        s[36] = small(2);
        if (rng() % 2) s[38] = byte();
        if (rng() % 3 == 0) s[39] = small(3);
        s[40] = rng() % 2 ? byte() : 0;
        s[41] = rng() % 2 ? byte() : 0;
        return s;
    }
};

// Chooses the width's source in order: the 16-bit value at 38, then byte 41, then byte 40. For
// example, with code 0, bit 36 clear, bytes 38–41 zero except byte 40 = 5, the flag becomes 0, the
// width 5 and width_mode 1. With byte 38 = 10 and option bit 0x10 clear, the flag is 1, the width
// 10 and width_mode 0.
rp::CellFormat expected_cell(std::span<const std::uint8_t> s, std::uint32_t second_option) {
    const std::uint16_t cell_flags = le16(s, 0);
    const std::uint32_t flags = cell_flags | std::uint32_t(s[2]) << 16;
    rp::CellFormat f;
    f.borders = expected_borders(s, flags, 12, 16, 28);
    f.padding = expected_padding(s, flags, 4);
    if (cell_flags & 2) f.background = rgb_at(s, 32);
    const std::uint8_t code = s[35] & 0x0F;
    const bool cell_bit = s[36] & 1;
    // Vertical codes 1, 2 and 4, or the cell bit, keep the flag where the width source would
    // otherwise clear it.
    const bool keeps = code == 1 || code == 2 || code == 4 || cell_bit;
    std::uint8_t flag = cell_bit ? 4 : 0;
    std::uint16_t value = le16(s, 38);
    if (value != 0) {
        // Option bit 0x10 drops the 16-bit width entirely.
        if (second_option & 0x10) {
            value = 0;
            if (!keeps) flag = 0;
        } else {
            flag = static_cast<std::uint8_t>(flag + 1);
        }
    } else if (s[41] != 0) {
        value = s[41];
        flag |= 2;
    } else {
        value = s[40];
        if (!keeps) flag = 0;
    }
    f.cell_flags = flag;
    f.width = value;
    f.width_mode = (flag & 3) == 1 ? 0 : (flag & 3) == 0 && value != 0 ? 1 : 2;
    return f;
}

using Combinations = std::array<std::set<std::uint8_t>, kinds::kCategories>;

// The extension flags each category's heads carried.
void note_combinations(const kinds::KindState& state, Combinations& seen) {
    // Bits 4–6 of each head's first byte, collected per category.
    for (const kinds::KindTable& t : kinds::collect_kind_tables(state))
        for (const Bytes& head : t.heads) seen[t.category].insert(head[0] & 0x70);
}

// Styles that give the plain heads random styles rarely give: no extension,
// or only the last one.
void add_crafted(css::builder::Converter& conv, kinds::KindState& state) {
    // Uses are set to 1 so each crafted style is built and checked. Key 1000 lies past the random
    // cells' keys (1 to 178), so nothing is overwritten.
    TextStyle only_position{};
    only_position[0] = 0x01;
    TextStyle only_values{};
    only_values[0] = 0x02;
    only_values[8] = 5;

    TextStyle even{};  // a first colour alone, spacing 3rd = 7th, equal side sums, four equal borders
    // Flag bit 0 sets a first colour. Bits 4–7 set all four paddings, bits 8–15 give every border
    // presence and colour, and bits 16–19 give every border a style.
    even[12] = 0x01 | 0xF0;
    even[13] = 0xFF;
    even[14] = 0x0F;
    // Bytes 18 and 22 are the third and seventh spacing bytes.
    even[18] = even[22] = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        even[24 + 2 * i] = 1;
        even[25 + 2 * i] = 2;
        even[32 + i] = 2;
        even[48 + i] = 1;
        even[36 + 3 * i] = 0x33;
    }
    even[53] = 0x44;
    TextStyle uneven = even;  // the second spacing byte, and one border colour apart
    // Changes spacing byte 1 and the first byte of border 1's colour.
    uneven[17] = 1;
    uneven[39] = 0x66;

    BlockStyle only_flags{};
    only_flags[0] = 0x04;
    Bytes only_vertical(44, 0);
    // Vertical code 2, one of the codes that keep the cell flag.
    only_vertical[35] = 2;

    for (const TextStyle& t : {only_position, only_values, even, uneven}) {
        conv.text_styles.push_back(t);
        conv.text_style_uses.push_back(1);
    }
    conv.block_styles.push_back(only_flags);
    conv.block_style_uses.push_back(1);
    conv.cell_formats[1000] = only_vertical;
    state.cell_styles[1000].uses = 1;
}

// Builds 60 random text and paragraph styles and 60 cells at keys 1, 4, …, 178, all with uses 0–2,
// plus the crafted ones. It builds the kind tables and reads them back. Every used style must then
// decode to the values derived from its bytes.
void check_round_trip(unsigned seed, std::uint32_t second_option, Combinations& seen) {
    Styles gen(seed);
    css::builder::Converter conv;
    for (int i = 0; i < 60; ++i) {
        conv.text_styles.push_back(gen.text());
        conv.text_style_uses.push_back(gen.small(3));
        conv.block_styles.push_back(gen.paragraph());
        conv.block_style_uses.push_back(gen.small(3));
    }
    kinds::KindState state;
    state.second_option = second_option;
    for (std::uint32_t i = 0; i < 60; ++i) {
        conv.cell_formats[3 * i + 1] = gen.cell();
        state.cell_styles[3 * i + 1].uses = gen.small(3);
    }
    add_crafted(conv, state);
    const auto built = kinds::build_kind_tables(state, conv);
    ASSERT_TRUE(built.ok()) << std::hex << built.error().status;
    note_combinations(state, seen);
    const rp::Properties props = read_back(state);

    for (std::size_t i = 0; i < conv.text_styles.size(); ++i) {
        const kinds::StyleKind& k = state.text_styles[i];
        // An unused style keeps kind 0.
        if (k.uses == 0) {
            EXPECT_EQ(k.kind, 0u);
            continue;
        }
        // The converter's text styles are checked against the reader's block styles, and its block
        // styles against the reader's text styles.
        ASSERT_LT(k.kind, props.block_styles.size());
        const auto& s = conv.text_styles[i];
        const rp::BlockStyle& got = props.block_styles[k.kind];
        const std::string what = "text style " + std::to_string(i) + " seed " + std::to_string(seed);
        EXPECT_TRUE(got.valid) << what;
        // The first of bits 0, 1 and 2 of byte 0 that is set gives alignment 1, 2 or 3.
        EXPECT_EQ(got.alignment, s[0] & 1 ? 1 : s[0] & 2 ? 2 : s[0] & 4 ? 3 : 0) << what;
        // Bits 0–3 of byte 1 move up one place and bit 4 of byte 0 lands at bit 0. For example,
        // byte 1 = 0x05 and byte 0 = 0x10 give 0x0B.
        EXPECT_EQ(got.block_flags, (s[1] * 2 & 0x1E) | (s[0] >> 4 & 1)) << what;
        EXPECT_EQ(got.row_height, s[52]) << what;
        // The two indent bytes are summed and read as signed 8-bit.
        EXPECT_EQ(got.first_line_indent, static_cast<std::int8_t>(s[4] + s[5])) << what;
        EXPECT_EQ(got.rule_width, le16(s, 8)) << what;
        EXPECT_EQ(got.rule_size, le16(s, 10)) << what;
        expect_box(s, kTextBox, got, what);
    }
    for (std::size_t i = 0; i < conv.block_styles.size(); ++i) {
        const kinds::StyleKind& k = state.paragraph_styles[i];
        if (k.uses == 0) continue;
        ASSERT_LT(k.kind, props.text_styles.size());
        const auto& s = conv.block_styles[i];
        const rp::TextStyle& got = props.text_styles[k.kind];
        const std::string what = "paragraph style " + std::to_string(i) + " seed " + std::to_string(seed);
        const std::uint8_t g = s[1];
        const std::uint16_t f = le16(s, 0);
        EXPECT_TRUE(got.valid) << what;
        // Family bits are tested in the order 0x20, 0x10, 0x40, 0x80; the first one set wins.
        EXPECT_EQ(got.font_family, g & 0x20 ? 2 : g & 0x10 ? 1 : g & 0x40 ? 3 : g & 0x80 ? 4 : 0) << what;
        EXPECT_EQ(got.font_flag, (g & 1) != 0) << what;
        EXPECT_EQ(got.font_size, s[4]) << what;
        const auto bit = [f](int b) { return (f >> b & 1) != 0; };
        EXPECT_EQ((std::array<bool, 4>{got.italic, got.underline, got.bold, got.link_underline}),
                  (std::array<bool, 4>{bit(2), bit(4), bit(9), bit(10)}))
            << what;
        EXPECT_EQ((std::array<bool, 6>{got.italic_b, got.flag_b1, got.flag_b2, got.strike_through, got.subscript,
                                       got.superscript}),
                  (std::array<bool, 6>{bit(3), bit(5), bit(7), bit(6), bit(0), bit(1)}))
            << what;
        expect_box(s, kParagraphBox, got, what);
    }
    for (const auto& [index, k] : state.cell_styles) {
        if (k.uses == 0) continue;
        std::vector<qr::read::FormatError> problems;
        // Decodes the cell through the read properties; it must report no problems.
        const rp::CellFormat got = rp::cell_format(&props, k.kind, problems);
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(got, expected_cell(conv.cell_formats.at(index), second_option))
            << "cell style " << index << " seed " << seed;
    }
}

// Runs each seed with and without option bit 0x10 and gathers the extension bits seen per category
// over all runs.
TEST(KindsReader, RandomStylesReadBackAsTheirValues) {
    Combinations seen;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        check_round_trip(seed, 0, seen);
        check_round_trip(seed, 0x10, seen);
    }
    // Every combination of extensions that indexes below 256 can give (a
    // cell's value is no index: its high byte brings the second).
    using Set = std::set<std::uint8_t>;
    // Categories 2–8 must show exactly these sets of bits 4–6.
    EXPECT_EQ(seen[2], (Set{0x00, 0x10}));
    EXPECT_EQ(seen[3], (Set{0x00, 0x10, 0x20, 0x30}));
    EXPECT_EQ(seen[4], (Set{0x00, 0x10, 0x30}));
    EXPECT_EQ(seen[5], (Set{0x00, 0x10, 0x20, 0x30}));
    EXPECT_EQ(seen[6], (Set{0x00, 0x10, 0x40, 0x50}));
    EXPECT_EQ(seen[7], (Set{0x00, 0x10, 0x20, 0x30}));
    EXPECT_EQ(seen[8], (Set{0x00, 0x10, 0x30}));
}

// Indexes past 255 bring the high-byte columns, which a document within the
// kind limit never needs; the reader takes them back as well.
TEST(KindsReader, HighIndexesReadBack) {
    // 300 colours, each with low byte i, high byte i >> 8 and third byte 7, push the colour
    // category past 255 entries.
    kinds::KindState state;
    for (int i = 0; i < 300; ++i)
        (void)kinds::intern_colour(state, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7);
    Bytes border(18, 0);
    // Side colour indexes are 16-bit at 2 + 2i. Widths are at 10 + i and byte 0x90 at 14 + i.
    const std::array<std::uint16_t, 4> sides = {0x101, 0x102, 5, 0x12B};
    for (std::size_t i = 0; i < 4; ++i) {
        border[2 + 2 * i] = static_cast<std::uint8_t>(sides[i]);
        border[3 + 2 * i] = static_cast<std::uint8_t>(sides[i] >> 8);
        border[10 + i] = static_cast<std::uint8_t>(i + 1);
        border[14 + i] = 0x90;
    }
    // The first kind interned into a category gets index 1.
    ASSERT_EQ(*kinds::intern_kind(state, kinds::kBorders, border), 1u);
    ASSERT_EQ(*kinds::intern_kind(state, kinds::kColourPairs, Bytes{0, 0, 0x2C, 0x01, 0x03, 0x01}), 1u);
    const rp::Properties props = read_back(state);
    // Category 1 holds all 300 colours.
    ASSERT_EQ(props.count(1), 300u);
    const auto b = rp::borders(props, 1);
    ASSERT_TRUE(b.ok());
    for (std::size_t i = 0; i < 4; ++i) {
        // Colour indexes are 1-based, so index 0x12B names colour 0x12A and reads back as {0x2A,
        // 0x01, 7}.
        const int c = sides[i] - 1;
        EXPECT_EQ((*b)[i].colour, (rp::Rgb{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 7}));
        EXPECT_EQ((*b)[i].width, i + 1);
    }
    const auto pair = rp::colour(props, 1);
    ASSERT_TRUE(pair.ok());
    // The pair's indexes are 0x012C (text, colour 0x12B) and 0x0103 (background, colour 0x102).
    EXPECT_EQ(pair->text, (rp::Rgb{0x2B, 0x01, 7}));
    EXPECT_EQ(pair->background, (rp::Rgb{0x02, 0x01, 7}));
}

// Fresh keys for every map: the tables are the same bytes.
TEST(KindsReader, Deterministic) {
    // Fixed seed with 80 used text and paragraph styles.
    Styles gen(99);
    css::builder::Converter conv;
    for (int i = 0; i < 80; ++i) {
        conv.text_styles.push_back(gen.text());
        conv.text_style_uses.push_back(1);
        conv.block_styles.push_back(gen.paragraph());
        conv.block_style_uses.push_back(1);
    }
    // Each call builds from a fresh KindState, so nothing is carried between builds.
    auto tables = [&] {
        kinds::KindState state;
        EXPECT_TRUE(kinds::build_kind_tables(state, conv).ok());
        std::vector<Bytes> records;
        for (const auto& t : kinds::collect_kind_tables(state))
            records.push_back(zuvu::property_record(kinds::property_item(t), false).bytes);
        return records;
    };
    const auto first = tables();
    // At least seven kind tables are expected.
    EXPECT_GE(first.size(), 7u);
    // Three rebuilds must match the first byte for byte.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tables(), first);
}

}  // namespace
