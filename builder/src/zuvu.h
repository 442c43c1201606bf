// Document assembly: the converter's collected state becomes the ordered
// records of a document (record 0, the text records, the closing records).
//
// Runs once per conversion on the loader thread. Failures are values; a
// store::ProgramError (a writer bug) is the only exception that may leave, and
// the conversion guard catches it.
#pragma once

#include "docdate/docdate.h"
#include "store/store.h"
#include "vazir/vazir.h"
#include "zuvu/classes.h"
#include "zuvu/groups.h"
#include "zuvu/lists.h"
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

// The cells step's cell-layout state. Only its presence is read so far: it
// puts the assembly in store mode.
struct CellLayoutState {};

// The image encoder's records. Only their presence is read so far (store mode).
struct ImageRecords {};

// The cells step's result; owned by the caller, read only.
struct WriterInput {
    Bytes text;                     // the document text in its character set; its length is its size
    std::vector<PageEntry> pages;   // one per page with text, starts growing
    std::vector<PropertyItem> properties;  // one per kind table, in category order
    std::optional<CellLayoutState> cell_layout;
    std::optional<ImageRecords> images;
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

// ---- assembly ----------------------------------------------------------------------------

// The records of the document, or the first failure alone. Consumes the two
// name-record lists (section 16: chunks, then tables).
Result<AssemblyResult> assemble(const WriterInput& input, const AssemblyOptions& options, std::uint64_t date,
                                std::vector<Bytes> name_tables, std::vector<Bytes> name_chunks);

}  // namespace zuvu
