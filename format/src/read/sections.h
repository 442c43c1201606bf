// 04 02 tables: the 18 section runs and the groups of the two 04 03 records,
// read once per document, and the rows of a key range read on demand. Also the
// page starts (section 1).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::tables {

// One parsed 04 02 record.
struct TableRecord {
    std::vector<std::uint32_t> keys;          // strictly increasing
    std::vector<std::uint32_t> values;        // first value column
    std::optional<std::vector<std::uint32_t>> second;  // layout 2 with a column kind other than 3
    ByteSpan raw;                // layout 2, column kind 3: bytes after the first column; other layouts: the value area
    std::uint8_t column_kind = 0;  // layout 2: byte H+1; otherwise code B
    std::uint32_t end_key = 0;     // first key of the next record of the run
    std::uint8_t layout = 0;
};

// The parses of a run's records, each made on first use and kept for the
// document's life, so that every page and every slice of the link index do
// not decode the same integer lists again. Safe on several threads at once.
// The parses of all runs of a document share one budget of kept bytes; past
// it a record is parsed anew on every use.
class ParsedRecords {
public:
    ParsedRecords(std::size_t records, std::shared_ptr<std::atomic<std::uint64_t>> budget);
    ParsedRecords(const ParsedRecords&) = delete;
    ParsedRecords& operator=(const ParsedRecords&) = delete;
    ~ParsedRecords();

    // The parse of `record`, at `position` in the run: the kept one, or one
    // made now and kept, or, past the budget, made into `own`.
    const Result<TableRecord>& get(std::size_t position, ByteSpan record, std::optional<Result<TableRecord>>& own) const;

private:
    std::size_t count_;
    std::unique_ptr<std::atomic<const Result<TableRecord>*>[]> slots_;
    std::shared_ptr<std::atomic<std::uint64_t>> budget_;  // bytes the document's parses may still keep
};

// One run of 04 02 records and the first key of each. A record that cannot be
// used is kept as a problem and takes the previous first key, so the key list
// stays in step with the records and never decreases.
struct TableRun {
    std::uint32_t first_record = 0;
    std::vector<std::uint32_t> first_keys;  // one more entry when the run reaches past the last record
    std::vector<std::pair<std::uint32_t, FormatError>> problems;  // (position in the run, error), in order
    std::unique_ptr<ParsedRecords> parsed;  // one slot per entry of first_keys; none: parse on every use
};

struct Group {
    std::uint16_t first = 0;  // first record
    std::uint16_t count = 0;  // record count
};

// One 04 03 record.
struct GroupRecord {
    std::vector<Group> groups;
    std::uint8_t byte_5 = 0;
    std::vector<Result<TableRun>> runs;  // one per group
};

// The lazily computed table of every run of a document. A section or group
// record that cannot be read keeps its error and fails only its own users.
struct SectionDirectory {
    std::vector<Result<TableRun>> sections;  // kSectionCount entries
    std::optional<Result<GroupRecord>> first_group;   // absent when record 0 names none
    std::optional<Result<GroupRecord>> second_group;
};

// One row of an opened table.
struct TableRow {
    std::uint32_t has_end = 0;  // 1 when the record has a second value column
    std::uint32_t end = 0;      // the second column's value, or hi when there is none
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    std::uint32_t record = 0;   // record number of the 04 02 record that holds the row
    std::uint16_t index = 0;    // position within that record
    bool operator==(const TableRow&) const = default;
};

// The rows whose keys fall in [lo, hi), starting with the row that holds lo.
struct SectionTable {
    std::vector<TableRow> rows;
};

enum class WhichGroupRecord { First, Second };  // record 0 bytes 132..133 / 134..135

struct IntegerList {
    std::vector<std::uint32_t> values;
    std::size_t used = 0;  // bytes consumed, overflow included
};

// The rows of section 0..17 (below kSectionCount) whose keys fall in [lo, hi).
Result<SectionTable> section_table(const doc::Document& doc, std::uint32_t section, std::uint32_t lo,
                                   std::uint32_t hi);

// The rows of one group of a 04 03 record whose keys fall in [lo, hi).
Result<SectionTable> group_table(const doc::Document& doc, WhichGroupRecord which, std::uint32_t group,
                                 std::uint32_t lo, std::uint32_t hi);

// The first 04 03 record: nothing when record 0 names none, else the record or its error.
// Borrowed from the document.
const std::optional<Result<GroupRecord>>& first_group_record(const doc::Document& doc);

// The common work of section_table and group_table.
Result<SectionTable> open_table(const TableRun& run, const doc::Document& doc, std::uint32_t lo, std::uint32_t hi);

// The document's directory, built on first use. Borrowed from the document.
const SectionDirectory& read_section_directory(const doc::Document& doc);

// Reads the first keys of a run; its problems are kept inside, it never fails.
// With a budget, the run keeps its records' parses within it.
TableRun read_table_run(const doc::Document& doc, std::uint32_t first, std::uint32_t count,
                        std::shared_ptr<std::atomic<std::uint64_t>> budget = nullptr);

// Parses one 04 02 record; raw areas are slices of `record`.
Result<TableRecord> read_table_record(ByteSpan record);

// n entries packed with code 0..3 (see the record format).
Result<IntegerList> read_integer_list(std::uint8_t code, ByteSpan bytes, std::uint32_t n);

}  // namespace qr::read::tables

namespace qr::read::page {

// The text offset of every page, strictly increasing; built on first use (set at
// construction for a PalmDoc text). Borrowed from the document.
const Result<std::vector<std::uint32_t>>& page_starts(const doc::Document& doc);

}  // namespace qr::read::page
