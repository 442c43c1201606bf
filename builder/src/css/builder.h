// The converter's output state: the page text of the whole document, the
// interned style records with their runs and their stack, the block list, the
// table stream with its working slots, the record stream, the names of pages
// and link targets with the page and link records, the anchor names of each
// page, and the link patterns.
//
// Records refer to one another by byte offsets (an index times the record's
// size) because those offsets reach the document; their layouts are fixed
// byte for byte, little-endian. One Converter lives for a whole conversion on
// the conversion's thread; nothing in it is shared.
//
// Every list grows through one checked path against the conversion's growth
// budget: past it the operation throws OutOfBudget, which ends the conversion
// with STATUS_OUT_OF_MEMORY. Statuses are signed 32-bit values: 0 success, a
// negative value (the top bit set) a failure.
#pragma once

#include "css/externals.h"
#include "css/images.h"
#include "css/pcre.h"
#include "css/rules.h"
#include "store/store.h"
#include "vazir/result.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace css::builder {

static_assert(std::endian::native == std::endian::little, "the records are kept in their little-endian layout");

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Statuses of the output state.
inline constexpr std::uint32_t STATUS_ENCODING = 0xFFFFFFFFu;  // a character set without an encoder
inline constexpr std::uint32_t STATUS_GENERIC = 0xFFFFFFFFu;
inline constexpr std::uint32_t STATUS_OUT_OF_RANGE = 0x80000000u;  // a key, fragment or offset out of range
inline constexpr std::uint32_t STATUS_NAME_EXISTS = 0x80140001u;
inline constexpr std::uint32_t STATUS_ALREADY_THERE = 0x05010001u;  // success: the existing index comes back
inline constexpr std::uint32_t STATUS_PAGE_UNKNOWN = 0x85010001u;
inline constexpr std::uint32_t STATUS_PAGE_STARTED = 0x85010002u;
inline constexpr std::uint32_t STATUS_NO_PAGE_OPEN = 0x85010004u;
inline constexpr std::uint32_t STATUS_NO_BLOCK_OPEN = 0x8501000Fu;
inline constexpr std::uint32_t STATUS_BLOCK_PAST_END = 0x85010010u;
inline constexpr std::uint32_t STATUS_SLOT_WRITE = 0x8007000Bu;
inline constexpr std::uint32_t STATUS_OUT_OF_MEMORY = 0x8007000Eu;

constexpr std::int32_t as_status(std::uint32_t code) { return static_cast<std::int32_t>(code); }

// A record's bytes as a map key.
inline std::string_view bytes_key(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A bit of Converter::flags_a: the first page started gives the document its character set.
inline constexpr std::uint32_t kFirstPageChoosesCharset = 0x08;

// Name keys and fragments are at most this long.
inline constexpr std::size_t kMaxKey = 32000;
// A map area's link target and fragment together are cut to this many bytes.
inline constexpr std::size_t kMaxUrlBytes = 2048;

// ---- growth budget ----------------------------------------------------------------------

// Every conversion may hold this much, plus kBudgetPerInputByte for each byte
// of its pages: a crafted page cannot make the output state outgrow memory.
inline constexpr std::uint64_t kBaseBudget = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kBudgetPerInputByte = 16;
// What a hash-map or set entry costs beside its key.
inline constexpr std::size_t kEntryOverhead = 96;

// Thrown when a list would grow past the budget; the conversion ends with
// STATUS_OUT_OF_MEMORY. Nothing of the Converter is to be read afterwards.
class OutOfBudget : public std::exception {
public:
    const char* what() const noexcept override { return "the conversion outgrew its memory budget"; }
};

// Bytes the output state holds, counted by what its lists reserve.
class GrowthBudget {
public:
    void add_input(std::uint64_t bytes) { limit_ += bytes * kBudgetPerInputByte; }
    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }

    // Counts `bytes` more; past the limit throws OutOfBudget, counting nothing.
    void take(std::uint64_t bytes) {
        if (bytes > limit_ - used_) throw OutOfBudget();
        used_ += bytes;
    }
    void give_back(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
    // A map or set entry of a `key_bytes` key.
    void take_entry(std::size_t key_bytes) { take(std::uint64_t{key_bytes} + kEntryOverhead); }

    // Room in `list` for `more` elements. A growing list's old buffer lives
    // while the new one fills, so both count until the move is done.
    template <class T>
    void reserve(std::vector<T>& list, std::size_t more) {
        const std::size_t need = list.size() + more;
        if (need <= list.capacity()) return;
        if (more > (limit_ - used_) / sizeof(T)) throw OutOfBudget();
        const std::uint64_t old_bytes = std::uint64_t{list.capacity()} * sizeof(T);
        // Doubling, or near the limit all that is left: never one element at a time.
        const std::size_t room = static_cast<std::size_t>((limit_ - used_) / sizeof(T));
        const std::size_t capacity = std::max(need, std::min<std::size_t>(std::max<std::size_t>(list.capacity() * 2, 16), room));
        take(std::uint64_t{capacity} * sizeof(T));
        list.reserve(capacity);
        give_back(old_bytes);
    }

private:
    std::uint64_t limit_ = kBaseBudget;
    std::uint64_t used_ = 0;
};

// ---- style records ----------------------------------------------------------------------

// The 60-byte style record: the paragraph formatting (alignment, margins,
// paddings, borders, line height, indent, colours) that a block gives the
// text after it. Offsets below; multi-byte numbers little-endian. Bytes 4 and
// 5, when not zero, keep its runs apart.
using TextStyle = std::array<std::uint8_t, 60>;
namespace text_style {
inline constexpr std::size_t Flags = 0;        // u16 block flags, then byte 2 = block flags >> 16
inline constexpr std::size_t Indent = 4;       // (length in points, percentage), signed bytes
inline constexpr std::size_t Width = 8;        // u16
inline constexpr std::size_t Height = 10;      // u16
inline constexpr std::size_t Presence = 12;    // 3 bytes of presence flags
inline constexpr std::size_t Margins = 16;     // 4 × (length, percentage): top, right, bottom, left
inline constexpr std::size_t Paddings = 24;    // the same
inline constexpr std::size_t BorderWidths = 32;
inline constexpr std::size_t BorderColours = 36;  // 4 × red, green, blue
inline constexpr std::size_t BorderStyles = 48;
inline constexpr std::size_t LineHeight = 52;  // points, 0 for normal
inline constexpr std::size_t Foreground = 53;
inline constexpr std::size_t Background = 56;
}  // namespace text_style

// The 56-byte style record: the character formatting (size, font flags,
// colours, inline borders) of the text after it.
using BlockStyle = std::array<std::uint8_t, 56>;
namespace block_style {
inline constexpr std::size_t Flags = 0;     // u16 style flags
inline constexpr std::size_t FontSize = 4;  // points
inline constexpr std::size_t Presence = 8;  // 3 bytes of presence flags
inline constexpr std::size_t BorderWidths = 28;
inline constexpr std::size_t BorderColours = 32;
inline constexpr std::size_t BorderStyles = 44;
inline constexpr std::size_t Foreground = 49;
inline constexpr std::size_t Background = 52;
inline constexpr std::uint8_t kDefaultFontSize = 10;
}  // namespace block_style

// The 44-byte format of a table, row group, row, column or cell.
using CellFormat = std::array<std::uint8_t, 44>;
namespace cell_format {
inline constexpr std::size_t Presence = 0;  // u32 presence flags (0x10 << side padding, 0x10000 << side border)
inline constexpr std::size_t Paddings = 4;  // 4 × (length, percentage)
inline constexpr std::size_t BorderWidths = 12;
inline constexpr std::size_t BorderColours = 16;
inline constexpr std::size_t BorderStyles = 28;
inline constexpr std::size_t Background = 32;
inline constexpr std::size_t Alignment = 35;   // horizontal code × 16 | vertical code
inline constexpr std::size_t NoWrap = 36;      // bit 0
inline constexpr std::size_t Width = 38;       // u16, an absolute width
inline constexpr std::size_t WidthPercent = 40;
inline constexpr std::size_t WidthRelative = 41;  // the n of «n*»
}  // namespace cell_format

// Presence flags shared by the three records.
namespace presence {
inline constexpr std::uint32_t Foreground = 0x01;
inline constexpr std::uint32_t Background = 0x02;
constexpr std::uint32_t padding(std::uint32_t side) { return 0x10u << side; }
constexpr std::uint32_t border_width(std::uint32_t side) { return 0x100u << side; }
constexpr std::uint32_t border_colour(std::uint32_t side) { return 0x1000u << side; }
constexpr std::uint32_t border_style(std::uint32_t side) { return 0x10000u << side; }
}  // namespace presence

// ---- records ------------------------------------------------------------------------------

struct Run {
    std::uint32_t start = 0;
    std::uint32_t style = kNone;
    bool operator==(const Run&) const = default;
};
static_assert(sizeof(Run) == 8);

struct StyleLevel {
    std::uint32_t tag = 0;
    std::uint32_t text_style = kNone;
    std::uint32_t block_style = kNone;
    bool operator==(const StyleLevel&) const = default;
};
static_assert(sizeof(StyleLevel) == 12);

// A line feed recorded with its kind.
struct BreakEntry {
    std::uint32_t position = 0;
    std::uint32_t zero = 0;
    std::uint32_t value = 0;
    bool operator==(const BreakEntry&) const = default;
};
static_assert(sizeof(BreakEntry) == 12);
inline constexpr std::uint32_t kBreakEntrySize = 12;

// One block-level element; addressed by its handle, 20 × its index.
struct BlockRecord {
    std::int32_t next_sibling = -1;  // handle, -1 for none
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t text_style = kNone;  // current when it opened
    std::uint16_t depth = 0;
    std::uint16_t flags = 0;  // bit 0 has children, bit 1 a table caption
    bool operator==(const BlockRecord&) const = default;
};
static_assert(sizeof(BlockRecord) == 20);
inline constexpr std::uint32_t kBlockRecordSize = 20;
inline constexpr std::uint32_t kRecordedBlockLevels = 256;

// A bookmark in reading order: its name in the bookmark text, and where it leads.
struct Bookmark {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t target = 0;
    bool operator==(const Bookmark&) const = default;
};
// The bookmark record keeps this many bookmarks, each name cut to this many bytes.
inline constexpr std::size_t kMaxBookmarks = 1024;
inline constexpr std::size_t kMaxBookmarkName = 31;

// Flags of a NameEntry.
enum class NameFlag : std::uint16_t { Excluded = 4, External = 8 };
constexpr std::uint16_t bits(NameFlag f) { return static_cast<std::uint16_t>(f); }

// A page or link target, by its key; index = position in the name list.
struct NameEntry {
    std::uint32_t depth = 0;        // link depth: 0 for a source, the linking page's + 1 for a target
    std::uint32_t source = kNone;   // the Converter's source number when it was added
    std::uint32_t latest_link = kNone;  // offset of the latest LinkRecord to it
    std::uint32_t link_count = 0;       // the records of that chain
    std::uint32_t page = kNone;  // offset of its PageRecord once converted; an external name's document
    std::uint16_t zero = 0;
    std::uint16_t flags = 0;  // NameFlag bits
    bool operator==(const NameEntry&) const = default;
};
static_assert(sizeof(NameEntry) == 24);

// Kinds of a link outside the page text, in the upper half of its end word.
enum class LinkKind : std::uint16_t { Bookmark = 1, MapArea = 6, MapReference = 7 };
constexpr std::uint32_t outside_text_end(LinkKind k) { return std::uint32_t{static_cast<std::uint16_t>(k)} << 16; }

// One link; byte offset = 28 × its position in the link list.
struct LinkRecord {
    std::uint32_t target = kNone;     // name index
    std::uint32_t fragment = kNone;   // record-stream offset of the fragment item
    std::uint32_t previous = kNone;   // offset of the previous link to the same name
    std::uint32_t page = kNone;       // offset of the PageRecord holding it; none outside the page text
    std::uint32_t start = 0;
    std::uint32_t end = 0;            // outside the page text: outside_text_end(kind)
    std::uint32_t resolved = kNone;   // set by the final flush
    bool operator==(const LinkRecord&) const = default;
};
static_assert(sizeof(LinkRecord) == 28);
inline constexpr std::uint32_t kLinkRecordSize = 28;

// One converted page; byte offset = 72 × its position in the page list.
struct PageRecord {
    std::uint32_t name = kNone;
    std::uint32_t canonical_name = kNone;
    std::uint32_t anchor_set = 0;  // handle, 0 for none
    std::uint32_t anchor_count = 0;
    std::uint32_t map_set = 0;
    std::uint32_t map_count = 0;
    std::uint32_t first_link = 0;  // offset
    std::uint32_t link_count = 0;  // links written while the page was open
    std::uint32_t first_image = 0;  // offset, 36 per image entry
    std::uint32_t image_count = 0;
    std::uint32_t first_break = 0;  // offset
    std::uint32_t break_count = 0;
    std::uint32_t zero = 0;
    std::uint32_t tables_opened = 0;  // the Converter's count at the page's end
    std::uint32_t text_start = 0;
    std::uint32_t text_end = 0;
    std::uint32_t flags = 0;
    std::uint32_t carried = kNone;
    bool operator==(const PageRecord&) const = default;
};
static_assert(sizeof(PageRecord) == 72);
inline constexpr std::uint32_t kPageRecordSize = 72;
inline constexpr std::uint32_t kImageEntrySize = 36;

// What the open page has collected so far; copied into its PageRecord when it is flushed.
struct PageRegisters {
    std::uint32_t open_page = kNone;  // offset its PageRecord will take; none when no page is open
    std::uint32_t name = kNone;
    std::uint32_t canonical_name = kNone;
    std::uint32_t depth = 0;
    std::uint32_t text_start = 0;
    std::uint32_t first_break = 0;
    std::uint32_t break_count = 0;
    std::uint32_t anchor_handle = 0;
    std::uint32_t anchor_count = 0;
    std::uint32_t map_handle = 0;
    std::uint32_t map_count = 0;
    std::uint32_t first_link = 0;
    std::uint32_t link_count = 0;
    std::uint32_t first_image = 0;
    std::uint32_t image_count = 0;
    std::uint32_t flags = 0;
    std::uint32_t carried = kNone;
    std::uint32_t pending_carried = kNone;
    bool operator==(const PageRegisters&) const = default;
};

// The link being written, until it is flushed into a LinkRecord.
struct PendingLink {
    LinkRecord record;
    std::uint32_t marker = kNone;  // the offset its record will take; none when no link is pending
    bool operator==(const PendingLink&) const = default;
};

// Table-stream record sizes.
inline constexpr std::uint32_t kTableRecordSize = 76;
inline constexpr std::uint32_t kRowRecordSize = 24;
inline constexpr std::uint32_t kCellRecordSize = 20;
using CellRecord = std::array<std::uint8_t, kCellRecordSize>;

// Bits of Converter::slot_dirty.
enum class Slot : std::uint32_t { Table = 1, Cell = 2, Row = 4 };

// One page's anchor names, each bound to a text position.
struct NameSet {
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    rules::NameIndex index;
};

// ---- image maps ----

// Shapes of a map area.
namespace map_shape {
inline constexpr std::uint32_t Default = 0, Rect = 1, Circle = 2, Poly = 3;
}  // namespace map_shape

// One area of an image map: its link (an empty target for none), shape and
// the coordinates kept for it (bit 31 set for a percentage).
struct MapArea {
    std::string target;
    std::string fragment;
    std::vector<std::uint32_t> coordinates;
    std::uint32_t shape = map_shape::Rect;
    std::uint32_t marker = kNone;
    bool operator==(const MapArea&) const = default;
};

// A stored image map. Its table starts at `table_offset` among the
// document's map tables; `link_offsets` gives, per area, the offset of its
// LinkRecord (kNone for an area without link).
struct ImageMap {
    std::vector<MapArea> areas;
    std::vector<std::uint32_t> link_offsets;
    std::uint32_t table_offset = 0;
    std::uint32_t use_count = 0;  // map references resolved to it by the final flush
    bool operator==(const ImageMap&) const = default;
};

// The map being read: its areas so far and where its name stands in the page's map-name set.
struct OpenImageMap {
    std::vector<MapArea> areas;
    bool named = true;
    std::uint32_t name_position = 0;
};

// One image map of the conversion under its key. A map with areas lists each
// area's shape and coordinates (bit 31 set for a percentage) and, per area,
// the byte offset of the LinkRecord its link took (kNone for none).
struct MapEntry {
    struct Area {
        std::uint16_t shape = 0;
        std::vector<std::uint32_t> values;
        bool operator==(const Area&) const = default;
    };
    std::uint32_t key = 0;
    bool has_areas = false;
    std::vector<Area> areas;
    std::vector<std::uint32_t> references;
    bool operator==(const MapEntry&) const = default;
};

// Bytes a map's table takes among the document's map tables.
std::uint64_t map_table_size(std::span<const MapArea> areas);

// The answer of a registration: its status and, where there is one, the index.
struct Registered {
    std::int32_t status = 0;
    std::optional<std::uint32_t> index;
};

// The key a name stands under: none when the name's own bytes are its key, a
// canonical form, or the status of a name that has no key. The owner of the
// conversion gives the form of file URLs.
using NameKey = std::optional<std::variant<std::string, std::uint32_t>>;
using KeyForm = NameKey (*)(std::string_view name);

// Where the site of a link key ends: the length of its scheme and authority
// and one "/" after them; none for a key that is not a URL. The owner of the
// conversion gives it for the final flush's external mode.
using SiteForm = std::optional<std::size_t> (*)(std::string_view key);

// Bit 3 of Converter::link_flags: links without target lead into documents
// made for their sites instead of a page that lists them.
inline constexpr std::uint32_t kUnresolvedToExternal = 0x08;

// The name of the page that lists the links without target.
inline constexpr std::string_view kUnresolvedLinksName = "Unresolved Links";

// Labels of the final flush's refusals; the general one's text.
inline constexpr std::string_view kFinishLabel = "final flush";
inline constexpr std::string_view kFinishGeneral = "a builder slot met a case whose code is not established (css/builder)";

// Numbers of Converter::list_message.
enum class ListMessage : std::uint32_t {
    AppendExclude = 0x502002F,
    AppendException = 0x5020030,
    ClearExclude = 0x502003A,
    ClearExceptions = 0x502003B,
};

// An error of the link patterns, which ends the filter; also the status the
// link filter returns for it.
enum class PatternError : std::int32_t { Generic = -1, OutsideSubset = -2 };

inline constexpr std::uint32_t STATUS_PATTERN_COMPILE = 0x80180001u;
inline constexpr std::uint32_t STATUS_PATTERN_KIND = 0x80180002u;
inline constexpr std::uint32_t STATUS_PATTERN_FORM = 0x80180003u;
inline constexpr std::uint32_t kPatternMatch = 0;
inline constexpr std::uint32_t kPatternNoMatch = 1;

// One pattern against one URL: kPatternMatch, kPatternNoMatch, or a status
// 0x8018000x (which counts as no match); or an error.
vazir::Result<std::uint32_t, PatternError> match_link_pattern(std::string_view pattern, std::string_view url,
                                                              pcre::Cache& cache);
// The stars of `text` cut it into segments that must occur in `url` in order,
// anywhere; '?' is any one byte. ASCII letters fold unless pcre::CaseSensitive is in `flags`.
bool wildcard_match(std::string_view text, std::uint32_t flags, std::string_view url);

// ---- the Converter --------------------------------------------------------------------------

class Converter {
public:
    // Interns the default styles: index 0 of each list, current and open.
    Converter();

    GrowthBudget& budget() { return budget_; }

    // ---- styles ----
    // The index of an equal record, or of the record appended now.
    std::uint32_t intern_text_style(const TextStyle& style);
    std::uint32_t intern_block_style(const BlockStyle& style);
    // Saves the current level and makes the given records current (an absent
    // one keeps the current one), switching the open runs.
    void push_style(std::uint32_t tag, const TextStyle* text, const BlockStyle* block);
    // Restores the level the matching push saved; with none saved, no style is current.
    void pop_style();
    // A record of the lists by index; none for kNone or an index past the list.
    const TextStyle* text_style(std::uint32_t index) const;
    const BlockStyle* block_style(std::uint32_t index) const;

    // ---- page text ----
    // `text` holds one character per byte (U+0000 to U+00FF), encoded into
    // `charset`; none for a set without an encoder (STATUS_ENCODING).
    static std::optional<std::vector<std::uint8_t>> encode_text(std::uint32_t charset, std::string_view text);
    // `text` holds UTF-16 units. In UTF-8 a surrogate pair is one character
    // and a lone surrogate U+FFFD; none for a set without an encoder, for
    // UTF-16BE, or for a text ending in a high surrogate in windows-1252.
    static std::optional<std::vector<std::uint8_t>> encode_wide_text(std::uint32_t charset,
                                                                     std::span<const std::uint16_t> text);
    // The same, appended to `out`; false (nothing appended) where the above gives none.
    static bool append_wide_text(std::vector<std::uint8_t>& out, std::uint32_t charset,
                                 std::span<const std::uint16_t> text);
    // Appends encoded bytes to the page text.
    void append_text(std::span<const std::uint8_t> bytes);
    // A line feed in the document's set; a non-zero value also records a
    // break. 0, or the encoder's failure (nothing changed).
    std::int32_t append_newline(std::uint32_t value);
    // A line feed and its break entry, whatever the value; the runs stay.
    std::int32_t append_break(std::uint32_t value);
    // A line feed alone: its position, or the encoder's failure.
    vazir::Result<std::uint32_t, std::int32_t> append_line_feed();
    // Drops one trailing space (a 16-bit unit in the UTF-16 sets).
    void trim_trailing_space();

    // ---- record stream ----
    // Appends an item of at most 0xFFFF bytes; its offset.
    std::uint32_t append_item(std::span<const std::uint8_t> bytes);
    std::uint32_t append_item(std::string_view bytes);

    // ---- blocks ----
    // Opens a block at the current depth; the new depth. Past 256 levels only
    // the depth grows.
    std::uint32_t push_block(std::uint16_t flags);

    // ---- table stream ----
    // Write the working copy of the table (76 bytes), cell (16) or row (24)
    // record back when it changed: 0, or 1 when its offset lies outside the stream.
    int write_slot76();
    int write_slot16();
    int write_slot24();
    // Load the record at `offset` into the table or row slot, writing the slot
    // back first: 0, STATUS_SLOT_WRITE when that failed, or STATUS_GENERIC for
    // an offset whose record does not lie in the stream. The offset the slot
    // holds already loads nothing.
    std::uint32_t load_table_slot(std::uint32_t offset);
    std::uint32_t load_row_slot(std::uint32_t offset);
    // Writes a cell record, growing the stream: 0, or 1 for an offset past its end.
    int write_cell(std::uint32_t offset, const CellRecord& cell);
    // Records in the row slot the free columns after `column` in the row whose
    // first cell is at `first_cell`, and the cell before them: 0, or 1 for a
    // cell that does not lie in the stream (the row slot unchanged).
    int find_row_gap(std::uint32_t first_cell, std::uint16_t column, std::uint32_t cell_before);
    // Adds `count` rows at `first_row`, each holding a copy of `cell`, after
    // the table's last row; the table's record is in the table slot. With bit
    // 0 of `value_flag` each row carries `value`; with value_flag 0 the rows
    // join the row set. 0, or a status (the rows already written stay).
    std::uint32_t add_rows(std::uint32_t table, const CellRecord& cell, std::uint32_t first_row,
                           std::uint16_t count, std::uint32_t value_flag, std::uint32_t value);
    std::uint32_t intern_cell_format(const CellFormat& format);

    // ---- anchor names ----
    // Binds a name to the current text position on the open page: the new
    // index, or STATUS_ALREADY_THERE with the first one's. STATUS_NO_PAGE_OPEN
    // with no page open, STATUS_OUT_OF_RANGE past kMaxKey bytes.
    Registered add_anchor_name(std::string_view name);

    // ---- names, pages and links ----
    void set_key_form(KeyForm form) { key_form_ = form; }
    // The index a name stands under, if any; a key that cannot be formed gives its status.
    vazir::Result<std::optional<std::uint32_t>, std::int32_t> find_name(std::string_view name) const;
    // Registers a name with its entry: the new index; STATUS_NAME_EXISTS with
    // the existing one; STATUS_OUT_OF_RANGE past kMaxKey bytes.
    Registered add_name(std::string_view name, const NameEntry& entry);
    // Opens the page registered under `url`; the first page also chooses the
    // document's character set.
    std::int32_t start_page(std::string_view url, std::uint32_t page_charset);
    // Writes the pending link and closes the open page, if any; resets the page registers.
    void flush_pending();
    // Writes the pending link, if any, with its end at the page text's end.
    void close_link() { write_pending_link(); }
    // Appends a title item of the first `length` units (0: up to the first unit
    // 0) and makes it the open page's title: 0, or -1 for a length past the
    // units or no unit 0 to stop at. A first unit 0 with length 0 stores nothing.
    std::int32_t set_page_title(std::span<const std::uint16_t> units, std::size_t length);
    // Makes a link to `target` pending (a pending one is written first). With
    // `document` given the link leads into that external document. 0, or a
    // status: negative statuses of the link patterns pass as they are.
    std::int32_t link_filter(std::string_view target, bool follow, std::optional<std::string_view> fragment,
                             std::uint32_t document);
    // Records a reference from the image just written to an image map: the
    // offset of its LinkRecord, or a status.
    vazir::Result<std::uint32_t, std::int32_t> add_image_link(std::string_view target, std::string_view fragment);

    // ---- image maps ----
    // Registers a map name in the open page's map-name set, creating the set
    // with the page's first name: the name's position, STATUS_ALREADY_THERE
    // with the first one's, or STATUS_NO_PAGE_OPEN.
    Registered add_map_name(std::string_view name);
    // Opens an empty map under the name at `name_position` (the open one is
    // dropped: close it first).
    void open_image_map(std::uint32_t name_position);
    // Adds an area to the open map when its coordinates suit its shape (else
    // ignores it); an empty target drops the fragment too. 0, or -1 with no open map.
    std::int32_t add_map_area(std::uint32_t shape, std::optional<std::string_view> target,
                              std::optional<std::string_view> fragment, std::span<const std::uint32_t> coordinates);
    // Stores the open map, or finds an identical one already stored, with one
    // link per linked area, and binds its name to its table offset. A map
    // without areas is dropped. 0, or the link registration's failure.
    std::int32_t close_image_map();
    // The stored maps as the cells step reads them: keyed by table offset.
    std::vector<MapEntry> map_entries() const;

    // ---- the final flush ----
    // Once, after the last page: closes the open page and runs, resolves
    // every link to a page position, an image map or an external document's
    // key, and lists the links left without target on a page of their own
    // under `heading` (none: no such page). A refusal names the case met.
    store::Result<void> finish(std::optional<std::string_view> heading);
    void set_site_form(SiteForm form) { site_form_ = form; }

    // ---- link patterns ----
    // The four list messages; any other number fails with STATUS_GENERIC.
    std::int32_t list_message(std::uint32_t message, std::string_view pattern);
    // Whether the patterns leave `url` out.
    vazir::Result<bool, PatternError> link_excluded(std::string_view url);

    // ---- state (read and written by the page conversion and the style application) ----
    std::vector<TextStyle> text_styles;
    std::vector<std::uint32_t> text_style_uses;  // closed runs per style
    std::vector<BlockStyle> block_styles;
    std::vector<std::uint32_t> block_style_uses;
    std::uint32_t text_styles_added = 0;
    std::uint32_t block_styles_added = 0;

    std::vector<std::uint8_t> page_text;
    std::uint32_t charset = 0;  // the document's MIBenum; 0 until the first page chooses it
    std::vector<BreakEntry> breaks;

    std::vector<Run> text_runs;
    std::vector<Run> block_runs;
    Run open_text_run{0, 0};
    Run last_text_run{0, kNone};
    Run open_block_run{0, 0};
    Run last_block_run{0, kNone};
    std::vector<StyleLevel> style_stack;
    std::uint32_t current_tag = 0;
    std::uint32_t current_text_style = 0;
    std::uint32_t current_block_style = 0;

    std::vector<BlockRecord> blocks;
    std::array<std::int32_t, kRecordedBlockLevels> block_levels;
    std::uint32_t block_depth = 0;
    std::uint32_t greatest_depth = 0;
    std::uint32_t blocks_added = 0;

    std::vector<std::uint8_t> table_stream;
    std::uint32_t table_stream_end = 0;  // the next free offset
    std::array<std::uint8_t, kTableRecordSize> table_slot{};
    std::array<std::uint8_t, kRowRecordSize> row_slot{};
    std::array<std::uint8_t, 16> cell_slot{};
    std::uint32_t table_slot_offset = kNone;
    std::uint32_t row_slot_offset = kNone;
    std::uint32_t cell_slot_offset = kNone;
    std::uint32_t slot_dirty = 0;  // Slot bits
    std::set<std::uint32_t> row_set;  // rows added without a row value
    std::map<std::uint32_t, std::vector<std::uint8_t>> cell_formats;  // by index; each 44 bytes
    std::uint32_t tables_opened = 0;
    std::uint16_t table_nesting = 0;
    std::uint32_t current_table = kNone;  // the innermost open table's record
    std::uint32_t last_table = kNone;     // the end of the chain of all tables

    // Items of a u16 little-endian length and their bytes.
    std::vector<std::uint8_t> record_stream;
    std::uint32_t last_item = 0;

    std::vector<std::string> name_keys;
    std::vector<std::string> name_spellings;  // each name as first registered, for reading its page
    std::vector<NameEntry> names;
    std::uint32_t names_added = 0;
    std::vector<PageRecord> pages;
    std::vector<LinkRecord> links;
    std::uint32_t next_link_offset = 0;
    std::uint32_t next_image_offset = 0;
    // The pictures: entries by number, uses in slot order, placed renditions.
    std::vector<ImageEntry> image_entries;
    rules::NameIndex image_names;  // URL → entry number
    std::vector<ImageUse> image_uses;
    ImageStore image_store;
    PendingLink pending;
    PageRegisters page;
    std::vector<NameSet> anchor_sets;
    std::uint32_t anchor_set_handle = 0;  // the open page's set, position + 1; 0 for none
    std::uint32_t map_set_handle = 0;
    std::vector<ImageMap> image_maps;
    std::optional<OpenImageMap> open_map;
    std::uint32_t map_table_end = 0;  // where the next stored map's table starts
    std::uint32_t source_number = kNone;  // copied into new names
    // Title items: a u16 unit count, then the units, little-endian.
    std::vector<std::uint8_t> title_stream;
    std::uint32_t page_title = kNone;  // the open page's title item; none when it has none

    // The documents links lead into outside the conversion; none until a first one.
    std::optional<externals::ExternalDocuments> externals;

    std::vector<std::uint8_t> bookmark_text;
    std::vector<Bookmark> bookmarks;

    std::vector<std::string> exclude_patterns;
    std::vector<std::string> exception_patterns;
    pcre::Cache pattern_cache;

    std::uint32_t flags_a = 0;  // kFirstPageChoosesCharset
    std::uint32_t link_flags = 0;  // the low four bits from the settings
    std::uint32_t tag_options = 0x866;
    std::uint32_t image_word = 0;
    std::uint32_t max_image_width = 0;   // pixels
    std::uint32_t max_image_height = 0;  // pixels

private:
    void switch_text_run(std::uint32_t to, bool kept_apart);
    void switch_block_run(std::uint32_t to);
    // Bytes 4 and 5 of a text style, which keep its runs apart.
    bool kept_apart(std::uint32_t text_style) const;
    int write_slot(std::span<const std::uint8_t> slot, std::uint32_t offset, Slot bit);
    std::uint32_t load_slot(std::span<std::uint8_t> slot, std::uint32_t& slot_offset, int (Converter::*write_back)(),
                            std::uint32_t offset);
    // Writes `bytes` at `offset` of the table stream, growing it with zeros.
    void put_stream(std::uint32_t offset, std::span<const std::uint8_t> bytes);
    template <class T>
    void append(std::vector<T>& list, const T& value) {
        budget_.reserve(list, 1);
        list.push_back(value);
    }
    template <class T>
    void append(std::vector<T>& list, T&& value) {
        budget_.reserve(list, 1);
        list.push_back(std::move(value));
    }
    // Adds `name` with `value` to the open page's name set under `handle`,
    // creating the set (and the page's handle and count) first.
    Registered add_to_name_set(std::uint32_t& handle, std::uint32_t& page_handle, std::uint32_t& page_count,
                               std::string_view name, std::uint32_t value);
    // Interning of either kind of style record.
    template <class Style>
    std::uint32_t intern(const Style& style, std::vector<Style>& list, std::vector<std::uint32_t>& uses,
                         rules::NameIndex& index, std::uint32_t& added);
    // Counts a map entry of `key_bytes`.
    void take_entry(std::size_t key_bytes);
    NameKey key_of(std::string_view name) const;
    void record_break(std::uint32_t position, std::uint32_t value);
    // Writes the pending link, if any, with its end at the page text's end.
    void write_pending_link();
    vazir::Result<bool, PatternError> first_match(const std::vector<std::string>& patterns, std::string_view url);
    // Registers a link outside the page text through the link filter, the
    // pending link left as it was: the filled record, or the filter's status.
    vazir::Result<LinkRecord, std::int32_t> outside_link(std::string_view target, std::optional<std::string_view> fragment);

    GrowthBudget budget_;
    KeyForm key_form_ = nullptr;
    SiteForm site_form_ = nullptr;
    rules::NameIndex text_style_index_;
    rules::NameIndex block_style_index_;
    rules::NameIndex cell_format_index_;
    rules::NameIndex name_index_;
    rules::NameIndex map_index_;  // a stored map's areas → its position in image_maps
};

// ---- what the cells step reads of the pictures ----------------------------------------------

// One picture of the image table, made by the image step; the list is
// ascending by key.
struct ImageTableEntry {
    std::uint32_t key = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t first_record = 0;
    std::uint16_t tiling = 0;      // number of tiles; 4 for a picture of one record
    std::uint16_t depth_bits = 0;  // tiled: log2 of the tile height << 8 | log2 of the tile width
    std::uint8_t tag = 0;
    std::uint8_t tiled = 0;  // 0 or 1
    bool operator==(const ImageTableEntry&) const = default;
};
static_assert(sizeof(ImageTableEntry) == 16);

// A picture placed in the text.
struct ImagePlacement {
    std::uint32_t image_ref = 0;  // an ImageTableEntry key
    std::uint32_t position = 0;
    std::uint8_t flags = 0;  // the image step's marks; section 4 takes only uses with bits 0-1 clear
    bool operator==(const ImagePlacement&) const = default;
};

// The document's bookmark record (00 08 ...), which takes the place of the
// empty closing record; none without bookmarks. Past kMaxBookmarks the rest are
// dropped; a name is cut to kMaxBookmarkName bytes, even inside a character.
std::optional<std::vector<std::uint8_t>> write_bookmark_names(const Converter& converter);

}  // namespace css::builder
