// Writes small TrueType/OpenType files and collections for the font tests: a table directory over
// the tables given, in the given order, each table 4-byte aligned. Tables the reader does not parse
// (cmap, hmtx, maxp, glyf) may be any bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sfnt {

using Bytes = std::vector<std::uint8_t>;

struct Table {
    std::string tag;  // 4 characters
    Bytes data;
};

inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
inline void append16(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}
inline void append32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// The offset table and directory of one font at `base` in the file, then its tables. Returns the
// font's bytes as they sit from `base` on (offsets in the directory count from the file's start).
inline Bytes font_at(std::size_t base, const std::vector<Table>& tables, std::uint32_t version = 0x00010000) {
    Bytes b;
    append32(b, version);
    append16(b, static_cast<std::uint32_t>(tables.size()));
    append16(b, 0);  // search range, entry selector, range shift: never read
    append16(b, 0);
    append16(b, 0);
    std::size_t data = b.size() + 16 * tables.size();
    for (const auto& t : tables) {
        for (char c : t.tag) b.push_back(static_cast<std::uint8_t>(c));
        append32(b, 0);  // checksum: never read
        append32(b, static_cast<std::uint32_t>(base + data));
        append32(b, static_cast<std::uint32_t>(t.data.size()));
        data += (t.data.size() + 3) & ~std::size_t{3};
    }
    for (const auto& t : tables) {
        b.insert(b.end(), t.data.begin(), t.data.end());
        b.resize((b.size() + 3) & ~std::size_t{3});
    }
    return b;
}

inline Bytes font(const std::vector<Table>& tables, std::uint32_t version = 0x00010000) {
    return font_at(0, tables, version);
}

// A "ttcf" collection of the fonts given.
inline Bytes collection(const std::vector<std::vector<Table>>& fonts) {
    Bytes b = {'t', 't', 'c', 'f'};
    append32(b, 0x00010000);
    append32(b, static_cast<std::uint32_t>(fonts.size()));
    const std::size_t offsets = b.size();
    b.resize(b.size() + 4 * fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        put32(b, offsets + 4 * i, static_cast<std::uint32_t>(b.size()));
        Bytes f = font_at(b.size(), fonts[i]);
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

inline Table head(std::uint16_t units_per_em = 2048) {
    Table t{"head", Bytes(54)};
    put32(t.data, 0, 0x00010000);
    put16(t.data, 18, units_per_em);
    return t;
}

inline Table hhea(std::int16_t ascender, std::int16_t descender, std::int16_t line_gap) {
    Table t{"hhea", Bytes(36)};
    put32(t.data, 0, 0x00010000);
    put16(t.data, 4, static_cast<std::uint16_t>(ascender));
    put16(t.data, 6, static_cast<std::uint16_t>(descender));
    put16(t.data, 8, static_cast<std::uint16_t>(line_gap));
    return t;
}

struct Os2 {
    std::uint16_t fs_selection = 0;
    std::int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
    std::uint16_t win_ascent = 0, win_descent = 0;
};

inline Table os2(const Os2& v, std::size_t length = 96) {
    Table t{"OS/2", Bytes(length)};
    auto put = [&](std::size_t at, std::uint32_t x) {
        if (at + 2 <= t.data.size()) put16(t.data, at, x);
    };
    put(0, 4);
    put(62, v.fs_selection);
    put(68, static_cast<std::uint16_t>(v.typo_ascender));
    put(70, static_cast<std::uint16_t>(v.typo_descender));
    put(72, static_cast<std::uint16_t>(v.typo_line_gap));
    put(74, v.win_ascent);
    put(76, v.win_descent);
    return t;
}

struct VdmxRatio {
    std::uint8_t x = 1, y_start = 1, y_end = 1;
};
struct VdmxRec {
    std::uint16_t height;
    std::int16_t y_max, y_min;
};

// Ratio records, then one group offset per ratio, then the groups; ratio i uses group group_of[i].
inline Table vdmx(const std::vector<VdmxRatio>& ratios, const std::vector<std::vector<VdmxRec>>& groups,
                  const std::vector<std::size_t>& group_of) {
    Bytes b;
    append16(b, 1);
    std::size_t recs = 0;
    for (const auto& g : groups) recs += g.size();
    append16(b, static_cast<std::uint32_t>(recs));
    append16(b, static_cast<std::uint32_t>(ratios.size()));
    for (const auto& r : ratios) {
        b.push_back(1);  // character set
        b.push_back(r.x);
        b.push_back(r.y_start);
        b.push_back(r.y_end);
    }
    const std::size_t offsets = b.size();
    b.resize(b.size() + 2 * ratios.size());
    std::vector<std::size_t> starts;
    for (const auto& g : groups) {
        starts.push_back(b.size());
        append16(b, static_cast<std::uint32_t>(g.size()));
        b.push_back(g.empty() ? 0 : static_cast<std::uint8_t>(g.front().height));
        b.push_back(g.empty() ? 0 : static_cast<std::uint8_t>(g.back().height));
        for (const auto& r : g) {
            append16(b, r.height);
            append16(b, static_cast<std::uint16_t>(r.y_max));
            append16(b, static_cast<std::uint16_t>(r.y_min));
        }
    }
    for (std::size_t i = 0; i < ratios.size(); ++i)
        put16(b, offsets + 2 * i, static_cast<std::uint32_t>(starts.at(group_of.at(i))));
    return Table{"VDMX", std::move(b)};
}

// The tables every usable font needs, with the given metrics tables.
inline std::vector<Table> tables(Table head_table, Table hhea_table, Table os2_table,
                                 std::initializer_list<Table> more = {}) {
    std::vector<Table> t = {{"cmap", Bytes(4)}, std::move(head_table), std::move(hhea_table), {"hmtx", Bytes(4)},
                            {"maxp", Bytes(6)}, {"glyf", Bytes(4)},     std::move(os2_table)};
    t.insert(t.end(), more.begin(), more.end());
    return t;
}

// A usable font with plain metrics: 2048 units, ascent 1900, descent 500.
inline std::vector<Table> plain_tables() {
    return tables(head(2048), hhea(1900, -500, 0), os2({0, 1500, -500, 100, 1900, 500}));
}

}  // namespace sfnt
