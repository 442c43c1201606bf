/*
 * Reads the property directory record (04 06) and, for each kind it lists, that kind's run of 04
 * 01 records, decoding every entry into a fixed-size byte block in Properties::entries. Block and
 * text styles are then resolved from kinds 6 and 7 through the colour, margins, borders and
 * padding lookups, so every kind must be read before resolution starts. Only a failing directory
 * fails the whole build. A bad record, kind or style goes to Properties::problems and the rest is
 * kept. read_properties keeps the result on the document.
 */
#include "read/props.h"

#include <algorithm>

namespace qr::read::props {
namespace {

// The only widths (stride first) accepted for each kind.
const std::vector<std::uint8_t>& accepted_widths(std::uint8_t kind) {
    // Indexed by kind, which callers keep below kKindCount. Kind 5, for example, has a 4-byte main
    // entry and optional columns of 8 and 6 bytes, decoding to kDecodedSize[5] = 18 bytes.
    static const std::array<std::vector<std::uint8_t>, kKindCount> widths = {{
        {2}, {4}, {2, 2, 1}, {2, 4, 4}, {2, 1, 2}, {4, 8, 6}, {4, 4, 4, 4}, {4, 4, 4}, {2, 4, 4},
    }};
    return widths[kind];
}

bool starts_with(ByteSpan b, std::uint8_t x, std::uint8_t y) { return b.size() >= 2 && b[0] == x && b[1] == y; }

// lo_hi(0x34, 0x12) is 0x1234; be16 takes the same two bytes with the high byte first.
std::uint16_t lo_hi(std::uint8_t lo, std::uint8_t hi) { return static_cast<std::uint16_t>(lo | (std::uint32_t(hi) << 8)); }
std::uint16_t be16(std::uint8_t hi, std::uint8_t lo) { return lo_hi(lo, hi); }

FormatError colour_past() { return FormatError::damaged("kind-1 index past the last colour"); }

// Resolves a 1-based kind-1 index: 0 is absent.
Result<OptionalRgb> rgb(const Properties& props, std::uint16_t index) {
    if (index == 0) return OptionalRgb{};
    // index is at least 1 here, so index - 1 cannot wrap. Bytes 1 to 3 of the kind-1 entry are the
    // colour, and byte 0 is not read.
    if (std::size_t(index) - 1 >= props.count(1)) return colour_past();
    const ByteSpan e = props.entry(1, index - 1u);
    return OptionalRgb{Rgb{e[1], e[2], e[3]}};
}

// Absent optional values that repeat another value are filled in here, so a
// decoded entry alone answers every lookup.
void fill_repeats(std::uint8_t kind, std::uint8_t* d, std::uint8_t present) {
    // Bit k of present is set when optional column k was stored. Decoded offsets for kind 3 are
    // main 0-1, column 0 at 2-5 and column 1 at 6-9; for kind 4 they are 0-1, 2 and 3-4; for kind
    // 5 they are 0-3, 4-11 and 12-17.
    const bool col0 = (present & 1) != 0, col1 = (present & 2) != 0;
    switch (kind) {
        case 3:  // M0 M1 | A0..A3 | B0..B3
            if (!col0) d[5] = d[1];
            break;
        case 4:  // M0 M1 | A0 | B0 B1
            // Padding reads d[1] to d[4] as top, right, bottom, left. With no column 0, right
            // copies top. With no column 1, bottom copies top and left copies right, after right
            // was filled.
            if (!col0) d[2] = d[1];
            if (!col1) {
                d[3] = d[1];
                d[4] = d[2];
            }
            break;
        case 5:  // M0..M3 | A0..A7 | B0..B5
            // Borders read side 0 from d[1], d[2], d[3] and d[5]. Without column 0, sides 1-3 copy
            // side 0's width d[2] and style d[3]. Without column 1, they copy side 0's colour
            // index, stored big-endian as d[5] then d[1].
            if (!col0) {
                d[6] = d[7] = d[8] = d[2];
                d[9] = d[10] = d[11] = d[3];
            }
            if (!col1) {
                for (int s = 0; s < 3; ++s) {
                    d[12 + 2 * s] = d[5];      // side 0 index, high byte
                    d[12 + 2 * s + 1] = d[1];  // low byte
                }
            }
            break;
        default:
            break;
    }
}

struct DirectoryRead {
    std::vector<DirectoryEntry> entries;
};

Result<DirectoryRead> read_directory(const doc::Document& doc) {
    DirectoryRead out;
    const std::uint32_t r = doc.property_directory;
    // Record number 0 means there is no directory: the result is empty, not an error.
    if (r == 0) return out;
    const auto rec = doc.record(r);
    if (!rec) return FormatError::damaged("04 06 past the last record");
    const ByteSpan b = *rec;
    if (b.size() < 8) return FormatError::truncated("04 06 directory");
    if (!starts_with(b, 0x04, 0x06)) return FormatError::damaged("not a 04 06 record");
    if (b[4] != 4 || b[7] != 8) return FormatError::damaged("04 06 header");
    const std::size_t announced = b[6];
    if (announced == 0) return out;
    // Byte 6 holds only the low byte of the count: read every entry that fits.
    std::size_t pos = 8;
    // Each entry is an 8-byte head (kind, width count minus 1, first record at 4, record count at
    // 6) and then its widths, padded to an even length, so three widths take 8 + 3 + 1 = 12 bytes.
    // Reading stops at the first entry that does not fit. The break on pos >= size keeps this
    // subtraction from wrapping.
    while (b.size() - pos >= 8) {
        const std::size_t nwidths = std::size_t(b[pos + 1]) + 1;
        if (b.size() - pos - 8 < nwidths) break;
        DirectoryEntry e;
        e.kind = b[pos];
        e.first_record = *u16_at(b, pos + 4);
        e.record_count = *u16_at(b, pos + 6);
        e.widths.assign(b.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                        b.begin() + static_cast<std::ptrdiff_t>(pos + 8 + nwidths));
        out.entries.push_back(std::move(e));
        pos += 8 + nwidths + (nwidths & 1);
        if (pos >= b.size()) break;
    }
    // Fewer entries than the announced low byte is a truncation; more are accepted.
    if (out.entries.size() < announced) return FormatError::truncated("04 06 directory");
    return out;
}

// Reads the records of one kind; the first failure ends the kind.
void read_kind(const doc::Document& doc, const DirectoryEntry& e, Properties& props) {
    std::vector<std::uint8_t>& list = props.entries[e.kind];
    std::vector<std::uint8_t> decoded;
    // Summed in 32 bits so that a first record of 65535 with a nonzero count does not wrap.
    const std::uint32_t end = std::uint32_t(e.first_record) + e.record_count;
    for (std::uint32_t r = e.first_record; r < end; ++r) {
        // A problem carries the failing record's number, and entries from records before it stay
        // in the list.
        auto fail = [&](FormatError err) { props.problems.push_back({ProblemStage::Record, e.kind, r, err}); };
        const auto rec = doc.record(r);
        if (!rec) return fail(FormatError::damaged("04 01 past the last record"));
        decoded.clear();
        auto head = decode_property_record(*rec, decoded);
        if (!head) return fail(head.error());
        // A record's first index must equal the number of entries already read, so the records
        // continue the kind without gaps or overlap.
        if (head->kind != e.kind || head->first != props.count(e.kind)) {
            return fail(FormatError::damaged("04 01 records of the 04 06 out of order"));
        }
        list.insert(list.end(), decoded.begin(), decoded.end());
    }
}

Result<void> check_style_parts(const Properties& props, std::uint16_t pair, std::uint16_t margin_index,
                               std::uint16_t border_index, std::uint16_t padding_index, ColourPair& colours,
                               Margins& m, Borders& b, Padding& p) {
    // Lookups run as colour, margins, borders, padding, and the first error is returned. The
    // outputs are written only when all four succeed.
    auto c = colour(props, pair);
    if (!c) return c.error();
    auto mm = margins(props.entries[3], margin_index);
    if (!mm) return mm.error();
    auto bb = borders(props, border_index);
    if (!bb) return bb.error();
    auto pp = padding(props.entries[4], padding_index);
    if (!pp) return pp.error();
    colours = *c;
    m = *mm;
    b = *bb;
    p = *pp;
    return {};
}

void resolve_block_styles(Properties& props, std::vector<PropertyProblem>& problems) {
    const std::size_t n = props.count(6);
    props.block_styles.reserve(n + 1);
    // Position 0 is the default, so style n lands at position n. Each failing entry still pushes
    // an invalid style to keep that numbering.
    props.block_styles.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
        const ByteSpan d = props.entry(6, i);
        const auto number = static_cast<std::uint32_t>(i + 1);
        BlockStyle s;
        if (d[0] >= 4) {
            problems.push_back({ProblemStage::Entry, 6, number, FormatError::damaged("kind-6 alignment")});
            s = BlockStyle{};
            s.valid = false;
            props.block_styles.push_back(s);
            continue;
        }
        // Each index takes its low byte from d[2] to d[5] and its high byte from d[8] to d[11], in
        // the order colour pair, margins, borders, padding.
        auto ok = check_style_parts(props, lo_hi(d[2], d[8]), lo_hi(d[3], d[9]), lo_hi(d[4], d[10]),
                                    lo_hi(d[5], d[11]), s.colours, s.margins, s.borders, s.padding);
        if (!ok) {
            problems.push_back({ProblemStage::Entry, 6, number, ok.error()});
            s = BlockStyle{};
            s.valid = false;
            props.block_styles.push_back(s);
            continue;
        }
        s.alignment = d[0];
        s.block_flags = d[1];
        s.block_flag0 = (d[1] & 1) != 0;
        s.row_height = d[6];
        s.first_line_indent = static_cast<std::int8_t>(d[7]);
        // The rule values are big-endian in d[12] to d[15], unlike the indices.
        s.rule_width = be16(d[12], d[13]);
        s.rule_size = be16(d[14], d[15]);
        props.block_styles.push_back(s);
    }
}

void resolve_text_styles(Properties& props, std::vector<PropertyProblem>& problems) {
    const std::size_t n = props.count(7);
    props.text_styles.reserve(n + 1);
    props.text_styles.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
        const ByteSpan d = props.entry(7, i);
        const auto number = static_cast<std::uint32_t>(i + 1);
        TextStyle s;
        auto invalid = [&](FormatError err) {
            problems.push_back({ProblemStage::Entry, 7, number, err});
            TextStyle bad;
            bad.valid = false;
            props.text_styles.push_back(bad);
        };
        // Font index 0 leaves family, flag and size at their defaults. Otherwise byte 0 of the
        // kind-0 entry is the family, with bit 0x10 as font_flag, and byte 1 is the size.
        const std::uint16_t font = lo_hi(d[2], d[4]);
        if (font != 0) {
            if (std::size_t(font) - 1 >= props.count(0)) {
                invalid(FormatError::damaged("kind-0 index past the last font"));
                continue;
            }
            const ByteSpan f = props.entry(0, font - 1u);
            const std::uint8_t family = f[0] & ~0x10u;
            if (family >= 5) {
                invalid(FormatError::damaged("kind-0 font family"));
                continue;
            }
            s.font_family = family;
            s.font_flag = (f[0] & 0x10) != 0;
            s.font_size = f[1];
        }
        // The padding index here is big-endian in d[10] and d[11]. On failure a fresh invalid
        // style is pushed, so the font fields set above are dropped.
        auto ok = check_style_parts(props, lo_hi(d[3], d[5]), lo_hi(d[6], d[8]), lo_hi(d[7], d[9]),
                                    be16(d[10], d[11]), s.colours, s.margins, s.borders, s.padding);
        if (!ok) {
            invalid(ok.error());
            continue;
        }
        const std::uint8_t a = d[0], b = d[1];
        s.italic = a & 0x01;
        s.underline = a & 0x02;
        s.bold = a & 0x04;
        s.link_underline = a & 0x08;
        s.italic_b = b & 0x01;
        s.flag_b1 = b & 0x02;
        s.flag_b2 = b & 0x04;
        s.strike_through = b & 0x08;
        s.subscript = b & 0x10;
        s.superscript = b & 0x20;
        props.text_styles.push_back(s);
    }
}

std::uint16_t width_mode_of(std::uint8_t cell_flags, std::uint16_t width) {
    if ((cell_flags & 3) == 1) return 0;
    if ((cell_flags & 3) == 0 && width != 0) return 1;
    return 2;
}

}  // namespace

const DirectoryEntry* Properties::find(std::uint8_t kind) const {
    for (const DirectoryEntry& e : directory) {
        if (e.kind == kind) return &e;
    }
    return nullptr;
}

Result<RecordHead> decode_property_record(ByteSpan b, std::vector<std::uint8_t>& out) {
    const FormatError short_record = FormatError::truncated("04 01 property record");
    // The 10-byte head is 04 01, a header length of 6 at byte 4, the kind at byte 5, and the
    // inclusive entry range at bytes 6 and 8.
    if (b.size() < 10) return short_record;
    if (!starts_with(b, 0x04, 0x01)) return FormatError::damaged("not a 04 01 record");
    if (b[4] != 6) return FormatError::damaged("04 01 header length");
    const std::uint8_t kind = b[5];
    if (kind >= kKindCount) return FormatError::unsupported("04 01 property kind past 8");
    const std::uint16_t first = *u16_at(b, 6), last = *u16_at(b, 8);
    if (last < first) return FormatError::damaged("04 01 last entry before the first");

    const auto& widths = accepted_widths(kind);
    const std::size_t stride = widths[0];
    const std::size_t columns = widths.size() - 1;
    // The range is inclusive, so first 3 and last 4 give two entries. One 2-byte offset per
    // optional column follows the head, then the n main entries. The division avoids overflowing n
    // * stride.
    const std::size_t n = std::size_t(last) - first + 1;
    const std::size_t main_start = 10 + 2 * columns;
    if (b.size() < main_start || (b.size() - main_start) / stride < n) return short_record;

    // Column k: its start and the number of entries that carry a value in it.
    std::array<std::size_t, 3> column_at{}, present{};
    for (std::size_t k = 0; k < columns; ++k) {
        // Column offsets count from main_start. A column holds one value for each main entry whose
        // byte 0 has bit 4 + k set, stored in entry order, so its length is checked against that
        // count.
        column_at[k] = main_start + *u16_at(b, 10 + 2 * k);
        for (std::size_t i = 0; i < n; ++i) present[k] += (b[main_start + i * stride] >> (4 + k)) & 1;
        if (column_at[k] > b.size() || (b.size() - column_at[k]) / widths[k + 1] < present[k]) return short_record;
    }

    // Every check is done before out grows, so a failure leaves out unchanged.
    const std::size_t size = kDecodedSize[kind];
    const std::size_t base = out.size();
    out.resize(base + n * size, 0);  // bounded: n main entries lie in the record
    std::array<std::size_t, 3> taken{};
    // Bits 4 and up of byte 0 are presence bits, one per column; two columns give 0x30. They are
    // cleared from the decoded entry.
    const std::uint8_t presence_mask = static_cast<std::uint8_t>(((1u << columns) - 1) << 4);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* d = out.data() + base + i * size;
        const std::size_t m = main_start + i * stride;
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(m), stride, d);
        const std::uint8_t bits = static_cast<std::uint8_t>(d[0] >> 4);
        d[0] = static_cast<std::uint8_t>(d[0] & ~presence_mask);
        // Each column has a fixed slot after the main entry. An absent value leaves its slot zero
        // until fill_repeats runs.
        std::size_t at = stride;
        for (std::size_t k = 0; k < columns; ++k) {
            const std::size_t w = widths[k + 1];
            if ((bits >> k) & 1) {
                std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(column_at[k] + taken[k] * w), w, d + at);
                ++taken[k];
            }
            at += w;
        }
        fill_repeats(kind, d, static_cast<std::uint8_t>(bits & ((1u << columns) - 1)));
    }
    return RecordHead{kind, first};
}

Result<Properties> build_properties(const doc::Document& doc) {
    auto dir = read_directory(doc);
    if (!dir) return dir.error();
    Properties props;
    props.directory = std::move(dir->entries);
    std::array<bool, kKindCount> met{};
    for (const DirectoryEntry& e : props.directory) {
        // Kinds 9 and up are not decoded here but stay in the directory for find.
        if (e.kind >= kKindCount) continue;
        // A kind listed again is reported and skipped; the first listing is the one read.
        if (met[e.kind]) {
            props.problems.push_back(
                {ProblemStage::Record, e.kind, e.first_record, FormatError::damaged("04 06 kind listed twice")});
            continue;
        }
        met[e.kind] = true;
        // A kind with other widths is not read. Its entries stay empty, and every nonzero index
        // into it fails as past the last.
        if (e.widths != accepted_widths(e.kind)) {
            props.problems.push_back({ProblemStage::Record, e.kind, e.first_record,
                                      FormatError::unsupported("04 06 field widths of a property kind")});
            continue;
        }
        read_kind(doc, e, props);
    }
    std::vector<PropertyProblem> block_problems, text_problems;
    // Styles look up kinds 0 to 5, so they are resolved after every kind is read. Their problems
    // follow the record problems, block styles before text styles.
    resolve_block_styles(props, block_problems);
    resolve_text_styles(props, text_problems);
    props.problems.insert(props.problems.end(), block_problems.begin(), block_problems.end());
    props.problems.insert(props.problems.end(), text_problems.begin(), text_problems.end());
    return props;
}

const Result<Properties>& read_properties(const doc::Document& doc) {
    return doc.properties.get([&] { return build_properties(doc); });
}

Result<ColourPair> colour(const Properties& props, std::uint16_t index) {
    if (index == 0) return ColourPair{};
    if (std::size_t(index) - 1 >= props.count(2)) return FormatError::damaged("kind-2 index past the last pair");
    const ByteSpan d = props.entry(2, index - 1u);
    // The text index is d[1] low and d[2] high, and the background index is d[3] low and d[4]
    // high. Either one past the last colour fails the whole pair.
    auto text = rgb(props, lo_hi(d[1], d[2]));
    if (!text) return text.error();
    auto background = rgb(props, lo_hi(d[3], d[4]));
    if (!background) return background.error();
    return ColourPair{*text, *background};
}

Result<Margins> margins(const std::vector<std::uint8_t>& entries, std::uint16_t index) {
    if (index == 0) return Margins{};
    // Works on the raw kind-3 bytes: index n is accepted when at least n full entries are present.
    if (std::size_t(index) > entries.size() / kDecodedSize[3]) {
        return FormatError::damaged("kind-3 index past the last margins");
    }
    const std::uint8_t* d = entries.data() + (index - 1u) * kDecodedSize[3];
    // V0 is d[3] and V1 is d[1]; V2 to V7 are d[4] to d[9].
    return Margins{{d[3], d[1], d[4], d[5], d[6], d[7], d[8], d[9]}};
}

Result<Padding> padding(const std::vector<std::uint8_t>& entries, std::uint16_t index) {
    if (index == 0) return Padding{};
    if (std::size_t(index) > entries.size() / kDecodedSize[4]) {
        return FormatError::damaged("kind-4 index past the last padding");
    }
    const std::uint8_t* d = entries.data() + (index - 1u) * kDecodedSize[4];
    return Padding{d[1], d[2], d[3], d[4]};
}

Result<Borders> borders(const Properties& props, std::uint16_t index) {
    if (index == 0) return Borders{};
    if (std::size_t(index) - 1 >= props.count(5)) return FormatError::damaged("kind-5 index past the last borders");
    const ByteSpan d = props.entry(5, index - 1u);
    // Sides 1-3 take big-endian colour indices and their widths and styles from the column bytes.
    // A failing colour on any side fails all four.
    const std::array<std::uint16_t, 4> colours = {lo_hi(d[1], d[5]), be16(d[12], d[13]), be16(d[14], d[15]),
                                                  be16(d[16], d[17])};
    const std::array<std::uint8_t, 4> widths = {d[2], d[6], d[7], d[8]};
    const std::array<std::uint8_t, 4> styles = {d[3], d[9], d[10], d[11]};
    Borders out{};
    for (std::size_t s = 0; s < 4; ++s) {
        auto c = rgb(props, colours[s]);
        if (!c) return c.error();
        out[s] = BorderSide{*c, widths[s], styles[s]};
    }
    return out;
}

BlockStyle block_style_at(const std::vector<tables::TableRow>& rows, const Properties& props, std::uint32_t offset) {
    // rows must be sorted by key. upper_bound finds the first row whose key is above offset, so
    // the row before it is the last one at or before offset. With keys 10, 50 and 120, offsets 50
    // and 119 both pick the row at 50, and offset 5 gives the default.
    const auto after = std::upper_bound(rows.begin(), rows.end(), offset,
                                        [](std::uint32_t o, const tables::TableRow& r) { return o < r.key; });
    if (after == rows.begin()) return BlockStyle{};
    const std::uint32_t index = std::prev(after)->value;
    if (index >= props.block_styles.size() || !props.block_styles[index].valid) return BlockStyle{};
    return props.block_styles[index];
}

CellFormat cell_format(const Properties* props, std::uint32_t index, std::vector<FormatError>& problems) {
    if (props == nullptr || index == 0) return CellFormat{};
    // index is at least 1 here, so index - 1 cannot wrap; indices of 0x10000 and above are refused
    // outright.
    if (index >= 0x10000 || index - 1 >= props->count(8)) {
        problems.push_back(FormatError::damaged("kind-8 index past the last cell format"));
        return CellFormat{};
    }
    const ByteSpan d = props->entry(8, index - 1);
    CellFormat f;
    f.width = lo_hi(d[5], d[9]);
    // Width and width mode are set first. A format returned after a later failure keeps them,
    // while borders, padding, background and cell_flags stay at their defaults.
    f.width_mode = width_mode_of(d[2], f.width);
    auto b = borders(*props, lo_hi(d[1], d[6]));
    if (!b) {
        problems.push_back(b.error());
        return f;
    }
    auto p = padding(props->entries[4], lo_hi(d[3], d[7]));
    if (!p) {
        problems.push_back(p.error());
        return f;
    }
    auto bg = rgb(*props, lo_hi(d[4], d[8]));
    if (!bg) {
        problems.push_back(bg.error());
        return f;
    }
    f.borders = *b;
    f.padding = *p;
    f.background = *bg;
    f.cell_flags = d[2];
    return f;
}

}  // namespace qr::read::props
