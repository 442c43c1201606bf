/*
 * Turns the converter's text, block and cell styles into deduplicated kind records and splits them
 * for storage. build_kind_tables goes over each used style and interns its parts first (colours,
 * colour pairs, spacings, borders, side sums). The style record then holds those parts' 1-based
 * indexes as little-endian u16. intern_kind deduplicates whole records by their bytes in each
 * category's index, and every colour interned widens KindState::colour_depth. Afterwards
 * runs_to_kinds swaps run style indexes for kinds. collect_kind_tables, split_kind and
 * property_item cut each category's records into heads and up to three extension columns.
 */
#include "css/kinds.h"
#include "read/bytes.h"

#include <algorithm>
#include <string_view>

namespace css::kinds {

namespace {

using qr::read::le16;

// Views the record bytes as a string key for the name index without copying.
std::string_view key(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Takes the low and next byte of a value; anything above 16 bits is lost.
std::uint8_t lo(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t hi(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8 & 0xFF); }

// Kind indexes inside the records are little-endian u16.
void put_index(Bytes& b, std::size_t at, std::uint32_t index) {
    // kMaxRecords (0xFFFD) keeps every 1-based index within these two bytes.
    b[at] = lo(index);
    b[at + 1] = hi(index);
}

std::uint8_t mapped_style(std::uint8_t code) {
    static constexpr std::uint8_t kMap[] = {0x90, 0x50, 0x60, 0x70, 0x80, 0x20, 0x40, 0x10, 0x30};
    // Codes outside 1 to 9 give 0; code 2, for example, gives 0x50.
    return code >= 1 && code <= 9 ? kMap[code - 1] : 0;
}

// The parts a text or paragraph style shares with other styles.
struct Parts {
    // Each field is a 1-based kind index, or 0 when that part is absent or all zero.
    std::uint32_t pair = 0;
    std::uint32_t spacing = 0;
    std::uint32_t border = 0;
    std::uint32_t sums = 0;
};

struct BoxLayout {
    // Byte offsets into a style array. The paragraph layout is the text layout moved 4 bytes
    // earlier.
    std::size_t box_flags;  // then the two border-flag bytes
    std::size_t spacings;
    std::size_t sides;
    std::size_t widths;
    std::size_t colours;
    std::size_t styles;
    std::size_t first_colour;
    std::size_t second_colour;
};

constexpr BoxLayout kTextLayout{12, 16, 24, 32, 36, 48, 53, 56};
constexpr BoxLayout kParagraphLayout{8, 12, 20, 28, 32, 44, 49, 52};

Result<std::uint32_t> intern_side_sums(KindState& state, std::span<const std::uint8_t> sides, std::uint32_t flags) {
    Bytes r(5, 0);
    for (std::size_t s = 0; s < 4; ++s)
        if (flags & (0x10u << s)) r[1 + s] = static_cast<std::uint8_t>(sides[2 * s] + sides[2 * s + 1]);
    return intern_kind(state, kSideSums, r);
}

Result<std::uint32_t> intern_spacings(KindState& state, std::span<const std::uint8_t> s) {
    // After two zero bytes, the even-numbered spacing bytes come first and then the odd-numbered
    // ones.
    const Bytes r{0, 0, s[0], s[2], s[4], s[6], s[1], s[3], s[5], s[7]};
    return intern_kind(state, kSpacings, r);
}

template <std::size_t N>
Result<Parts> box_parts(KindState& state, const std::array<std::uint8_t, N>& st, const BoxLayout& l) {
    Parts p;
    const std::uint32_t box = st[l.box_flags];
    // Makes a 24-bit flag word: the box byte in bits 0 to 7 and the two border-flag bytes in bits
    // 8 to 23, laid out as intern_border expects.
    const std::uint32_t flags =
        box | std::uint32_t(st[l.box_flags + 1]) << 8 | std::uint32_t(st[l.box_flags + 2]) << 16;

    std::uint32_t first = 0, second = 0;
    if (box & 0x01) {
        auto c = intern_colour(state, st[l.first_colour], st[l.first_colour + 1], st[l.first_colour + 2]);
        if (!c) return c.error();
        first = *c;
    }
    if (box & 0x02) {
        auto c = intern_colour(state, st[l.second_colour], st[l.second_colour + 1], st[l.second_colour + 2]);
        if (!c) return c.error();
        second = *c;
    }
    // intern_colour never gives 0, so a non-zero index here means that bit was set. The pair is
    // interned only when at least one colour exists.
    if (first != 0 || second != 0) {
        Bytes r(6, 0);
        put_index(r, 2, first);
        put_index(r, 4, second);
        auto pair = intern_kind(state, kColourPairs, r);
        if (!pair) return pair.error();
        p.pair = *pair;
    }

    const std::span<const std::uint8_t> s(st);
    auto spacing = intern_spacings(state, s.subspan(l.spacings, 8));
    if (!spacing) return spacing.error();
    p.spacing = *spacing;
    auto border = intern_border(state, s.subspan(l.widths).template first<4>(),
                                s.subspan(l.colours).template first<12>(), s.subspan(l.styles).template first<4>(),
                                flags);
    if (!border) return border.error();
    p.border = *border;
    auto sums = intern_side_sums(state, s.subspan(l.sides, 8), flags);
    if (!sums) return sums.error();
    p.sums = *sums;
    return p;
}

Result<std::uint32_t> text_style_kind(KindState& state, const builder::TextStyle& st) {
    const std::uint16_t flags = le16(st, 0);
    // Bit 0 wins over bit 1, which wins over bit 2. With none of them set the position is 0.
    const std::uint8_t position = flags & 1 ? 1 : flags & 2 ? 2 : flags & 4 ? 3 : 0;
    auto parts = box_parts(state, st, kTextLayout);
    if (!parts) return parts.error();
    Bytes r(16, 0);
    r[0] = position;
    // Bits 8 to 11 of the flags move to bits 1 to 4, and flag bit 4 becomes bit 0. Flags 0x0310
    // give 6 | 1 = 7.
    r[1] = static_cast<std::uint8_t>(((flags >> 8) * 2 & 0x1E) | (flags >> 4 & 1));
    put_index(r, 2, parts->pair);
    put_index(r, 4, parts->spacing);
    put_index(r, 6, parts->border);
    put_index(r, 8, parts->sums);
    r[10] = st[52];
    r[11] = static_cast<std::uint8_t>(st[4] + st[5]);  // bytes 1 and 2 of the value at 3
    r[12] = st[8];
    r[13] = st[9];
    r[14] = st[10];
    r[15] = st[11];
    return intern_kind(state, kTextStyles, r);
}

Result<std::uint32_t> paragraph_style_kind(KindState& state, const builder::BlockStyle& st) {
    const std::uint16_t f = le16(st, 0);
    const std::uint8_t g = static_cast<std::uint8_t>(f >> 8);
    // Taken from the high flag byte: 0x20 wins, then 0x10, 0x40 and 0x80. Bit 0x01 adds 0x10,
    // which split_kind later reads as an empty first extension.
    std::uint8_t code = g & 0x20 ? 2 : g & 0x10 ? 1 : g & 0x40 ? 3 : g & 0x80 ? 4 : 0;
    if (g & 0x01) code = static_cast<std::uint8_t>(code + 0x10);
    const Bytes code_record{code, st[4]};
    auto code_kind = intern_kind(state, kParagraphCodes, code_record);
    if (!code_kind) return code_kind.error();
    auto parts = box_parts(state, st, kParagraphLayout);
    if (!parts) return parts.error();

    // Copies bit `from` of f to bit `to`, so r[0] gathers flag bits 2, 4, 9 and 10 into bits 0 to
    // 3.
    auto bit = [f](unsigned from, unsigned to) { return static_cast<std::uint8_t>((f >> from & 1) << to); };
    Bytes r(12, 0);
    r[0] = bit(2, 0) | bit(4, 1) | bit(9, 2) | bit(10, 3);
    r[1] = bit(3, 0) | bit(5, 1) | bit(7, 2) | bit(6, 3) | bit(0, 4) | bit(1, 5);
    put_index(r, 2, *code_kind);
    put_index(r, 4, parts->pair);
    put_index(r, 6, parts->spacing);
    put_index(r, 8, parts->border);
    put_index(r, 10, parts->sums);
    return intern_kind(state, kParagraphStyles, r);
}

Result<std::uint32_t> cell_style_kind(KindState& state, std::span<const std::uint8_t> st) {
    if (st.size() != sizeof(builder::CellFormat)) return KindFailure{kStatusBadCellRecord};
    const std::uint16_t cell_flags = le16(st, 0);
    // Byte 2 becomes bits 16 to 23 and so supplies the per-side style bits that intern_border
    // reads.
    const std::uint32_t flags = cell_flags | std::uint32_t(st[2]) << 16;
    auto border = intern_border(state, st.subspan<12, 4>(), st.subspan<16, 12>(), st.subspan<28, 4>(), flags);
    if (!border) return border.error();
    auto sums = intern_side_sums(state, st.subspan(4, 8), flags);
    if (!sums) return sums.error();
    std::uint32_t colour = 0;
    if (cell_flags & 0x02) {
        auto c = intern_colour(state, st[32], st[33], st[34]);
        if (!c) return c.error();
        colour = *c;
    }

    const std::uint8_t cell_code = st[35] & 0x0F;
    // Code 2 gives 1, code 4 gives 2, and every other code gives 0.
    const std::uint8_t vertical = cell_code == 2 ? 1 : cell_code == 4 ? 2 : 0;
    const bool cell_bit = (st[36] & 1) != 0;
    std::uint8_t flag = cell_bit ? 0x04 : 0;
    // When this is false, the width cases that keep no width flag clear the 0x04 bit as well.
    const bool s = cell_code == 1 || cell_code == 2 || cell_code == 4 || cell_bit;
    std::uint32_t value = le16(st, 38);
    if (value != 0) {
        // The cells step always sets the first option, so this refusal is
        // never met in a conversion; it shares the status of too many kinds.
        if (!state.first_option) return KindFailure{kStatusTooManyKinds};
        if (state.second_option & 0x10) {
            value = 0;
            if (!s) flag = 0;
        } else {
            // Sets bit 0 on top of any 0x04, giving flag 0x01 or 0x05.
            ++flag;
        }
    } else if (st[41] != 0) {
        value = st[41];
        // Used only when the 16-bit value at 38 is zero. Byte 41 takes priority over byte 40.
        flag |= 0x02;
    } else {
        value = st[40];
        if (!s) flag = 0;
    }
    // A record of zero bytes only is kind 0: the style's own "no kind" cases.
    Bytes r(10, 0);
    r[0] = vertical;
    r[1] = flag;
    put_index(r, 2, *border);
    put_index(r, 4, *sums);
    put_index(r, 6, colour);
    put_index(r, 8, value);
    return intern_kind(state, kCellStyles, r);
}

void push_big(Bytes& b, std::uint32_t v) {
    // Big-endian, the reverse of put_index; used for the extension columns.
    b.push_back(hi(v));
    b.push_back(lo(v));
}

}  // namespace

std::uint8_t colour_depth(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (red == green && green == blue) {
        // Black and white add no depth. 0x55 and 0xAA greys need 2-grey, other multiples of 0x11
        // (such as 0x33) need 4-grey, and a grey such as 0x80 counts as colour.
        if (red == 0x00 || red == 0xFF) return 0;
        if (red == 0x55 || red == 0xAA) return kDepthGrey2;
        if (red % 0x11 == 0) return kDepthGrey4;
        return kDepthColour;
    }
    if (red == 0x20 && green == 0x40 && blue == 0xA0) return 0;
    return kDepthColour;
}

Result<std::uint32_t> intern_kind(KindState& state, std::uint8_t category, std::span<const std::uint8_t> record,
                                  bool always) {
    // The zero test comes before the category lookup. at() throws for a category of 9 or more.
    if (!always && std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) return 0u;
    Category& c = state.categories.at(category);
    if (const auto at = c.index.find(key(record))) return *at + 1;
    // The limit is checked only for new records; a duplicate is still found when the category is
    // full.
    if (c.records.size() >= kMaxRecords) return KindFailure{kStatusTooManyRecords};
    // Inserted under the position taken before the append, so the value returned equals the stored
    // position plus one.
    c.index.insert(key(record), static_cast<std::uint32_t>(c.records.size()));
    c.records.emplace_back(record.begin(), record.end());
    return static_cast<std::uint32_t>(c.records.size());
}

Result<std::uint32_t> intern_colour(KindState& state, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The depth widens before interning, even for a duplicate colour or a failed insert.
    state.colour_depth |= colour_depth(red, green, blue);
    const Bytes r{0, red, green, blue};
    return intern_kind(state, kColours, r, true);
}

Result<std::uint32_t> intern_border(KindState& state, std::span<const std::uint8_t, 4> widths,
                                    std::span<const std::uint8_t, 12> colours, std::span<const std::uint8_t, 4> styles,
                                    std::uint32_t flags) {
    // Bytes 2 to 9 hold the four sides' colour indexes, 10 to 13 their widths and 14 to 17 their
    // styles; bytes 0 and 1 stay zero.
    Bytes r(18, 0);
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
        // A side counts only with a non-zero style, its present bit and a non-zero width. Without
        // its colour bit the colour index stays 0.
        if (styles[i] == 0 || !(flags >> (8 + i) & 1) || widths[i] == 0) continue;
        any = true;
        r[10 + i] = widths[i];
        r[14 + i] = flags >> (16 + i) & 1 ? mapped_style(styles[i]) : 0;
        if (flags >> (12 + i) & 1) {
            auto c = intern_colour(state, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
            if (!c) return c.error();
            put_index(r, 2 + 2 * i, *c);
        }
    }
    if (!any) return 0u;
    return intern_kind(state, kBorders, r);
}

namespace {

// The kinds of one style list; unused styles keep kind 0.
template <class Style, class KindOf>
Result<void> style_kinds(KindState& state, std::vector<StyleKind> KindState::*into, const std::vector<Style>& styles,
                         std::span<const std::uint32_t> uses, KindOf kind_of) {
    (state.*into).assign(styles.size(), {});
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // A style past the end of the use list counts as unused and keeps kind 0.
        const std::uint32_t used = i < uses.size() ? uses[i] : 0;
        (state.*into)[i].uses = used;
        if (used == 0) continue;
        auto kind = kind_of(state, styles[i]);
        if (!kind) return kind.error();
        (state.*into)[i].kind = *kind;
    }
    return {};
}

}  // namespace

Result<void> build_kind_tables(KindState& state, const builder::Converter& conv) {
    return build_kind_tables(state, conv, conv.text_style_uses, conv.block_style_uses);
}

Result<void> build_kind_tables(KindState& state, const builder::Converter& conv,
                               std::span<const std::uint32_t> text_uses, std::span<const std::uint32_t> block_uses) {
    auto text = style_kinds(state, &KindState::text_styles, conv.text_styles, text_uses, text_style_kind);
    if (!text) return text;
    auto paragraphs = style_kinds(state, &KindState::paragraph_styles, conv.block_styles, block_uses,
                                  paragraph_style_kind);
    if (!paragraphs) return paragraphs;
    // Only cell formats the cells step has already entered in cell_styles get kinds. An entry
    // naming a format the converter lacks gives kStatusBadIndex.
    for (auto& [index, k] : state.cell_styles) {
        if (k.uses == 0) continue;
        const auto found = conv.cell_formats.find(index);
        if (found == conv.cell_formats.end()) return KindFailure{kStatusBadIndex};
        auto kind = cell_style_kind(state, found->second);
        if (!kind) return kind.error();
        k.kind = *kind;
    }
    // This test comes after every style is interned, so on failure the interned records stay in
    // the state.
    for (const Category& c : state.categories)
        if (c.records.size() > kMaxKinds) return KindFailure{kStatusTooManyKinds};
    return {};
}

Result<void> runs_to_kinds(const KindState& state, std::vector<builder::Run>& text_runs,
                           std::vector<builder::Run>& paragraph_runs) {
    // Both lists are checked before either is rewritten.
    for (const builder::Run& r : text_runs)
        if (r.style >= state.text_styles.size()) return KindFailure{kStatusBadIndex};
    for (const builder::Run& r : paragraph_runs)
        if (r.style >= state.paragraph_styles.size()) return KindFailure{kStatusBadIndex};
    for (builder::Run& r : text_runs) r.style = state.text_styles[r.style].kind;
    for (builder::Run& r : paragraph_runs) r.style = state.paragraph_styles[r.style].kind;
    return {};
}

void split_kind(std::uint8_t category, std::span<const std::uint8_t> r, KindTable& into) {
    Bytes head;
    std::optional<Bytes> e1, e2, e3;
    switch (category) {
        case kParagraphCodes:
        case kColours:
            head.assign(r.begin(), r.end());
            // A colour record's first byte is always 0. A paragraph code with 0x10 or 0x20 set
            // gets an empty extension entry.
            if (r[0] & 0x10) e1.emplace();
            if (r[0] & 0x20) e2.emplace();
            break;
        case kColourPairs: {
            const std::uint16_t a = le16(r, 2), b = le16(r, 4);
            head = {0, lo(a)};
            // Example: indexes 5 and 7 give head {0,5} and first extension {0,7}. Index 5 with no
            // second colour gives the head alone.
            if (hi(a) != 0 || b != 0) e1 = Bytes{hi(a), lo(b)};
            if (hi(b) != 0) e2 = Bytes{hi(b)};
            break;
        }
        case kSpacings:
            head = {0, r[3]};
            // The head keeps the first odd-position spacing (r[3]). The first extension holds
            // r[1], which is always 0, with r[2], r[4] and r[5]; the second holds the last four
            // spacings.
            if (r[2] != 0 || r[4] != 0 || r[3] != r[5]) e1 = Bytes{r[1], r[2], r[4], r[5]};
            if (r[6] != 0 || r[7] != 0 || r[8] != 0 || r[9] != 0) e2 = Bytes{r[6], r[7], r[8], r[9]};
            break;
        case kSideSums:
            head = {0, r[1]};
            // For sums a,b,c,d: all equal gives the head alone. 7,3,7,3 gives a first extension
            // {3} and no second, because c and d repeat a and b.
            if (r[1] != r[3] || r[2] != r[4] || r[1] != r[2]) e1 = Bytes{r[2]};
            if (r[1] != r[3] || r[2] != r[4]) e2 = Bytes{r[3], r[4]};
            break;
        case kBorders: {
            const std::uint16_t c0 = le16(r, 2), c1 = le16(r, 4), c2 = le16(r, 6), c3 = le16(r, 8);
            const auto w = r.subspan(10, 4), s = r.subspan(14, 4);
            // The head holds side 0 alone. The first extension is added when the colour index
            // needs its high byte or when widths or styles differ. The second holds the other
            // three colours big-endian when they are not all equal.
            head = {0, lo(c0), w[0], s[0]};
            const bool widths_equal = w[0] == w[1] && w[1] == w[2] && w[2] == w[3];
            const bool styles_equal = s[0] == s[1] && s[1] == s[2] && s[2] == s[3];
            if (hi(c0) != 0 || !widths_equal || !styles_equal)
                e1 = Bytes{r[1], hi(c0), w[1], w[2], w[3], s[1], s[2], s[3]};
            if (!(c0 == c1 && c1 == c2 && c2 == c3)) {
                e2.emplace();
                push_big(*e2, c1);
                push_big(*e2, c2);
                push_big(*e2, c3);
            }
            break;
        }
        case kTextStyles: {
            const std::uint16_t pair = le16(r, 2), spacing = le16(r, 4), border = le16(r, 6),
                                sums = le16(r, 8), v1 = le16(r, 12), v2 = le16(r, 14);
            head = {r[0], r[1], lo(pair), lo(spacing)};
            if (border != 0 || sums != 0 || r[10] != 0 || r[11] != 0) e1 = Bytes{lo(border), lo(sums), r[10], r[11]};
            if (hi(pair) != 0 || hi(spacing) != 0 || hi(border) != 0 || hi(sums) != 0)
                e2 = Bytes{hi(pair), hi(spacing), hi(border), hi(sums)};
            if (v1 != 0 || v2 != 0) {
                e3.emplace();
                push_big(*e3, v1);
                push_big(*e3, v2);
            }
            break;
        }
        case kParagraphStyles: {
            const std::uint16_t code = le16(r, 2), pair = le16(r, 4), spacing = le16(r, 6),
                                border = le16(r, 8), sums = le16(r, 10);
            head = {r[0], r[1], lo(code), lo(pair)};
            if (hi(code) != 0 || hi(pair) != 0 || spacing != 0 || border != 0)
                e1 = Bytes{hi(code), hi(pair), lo(spacing), lo(border)};
            if (hi(spacing) != 0 || hi(border) != 0 || sums != 0) {
                e2 = Bytes{hi(spacing), hi(border)};
                push_big(*e2, sums);
            }
            break;
        }
        case kCellStyles: {
            const std::uint16_t border = le16(r, 2), sums = le16(r, 4), colour = le16(r, 6),
                                value = le16(r, 8);
            head = {r[0], lo(border)};
            if (r[1] != 0 || sums != 0 || colour != 0 || value != 0) e1 = Bytes{r[1], lo(sums), lo(colour), lo(value)};
            if (hi(border) != 0 || hi(sums) != 0 || hi(colour) != 0 || hi(value) != 0)
                e2 = Bytes{hi(border), hi(sums), hi(colour), hi(value)};
            break;
        }
        default:
            throw store::ProgramError("a kind category above 8");
    }
    // In every category the head's first byte carries values below 0x10, so these presence bits do
    // not clash. A paragraph code's own 0x10 matches the first extension it brings.
    if (e1) head[0] |= 0x10;
    if (e2) head[0] |= 0x20;
    if (e3) head[0] |= 0x40;
    into.heads.push_back(std::move(head));
    // Extension columns hold only the records that have them, so the nth entry belongs to the nth
    // head with that bit set.
    if (e1) into.ext1.push_back(std::move(*e1));
    if (e2) into.ext2.push_back(std::move(*e2));
    if (e3) into.ext3.push_back(std::move(*e3));
}

KindTable build_class_tables(const KindState& state, std::uint8_t category) {
    KindTable t;
    t.category = category;
    // Records are taken in interning order, so head n describes kind n + 1.
    for (const Bytes& r : state.categories.at(category).records) split_kind(category, r, t);
    return t;
}

std::vector<KindTable> collect_kind_tables(const KindState& state) {
    std::vector<KindTable> tables;
    for (std::uint8_t c = 0; c < kCategories; ++c)
        if (state.count(c) != 0) tables.push_back(build_class_tables(state, c));
    return tables;
}

zuvu::PropertyItem property_item(const KindTable& table) {
    zuvu::PropertyItem item;
    item.kind = table.category;
    item.entries = table.heads;
    // The extras are given in column order: first, second, third.
    item.extras = {table.ext1, table.ext2, table.ext3};
    return item;
}

}  // namespace css::kinds
