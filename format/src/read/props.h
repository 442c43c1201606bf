// Numbered properties: fonts, colours, colour pairs, margins, padding, borders,
// paragraph styles, character styles and cell formats. Read from the property
// directory (04 06) and its property records (04 01) once per document, decoded
// into plain values; sections and tables refer to them by index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/sections.h"

namespace qr::read::props {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Absent when the index is 0.
using OptionalRgb = std::optional<Rgb>;

struct ColourPair {
    OptionalRgb text;
    OptionalRgb background;
    bool operator==(const ColourPair&) const = default;
};

// The eight value bytes V0..V7, in that order; each layout reads its own.
struct Margins {
    std::array<std::uint8_t, 8> values{};
    bool operator==(const Margins&) const = default;
};

struct Padding {  // points
    std::uint8_t top = 0;
    std::uint8_t right = 0;
    std::uint8_t bottom = 0;
    std::uint8_t left = 0;
    bool operator==(const Padding&) const = default;
};

struct BorderSide {
    OptionalRgb colour;
    std::uint8_t width = 0;  // points
    std::uint8_t style = 0;
    bool operator==(const BorderSide&) const = default;
};

using Borders = std::array<BorderSide, 4>;  // side order 0-3

// A paragraph style (property kind 6).
struct BlockStyle {
    ColourPair colours;
    Borders borders{};
    Margins margins;
    Padding padding;
    std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justify
    std::uint8_t block_flags = 0;
    bool block_flag0 = false;            // bit 0 of block_flags
    std::uint8_t row_height = 0;         // minimum row height in points; 0 = none
    std::int8_t first_line_indent = 0;   // points; negative for a hanging first line
    std::uint16_t rule_width = 0;
    std::uint16_t rule_size = 0;
    bool valid = true;
    bool operator==(const BlockStyle&) const = default;
};

// A character style (property kind 7).
struct TextStyle {
    std::uint8_t font_family = 0;  // 0-4
    bool font_flag = false;
    std::uint8_t font_size = 0;    // points; 0 stands for 12
    // flags_a bits 0-3
    bool italic = false;
    bool underline = false;
    bool bold = false;
    bool link_underline = false;
    // flags_b bits 0-5
    bool italic_b = false;
    bool flag_b1 = false;
    bool flag_b2 = false;
    bool strike_through = false;
    bool subscript = false;
    bool superscript = false;
    ColourPair colours;
    Borders borders{};
    Margins margins;
    Padding padding;
    bool valid = true;
    bool operator==(const TextStyle&) const = default;
};

struct CellFormat {
    Borders borders{};
    Padding padding;
    OptionalRgb background;
    std::uint8_t cell_flags = 0;
    std::uint16_t width_mode = 2;  // 0 when cell_flags & 3 is 1; 1 with cell_flags & 3 of 0 and a width; else 2
    std::uint16_t width = 0;
    bool operator==(const CellFormat&) const = default;
};

enum class ProblemStage : std::uint8_t {
    Record,  // reading a kind's directory entry or one of its records
    Entry,   // resolving one block or text style
};

struct PropertyProblem {
    ProblemStage stage = ProblemStage::Record;
    std::uint8_t kind = 0;
    std::uint32_t number = 0;  // the record number, or the 1-based entry index
    FormatError error;
};

// One entry of the property directory, any kind.
struct DirectoryEntry {
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> widths;  // stride first
    std::uint16_t first_record = 0;
    std::uint16_t record_count = 0;
};

constexpr std::size_t kKindCount = 9;
// The decoded size of one entry of each kind 0-8.
constexpr std::array<std::size_t, kKindCount> kDecodedSize = {2, 4, 6, 10, 5, 18, 16, 12, 10};

// Directory kinds read by other modules.
constexpr std::uint8_t kImageTableKind = 9;
constexpr std::uint8_t kTableInstancesKind = 11;

struct Properties {
    std::vector<DirectoryEntry> directory;  // every entry, in directory order
    // Decoded entries of each kind, kDecodedSize[kind] bytes each, back to back:
    // the main entry with its presence bits cleared, then each optional column's
    // value (absent values read as zero, or as the value they repeat).
    std::array<std::vector<std::uint8_t>, kKindCount> entries;
    std::vector<BlockStyle> block_styles;  // position 0 is the default; style n is position n
    std::vector<TextStyle> text_styles;    // likewise
    std::vector<PropertyProblem> problems;

    std::size_t count(std::uint8_t kind) const { return entries[kind].size() / kDecodedSize[kind]; }
    // Entry i (0-based) of a kind; i must be below count(kind).
    ByteSpan entry(std::uint8_t kind, std::size_t i) const {
        return ByteSpan(entries[kind]).subspan(i * kDecodedSize[kind], kDecodedSize[kind]);
    }
    // The first directory entry of a kind, or none.
    const DirectoryEntry* find(std::uint8_t kind) const;
};

// The document's properties, built on first use and kept with their failure
// (borrowed from the document); every later caller gets the same value.
const Result<Properties>& read_properties(const doc::Document& doc);

// Reads and decodes the directory and every property record, without the cache.
Result<Properties> build_properties(const doc::Document& doc);

// Decodes one property record's entries of its own kind, appended to `out` in
// the decoded form; fails with the record's error and leaves `out` unchanged.
// Returns the record's kind and first index.
struct RecordHead {
    std::uint8_t kind = 0;
    std::uint16_t first = 0;
};
Result<RecordHead> decode_property_record(ByteSpan record, std::vector<std::uint8_t>& out);

// Lookups by 1-based index (0 = none or the default); they only read.
Result<ColourPair> colour(const Properties& props, std::uint16_t index);
Result<Margins> margins(const std::vector<std::uint8_t>& kind3_entries, std::uint16_t index);
Result<Padding> padding(const std::vector<std::uint8_t>& kind4_entries, std::uint16_t index);
Result<Borders> borders(const Properties& props, std::uint16_t index);

// The block style of the last of a page's section-2 rows (in key order) at or
// before the offset:
// the default style when there is none, or when its index is past the list or
// names an invalid style.
BlockStyle block_style_at(const std::vector<tables::TableRow>& rows, const Properties& props, std::uint32_t offset);

// Never fails: problems are appended to `problems` and a default or partial
// format is returned. No properties gives the default format.
CellFormat cell_format(const Properties* props, std::uint32_t index, std::vector<FormatError>& problems);

}  // namespace qr::read::props
