// TrueType and OpenType files as the reader's faces need them: the check that a file is a font,
// table lookup in its first font, the vertical metrics of "head", "hhea" and "OS/2", and the
// VDMX heights. Font files come from a folder the user may choose: every read is bounded.
#pragma once

#include "read/bytes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace layout {

using qr::read::ByteSpan;

// One height record of a VDMX table: the font's true ink extent at one pixel size.
struct VdmxRecord {
    std::uint16_t height = 0;  // pixels per em
    std::int16_t y_max = 0;
    std::int16_t y_min = 0;
    friend bool operator==(const VdmxRecord&, const VdmxRecord&) = default;
};

// The metrics of one face, in font units.
struct FaceMetrics {
    std::vector<VdmxRecord> vdmx;      // possibly empty
    std::int32_t external_leading = 0; // never negative
    std::uint16_t units_per_em = 2048; // at least 1
    std::uint16_t win_ascent = 0;
    std::uint16_t win_descent = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;
    friend bool operator==(const FaceMetrics&, const FaceMetrics&) = default;
};

// The values the metrics are made from, as the tables store them.
struct FaceTables {
    std::uint16_t units_per_em = 0;  // "head"
    std::int16_t hhea_ascender = 0, hhea_descender = 0, hhea_line_gap = 0;
    std::uint16_t fs_selection = 0;  // "OS/2" from here on
    std::int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
    std::uint16_t win_ascent = 0, win_descent = 0;
    friend bool operator==(const FaceTables&, const FaceTables&) = default;
};

// The offset of the file's first font when the file is a usable TrueType/OpenType font or
// collection: a sound header and table directory, every table inside the file, and the tables
// cmap, head, hhea, hmtx, maxp and glyf or "CFF ". Nothing otherwise.
std::optional<std::uint32_t> check_font_file(ByteSpan file);

// The first table of the font at `font` tagged `tag` (4 bytes) that is at least `min_length`
// long and lies inside the file; nothing when there is none.
std::optional<ByteSpan> find_font_table(ByteSpan file, std::uint32_t font, std::string_view tag,
                                        std::uint32_t min_length);

// The height records of the first ratio group of a VDMX table that fits square pixels; nothing
// when no ratio fits or the table's structure runs past its end.
std::optional<std::vector<VdmxRecord>> vdmx_heights(ByteSpan table);

// "head" (20 bytes at least), "hhea" (10) and "OS/2" (78) of the font at `font`, or nothing when
// one of them is missing or short.
std::optional<FaceTables> read_face_tables(ByteSpan file, std::uint32_t font);

// The face's metrics from its tables: typographic or "hhea" vertical metrics as the font asks,
// the external leading GDI adds, and the VDMX heights.
FaceMetrics face_metrics(const FaceTables& tables, std::vector<VdmxRecord> vdmx);

// Both of the above for a checked file: nothing without the three tables; a missing or unreadable
// VDMX table gives no heights.
std::optional<FaceMetrics> read_face_metrics(ByteSpan file, std::uint32_t font);

}  // namespace layout
