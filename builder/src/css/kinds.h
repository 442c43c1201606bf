// Kind tables: the converter's style records become nine categories of
// distinct small records (kinds) that the document stores as property
// records; every style and every part of a style is named by its 1-based
// kind index (0: none).
#pragma once

#include "css/builder.h"
#include "css/rules.h"
#include "vazir/result.h"
#include "zuvu/properties.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace css::kinds {

using Bytes = std::vector<std::uint8_t>;
using Status = std::uint32_t;

// A failure of the kind tables: one of the statuses below.
struct KindFailure {
    Status status = 0;
    bool operator==(const KindFailure&) const = default;
};

template <class T>
using Result = vazir::Result<T, KindFailure>;

inline constexpr std::size_t kCategories = 9;
inline constexpr std::uint8_t kParagraphCodes = 0;
inline constexpr std::uint8_t kColours = 1;
inline constexpr std::uint8_t kColourPairs = 2;
inline constexpr std::uint8_t kSpacings = 3;
inline constexpr std::uint8_t kSideSums = 4;
inline constexpr std::uint8_t kBorders = 5;
inline constexpr std::uint8_t kTextStyles = 6;       // the 60-byte TextStyle
inline constexpr std::uint8_t kParagraphStyles = 7;  // the 56-byte BlockStyle
inline constexpr std::uint8_t kCellStyles = 8;       // the 44-byte CellFormat

inline constexpr std::size_t kMaxRecords = 0xFFFD;  // per category
inline constexpr std::size_t kMaxKinds = 255;       // per category, in a document

inline constexpr Status kStatusTooManyRecords = 0x85160001u;
inline constexpr Status kStatusTooManyKinds = 0xFFFFFFFEu;  // the cells step refuses the conversion
inline constexpr Status kStatusBadIndex = 0xFFFFFFFFu;
inline constexpr Status kStatusBadCellRecord = 0x80000000u;

// Colour-depth mask bits.
inline constexpr std::uint8_t kDepthGrey2 = 0x02;
inline constexpr std::uint8_t kDepthGrey4 = 0x04;
inline constexpr std::uint8_t kDepthColour = 0x10;

struct Category {
    std::vector<Bytes> records;  // in order of first interning
    rules::NameIndex index;      // record bytes → position
};

struct StyleKind {
    std::uint32_t uses = 0;
    std::uint32_t kind = 0;
};

struct KindState {
    std::array<Category, kCategories> categories;
    std::uint8_t colour_depth = 0;
    std::vector<StyleKind> text_styles;       // by TextStyle index; uses from the converter
    std::vector<StyleKind> paragraph_styles;  // by BlockStyle index; uses from the converter
    std::map<std::uint32_t, StyleKind> cell_styles;  // by cell-format index; uses filled by the cells step
    // The conversion's two options for cell widths: the cells step always sets
    // the first; bit 0x10 of the second drops a cell's own width.
    bool first_option = true;
    std::uint32_t second_option = 0;
    // The paragraph groups as the cells step lists them (the converter's block
    // records, depth below 256), and one more than their deepest depth.
    std::vector<builder::BlockRecord> groups;
    std::uint32_t group_depths = 0;
    std::uint32_t groups_at_widest_depth = 0;  // the most groups made at one depth

    std::size_t count(std::uint8_t category) const { return categories[category].records.size(); }
};

// The 1-based index of `record` in `category`, appended when new. A record of
// zero bytes only is no kind (0) unless `always`. A new record past kMaxRecords
// gives kStatusTooManyRecords and changes nothing.
Result<std::uint32_t> intern_kind(KindState& state, std::uint8_t category, std::span<const std::uint8_t> record,
                                  bool always = false);

// A colour a style gives: always a kind, black included.
Result<std::uint32_t> intern_colour(KindState& state, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The mask bits of one colour.
std::uint8_t colour_depth(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// A border: for side i, bit 8 + i of `flags` says it is present, 12 + i that
// its colour and 16 + i that its style is given. 0 when no side counts.
Result<std::uint32_t> intern_border(KindState& state, std::span<const std::uint8_t, 4> widths,
                                    std::span<const std::uint8_t, 12> colours, std::span<const std::uint8_t, 4> styles,
                                    std::uint32_t flags);

// Kinds for every used style of the converter. Sizes the two style lists of
// `state` to the converter's, taking its use counts; the cell styles' uses
// must be filled before. More than kMaxKinds kinds in a category gives
// kStatusTooManyKinds, after every style is interned.
Result<void> build_kind_tables(KindState& state, const builder::Converter& conv);
// The same with the use counts the cells step made, one per style of each list.
Result<void> build_kind_tables(KindState& state, const builder::Converter& conv,
                               std::span<const std::uint32_t> text_uses, std::span<const std::uint32_t> block_uses);

// Every run's style index becomes its style's kind. An index past the list
// gives kStatusBadIndex and leaves the runs as they were.
Result<void> runs_to_kinds(const KindState& state, std::vector<builder::Run>& text_runs,
                           std::vector<builder::Run>& paragraph_runs);

// The split of one category into heads and extension columns.
struct KindTable {
    std::uint8_t category = 0;
    std::vector<Bytes> heads;
    std::vector<Bytes> ext1;
    std::vector<Bytes> ext2;
    std::vector<Bytes> ext3;
};

// The head and extensions of one kind record of `category`.
void split_kind(std::uint8_t category, std::span<const std::uint8_t> record, KindTable& into);

// The table of one category (empty heads when it has no kinds).
KindTable build_class_tables(const KindState& state, std::uint8_t category);

// The tables of the categories that have kinds, in category order.
std::vector<KindTable> collect_kind_tables(const KindState& state);

// The property item of a kind table.
zuvu::PropertyItem property_item(const KindTable& table);

}  // namespace css::kinds
