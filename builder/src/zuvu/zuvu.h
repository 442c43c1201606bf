// Document assembly: the converter's collected state becomes the ordered
// records of a document (record 0, the text records, the closing records).
//
// Runs once per conversion on the loader thread. Failures are values; a
// store::ProgramError (a writer bug) is the only exception that may leave, and
// the conversion guard catches it.
#pragma once

#include "docdate/docdate.h"
#include "store/store.h"
#include "vazir/result.h"
#include "vazir/vazir.h"
#include "zuvu/classes.h"
#include "zuvu/groups.h"
#include "zuvu/instances.h"
#include "zuvu/link_rows.h"
#include "zuvu/lists.h"
#include "zuvu/maps.h"
#include "zuvu/properties.h"
#include "zuvu/tables.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvu {

using Bytes = std::vector<std::uint8_t>;
using store::Result;
using store::Store;
using store::StoreTrace;
using store::WriterError;

using vazir::SECTION_COUNT;
inline constexpr std::size_t kRecordZeroSize = vazir::RECORD_ZERO_SIZE;
inline constexpr std::size_t kTextRecordSize = vazir::TEXT_RECORD_SPAN;  // text bytes per text record
inline constexpr std::uint32_t kCharsetUtf16 = 1015;

// ---- the writer's input ----------------------------------------------------------

// One page with text: where it starts in the text and its state (0 or 1).
struct PageEntry {
    std::uint32_t text_start = 0;
    std::uint8_t state = 0;
    bool operator==(const PageEntry&) const = default;
};

// What one text position of section 4 carries: a mark kind 1 to 5, or
// kSection4Image + the picture's index in the image table.
struct Section4Entry {
    std::uint32_t position = 0;
    std::uint32_t value = 0;
    bool operator==(const Section4Entry&) const = default;
};
inline constexpr std::uint32_t kSection4Image = 0x10000;

// What the cell-layout writer gives back: the 04 09 records it made in the
// store, in creation order, and the table-directory records (04 05, 06 01).
struct CellTablesOut {
    std::vector<Bytes> records;
    std::vector<Bytes> directory;
};
using CellTablesResult = vazir::Result<CellTablesOut, std::uint32_t>;
// Writes the cell layouts into the store from the given record number; called
// at most once.
using CellTables = std::function<CellTablesResult(std::uint16_t next, Store& store)>;

// The cells step's cell-layout state; its presence puts the assembly in store mode.
struct CellLayoutState {
    Bytes table_header;                  // class 0 (04 07), then its class records (04 08)
    std::vector<Bytes> table_classes;
    Bytes group_header;                  // class 1
    std::vector<Bytes> group_classes;
    StoreTrace trace;                    // one trace for both classes
    std::vector<Group> instances;        // the table instances by depth
    CellTables tables;
};

// The image encoder's records; their presence puts the assembly in store mode.
struct ImageRecords {
    std::vector<Bytes> records;  // framed bitmap records
    StoreTrace trace;
    std::uint16_t first = 0;     // the number the encoder gave the first of them
    std::uint8_t flags = 0;      // record 0 byte 53, written by the driver
};

// Positions and the kind each run carries from there.
struct KindRuns {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> kinds;
};

// Records the cells step prepared for section 7, found through the property
// directory under `kind`.
struct Section7Records {
    std::uint8_t kind = 0;
    std::vector<Bytes> records;
};

// The cells step's result; owned by the caller, read only.
struct WriterInput {
    Bytes text;                     // the document text in its character set; its length is its size
    std::vector<PageEntry> pages;   // one per page with text, starts growing
    KindRuns text_runs;             // the text-style runs by kind
    KindRuns paragraph_runs;
    std::vector<Group> paragraph_groups;  // one list per depth
    std::vector<PropertyItem> properties;  // one per kind table, in category order
    std::optional<MapBlock> maps;
    std::vector<Section4Entry> section4;  // positions growing
    std::vector<LinkItem> link_items;     // links with a target text
    std::vector<Triple> resolved_links;   // (start, length, target)
    NameContext names;
    std::vector<Triple> merged_ranges;    // (start, length, sources)
    std::optional<Section7Records> section7;
    std::vector<Bytes> image_table;       // framed, kind 5
    std::optional<CellLayoutState> cell_layout;
    std::optional<ImageRecords> images;
    std::uint8_t record0_byte = 0;        // copied by the driver
};

struct AssemblyOptions {
    std::optional<Bytes> message_record;  // framed, kind 0x0b; absent without message texts
    std::uint32_t charset = 106;          // IANA MIBenum
    std::uint8_t selector = 2;            // text-encoding selector of record 0
    // Tests only: keep a store and check every step even without tables or images.
    bool force_store = false;
    // Tests only: edits each step's store trace before its check, to show that a
    // trace which disagrees with the records fails the assembly.
    std::function<void(StoreTrace&)> edit_trace;
};

struct AssemblyResult {
    std::vector<Bytes> records;
    std::vector<std::string> warnings;  // always empty: the driver keeps its own
    std::uint32_t link_entries = 0;
};

// ---- the record list and its sections ------------------------------------------------

class SectionTally {
public:
    struct Entry {
        std::uint16_t first = 0;
        std::uint16_t count = 0;
    };

    // Appends `records` to the list as records of `section`.
    void append(std::vector<Bytes>& list, std::size_t section, std::vector<Bytes> records);
    const Entry& operator[](std::size_t section) const { return entries_.at(section); }

private:
    std::array<Entry, SECTION_COUNT> entries_{};
};

// ---- store checks ------------------------------------------------------------------

// Replays `trace` and requires it to create exactly `emitted`, numbered from
// `first`, byte for byte; then forgets them. A failed replay gives its status,
// a disagreement a refusal under `label` (nothing is forgotten then).
Result<void> check_store_trace(Store& store, std::string_view label, const StoreTrace& trace,
                          std::span<const Bytes> emitted, std::uint16_t first);

// ---- text records --------------------------------------------------------------------

struct TextRecord {
    Bytes bytes;       // the framed record
    StoreTrace trace;  // the same record as store operations, when asked for
};

// The text record of 1 to 0x8000 text bytes.
TextRecord text_record(std::span<const std::uint8_t> text, bool with_trace);

// ---- record 0 --------------------------------------------------------------------------

struct RecordZero {
    std::uint64_t date = 0;  // packed DocDate
    std::uint32_t text_length = 0;
    std::size_t page_entries = 0;
    std::uint16_t first_closing = 0;
    std::uint16_t second_closing = 0;
    std::uint16_t property_directory = 0;
    std::uint16_t first_group = 0;
    std::uint16_t second_group = 0;
    std::uint16_t message = 0;
    std::uint16_t name_chunks = 0;
    std::uint16_t name_tables = 0;
    std::uint8_t selector = 2;
    SectionTally sections;
};

// The 212 bytes of record 0.
Bytes record_zero(const RecordZero& fields);

// ---- limits -------------------------------------------------------------------------------

// Most records a document may have: a Palm database numbers them in 16 bits.
inline constexpr std::uint64_t kMaxRecords = 0xFFFF;

// Refuses what the format cannot hold: a text of 2^32 bytes or more (record 0 keeps a
// 32-bit length), or more than kMaxRecords records.
Result<void> check_limits(std::uint64_t text_length, std::uint64_t records);

// ---- steps before the store ---------------------------------------------------------------

// The page starts and, for each page, the class of its state: states sorted by
// use, most used first, ties in order of first appearance.
struct PageClasses {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> classes;  // one per page
    std::vector<std::uint8_t> states;    // the states in class order
};
PageClasses page_classes(std::span<const PageEntry> pages);

// The class-2 entries of the page states: 06, twice the state, four zeros.
std::vector<Bytes> page_state_entries(std::span<const std::uint8_t> states);

// The link table's rows: items with a target text that resolve, then the
// links already resolved.
std::vector<Triple> link_entries(const WriterInput& input);

// ---- assembly ----------------------------------------------------------------------------

// The records of the document, or the first failure alone. Consumes the two
// name-record lists (section 16: chunks, then tables).
Result<AssemblyResult> assemble(const WriterInput& input, const AssemblyOptions& options, std::uint64_t date,
                                std::vector<Bytes> name_tables, std::vector<Bytes> name_chunks);

}  // namespace zuvu
