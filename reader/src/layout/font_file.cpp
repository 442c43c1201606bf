/*
 * Checks font files and reads vertical metrics from their tables, with every read bounded by the
 * span. check_font_file gives the offset of the first font, which find_font_table,
 * read_face_tables and read_face_metrics then take. read_face_metrics joins read_face_tables with
 * vdmx_heights and hands both to face_metrics, which picks one of three sets of ascender,
 * descender and line gap.
 */
#include "layout/font_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace layout {

using qr::read::u16_at;
using qr::read::u32_at;

namespace {

// Each table directory record is 16 bytes: tag, checksum, offset and length, so offset and length
// sit at +8 and +12.
constexpr std::uint64_t TABLE_RECORD = 16;

bool tag_at(ByteSpan b, std::uint64_t at, std::string_view tag) {
    return tag.size() == 4 && at + 4 <= b.size() && std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

std::int16_t i16_of(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Win values are unsigned; the ascender and descender fields are signed 16-bit.
std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                               std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

std::optional<std::uint32_t> check_font_file(ByteSpan file) {
    const std::uint64_t size = file.size();
    if (size < 4) return std::nullopt;
    std::uint32_t font = 0;
    // A collection stores its font count at 8 and its font offsets from 12. Every offset must lie
    // inside the file, but only the first font is used.
    if (tag_at(file, 0, "ttcf")) {
        auto count = u32_at(file, 8);
        if (!count || *count == 0) return std::nullopt;
        if (12 + 4 * std::uint64_t{*count} > size || size < 16) return std::nullopt;
        for (std::uint32_t i = 0; i < *count; ++i)
            if (*u32_at(file, 12 + 4 * std::size_t{i}) >= size) return std::nullopt;
        font = *u32_at(file, 12);
    }
    auto version = u32_at(file, font);
    if (!version || (*version != 0x00010000 && !tag_at(file, font, "true") && !tag_at(file, font, "OTTO")))
        return std::nullopt;
    auto count = u16_at(file, std::uint64_t{font} + 4);
    if (!count || *count == 0) return std::nullopt;
    const std::uint64_t dir = std::uint64_t{font} + 12;
    // The directory starts 12 bytes after the font's offset and must fit whole: ten tables need
    // font + 12 + 160 bytes.
    if (dir + TABLE_RECORD * *count > size) return std::nullopt;
    bool seen[6] = {};
    static constexpr std::array<std::string_view, 6> REQUIRED = {"cmap", "head", "hhea", "hmtx", "maxp", "glyf"};
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = dir + TABLE_RECORD * i;
        // Offset and length are added in 64 bits so the sum cannot wrap; the directory check above
        // keeps these reads in range.
        if (std::uint64_t{*u32_at(file, rec + 8)} + *u32_at(file, rec + 12) > size) return std::nullopt;
        for (std::size_t t = 0; t < REQUIRED.size(); ++t) seen[t] |= tag_at(file, rec, REQUIRED[t]);
        // A "CFF " table fills the glyf slot (index 5), so outline data of either kind passes.
        seen[5] |= tag_at(file, rec, "CFF ");
    }
    if (!std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; })) return std::nullopt;
    return font;
}

std::optional<ByteSpan> find_font_table(ByteSpan file, std::uint32_t font, std::string_view tag,
                                        std::uint32_t min_length) {
    auto count = u16_at(file, std::uint64_t{font} + 4);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t rec = std::uint64_t{font} + 12 + TABLE_RECORD * i;
        auto offset = u32_at(file, rec + 8);
        auto length = u32_at(file, rec + 12);
        // The first unreadable record ends the search; later records are not tried.
        if (!offset || !length) break;
        if (tag_at(file, rec, tag) && *length >= min_length && std::uint64_t{*offset} + *length <= file.size())
            return file.subspan(*offset, *length);
    }
    return std::nullopt;
}

std::optional<std::vector<VdmxRecord>> vdmx_heights(ByteSpan table) {
    auto ratios = u16_at(table, 4);
    if (!ratios) return std::nullopt;
    // The ratio records and the group offsets after them must lie inside the table.
    const std::uint64_t offsets = 6 + 4 * std::uint64_t{*ratios};
    if (offsets + 2 * std::uint64_t{*ratios} > table.size()) return std::nullopt;
    std::optional<std::uint32_t> fit;
    // The first fitting ratio wins: x 0 fits any aspect, otherwise x must lie within the ratio's y
    // range.
    for (std::uint32_t i = 0; i < *ratios && !fit; ++i) {
        const std::uint8_t x = table[6 + 4 * i + 1], y_start = table[6 + 4 * i + 2], y_end = table[6 + 4 * i + 3];
        if (x == 0 || (y_start <= x && x <= y_end)) fit = i;
    }
    if (!fit) return std::nullopt;
    // The offset is read unchecked because the bounds check above covers every group offset; it
    // counts from the table's start.
    const std::uint16_t group = *u16_at(table, offsets + 2 * *fit);
    auto count = u16_at(table, group);
    if (!count) return std::nullopt;
    std::vector<VdmxRecord> out;
    for (std::uint32_t k = 0; k < *count; ++k) {
        // Records begin 4 bytes into the group and are 6 bytes each (height, y_max, y_min);
        // reading stops at the first record that would pass the table's end.
        const std::uint64_t at = std::uint64_t{group} + 4 + 6 * std::uint64_t{k};
        if (at + 6 > table.size()) break;
        VdmxRecord r{*u16_at(table, at), i16_of(*u16_at(table, at + 2)), i16_of(*u16_at(table, at + 4))};
        // A record whose y_max is not above y_min is dropped.
        if (r.y_max > r.y_min) out.push_back(r);
    }
    return out;
}

std::optional<FaceTables> read_face_tables(ByteSpan file, std::uint32_t font) {
    auto head = find_font_table(file, font, "head", 20);
    auto hhea = find_font_table(file, font, "hhea", 10);
    auto os2 = find_font_table(file, font, "OS/2", 78);
    if (!head || !hhea || !os2) return std::nullopt;
    FaceTables t;
    // The unchecked reads rely on the minimum lengths passed above: head's field at 18 needs 20
    // bytes, hhea's at 8 needs 10, and OS/2's at 76 needs 78.
    t.units_per_em = *u16_at(*head, 18);
    t.hhea_ascender = i16_of(*u16_at(*hhea, 4));
    t.hhea_descender = i16_of(*u16_at(*hhea, 6));
    t.hhea_line_gap = i16_of(*u16_at(*hhea, 8));
    t.fs_selection = *u16_at(*os2, 62);
    t.typo_ascender = i16_of(*u16_at(*os2, 68));
    t.typo_descender = i16_of(*u16_at(*os2, 70));
    t.typo_line_gap = i16_of(*u16_at(*os2, 72));
    t.win_ascent = *u16_at(*os2, 74);
    t.win_descent = *u16_at(*os2, 76);
    return t;
}

FaceMetrics face_metrics(const FaceTables& t, std::vector<VdmxRecord> vdmx) {
    constexpr std::uint16_t USE_TYPO_METRICS = 1u << 7;
    FaceMetrics m;
    m.vdmx = std::move(vdmx);
    // At least 1, so callers can divide by it.
    m.units_per_em = std::max<std::uint16_t>(t.units_per_em, 1);
    m.win_ascent = t.win_ascent;
    m.win_descent = t.win_descent;
    // Typographic metrics are used when fs_selection bit 7 is set, or when hhea holds no ascender
    // or descender at all.
    const bool typo = (t.fs_selection & USE_TYPO_METRICS) != 0 || (t.hhea_ascender == 0 && t.hhea_descender == 0);
    if (!typo) {
        m.ascender = t.hhea_ascender;
        m.descender = t.hhea_descender;
        m.line_gap = t.hhea_line_gap;
    } else if ((t.fs_selection & USE_TYPO_METRICS) != 0 || t.typo_ascender != 0 || t.typo_descender != 0) {
        m.ascender = t.typo_ascender;
        m.descender = t.typo_descender;
        m.line_gap = t.typo_line_gap;
    } else {
        // This is the fallback when neither hhea nor the typographic fields carry values. The win
        // descent is negated to match the signed convention and clamped: a win ascent of 40000
        // becomes 32767.
        m.ascender = clamp16(t.win_ascent);
        m.descender = clamp16(-std::int32_t{t.win_descent});
        m.line_gap = t.hhea_line_gap;
    }
    // GDI's external leading always comes from "hhea", whichever metrics the face uses.
    const std::int32_t leading = std::int32_t{t.hhea_line_gap} + t.hhea_ascender - t.hhea_descender -
                                 std::int32_t{t.win_ascent} - std::int32_t{t.win_descent};
    // Example: hhea ascender 1900, descender −500 and gap 0 against win 2000 + 500 gives 2400 −
    // 2500 = −100, so the leading is 0.
    m.external_leading = std::max(0, leading);
    return m;
}

std::optional<FaceMetrics> read_face_metrics(ByteSpan file, std::uint32_t font) {
    auto tables = read_face_tables(file, font);
    if (!tables) return std::nullopt;
    std::vector<VdmxRecord> vdmx;
    // A missing VDMX table is not an error; the metrics just carry no heights.
    if (auto t = find_font_table(file, font, "VDMX", 6))
        if (auto heights = vdmx_heights(*t)) vdmx = std::move(*heights);
    return face_metrics(*tables, std::move(vdmx));
}

}  // namespace layout
