// Tables: the shared table and row-group shapes of the class records (04 08),
// the table instances (04 05), the regions of section 6, and the cell layout of
// one table instance (04 09) decoded into a TableLayout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/preformatted.h"
#include "read/props.h"

namespace qr::read::cells {

// [SECTION] Classes and table instances

// A list of small numbers in one of three encodings. Runs stay unexpanded:
// a short entry may claim billions of items.
struct NumberList {
    enum class Encoding : std::uint8_t { Single, List, Runs };
    struct Run {
        std::uint16_t value = 0;
        std::uint16_t count = 0;
        bool operator==(const Run&) const = default;
    };
    Encoding encoding = Encoding::List;
    std::uint16_t single = 0;
    std::uint64_t single_count = 0;     // items the single number stands for
    std::vector<std::uint16_t> list;
    std::vector<Run> runs;
};

// Hands out the items of a NumberList one at a time.
class NumberCursor {
public:
    explicit NumberCursor(const NumberList& list) : list_(&list) {}
    // The next item, or nothing when the list is exhausted.
    std::optional<std::uint16_t> next();

private:
    const NumberList* list_;
    std::size_t at_ = 0;          // item (list), run (runs) or items given (single)
    std::uint32_t used_in_run_ = 0;
};

// A class-0 entry: the shape of a table.
struct TableEntry {
    bool valid = true;
    std::uint8_t table_flags = 0;
    std::uint8_t frame = 0;
    std::uint8_t border_width = 0;  // points
    std::uint8_t table_byte = 0;
    std::uint16_t format = 0;       // kind-8 index, 1-based
    std::uint16_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t groups = 0;
    std::uint32_t cells = 0;
    NumberList group_list;          // class-1 index of each row group, 0-based
};

struct CellSpan {
    std::uint16_t column = 0;
    std::uint16_t row = 0;  // within the group
    std::uint16_t column_span = 0;
    std::uint16_t row_span = 0;
    bool operator==(const CellSpan&) const = default;
};

// A class-1 entry: the cells of one row group.
struct RowGroup {
    bool valid = true;
    std::uint8_t group_flags = 0;
    std::uint16_t cell_count = 0;
    std::uint16_t row_count = 0;
    NumberList formats;                         // kind-8 index of each cell, 1-based
    std::optional<std::vector<CellSpan>> spans;  // absent: one cell per column in the first row
};

struct PageState {
    bool present = false;
    std::uint8_t state = 0;
};

struct TableInstance {
    std::uint16_t class0_index = 0;
    std::uint16_t layout_record = 0;
    std::uint16_t layout_offset = 0;
    std::uint8_t instance_flags = 0;
    std::uint8_t caption = 0;
    bool operator==(const TableInstance&) const = default;
};

enum class ClassStage : std::uint8_t { Record, Entry };
constexpr std::uint8_t kInstanceTable = 3;  // ClassProblem::cls of the table instances

struct ClassProblem {
    ClassStage stage = ClassStage::Record;
    std::uint8_t cls = 0;      // 0, 1, 2 or kInstanceTable
    std::uint32_t number = 0;  // record number, or entry index within the class
    FormatError error;
};

struct Classes {
    std::vector<TableEntry> tables;
    std::vector<RowGroup> row_groups;
    std::vector<PageState> page_states;
    std::vector<TableInstance> instances;
    std::vector<ClassProblem> problems;
};

// The document's classes and table instances, built on first use (borrowed from
// the document). Never fails as a whole: failures are kept as problems.
const Classes& read_classes(const doc::Document& doc);

// The same, without the cache.
Classes build_classes(const doc::Document& doc);

// One class entry; failures leave the entry invalid with the error.
Result<TableEntry> decode_table_entry(ByteSpan entry);
Result<RowGroup> decode_row_group(ByteSpan entry);

// [SECTION] Section-6 regions

struct Region {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start + length
    std::uint32_t flags = 0;
    bool operator==(const Region&) const = default;
};

// The regions of section 6 that touch [start, end), in row order; a region that
// begins before start is kept whole unless it ends at or before start.
Result<std::vector<Region>> section6_regions(const doc::Document& doc, std::uint32_t start, std::uint32_t end);

// [SECTION] Cell layouts

struct Cell {
    std::uint32_t start = 0;  // text [start, end)
    std::uint32_t end = 0;
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    std::uint16_t column_span = 1;
    std::uint16_t row_span = 1;
    std::uint32_t format_index = 0;
    props::CellFormat format;
    bool operator==(const Cell&) const = default;
};

struct TableLayout {
    std::vector<Cell> cells;  // reading order: group by group
    std::vector<Region> regions;
    std::vector<page::PreformattedBlock> preformatted;
    std::vector<FormatError> problems;  // what did not stop the table, in the order met
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool has_caption = false;
    std::uint32_t caption_start = 0;
    std::uint32_t caption_end = 0;
    std::uint32_t instance = 0;
    std::uint32_t rows = 0;
    std::uint16_t columns = 0;
    std::uint32_t format_index = 0;
    props::CellFormat format;
    std::uint8_t frame = 0;
    std::uint8_t border_width = 0;
    std::uint8_t table_byte = 0;
    std::uint8_t caption_flag = 0;
};

struct TableRequest {
    std::uint32_t start = 0;   // text offset of the table
    std::uint32_t length = 0;  // text bytes
    std::uint32_t instance = 0;
};

// The layout of one table, or the failure that stopped it (no partial layout).
Result<TableLayout> table_instance(const doc::Document& doc, const TableRequest& request);

}  // namespace qr::read::cells
