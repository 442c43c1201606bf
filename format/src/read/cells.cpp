// The cell layout of one table instance: group and cell starts from its 04 09
// record(s), cells placed in the grid, cell ends, caption, regions and blocks.
#include <algorithm>

#include "read/cells.h"
#include "read/charset.h"

namespace qr::read::cells {
namespace {

// Values at or above 2^32 cannot be 32-bit text offsets, rows or group counts.
constexpr std::uint64_t k2To32 = 0x100000000ull;

constexpr std::uint8_t kGroupOffsets = 0x01;  // group starts: 2-byte offsets from the table start
constexpr std::uint8_t kCellBytes = 0x02;     // cell starts: 1 byte
constexpr std::uint8_t kCellShorts = 0x04;    // cell starts: 2 bytes
constexpr std::uint8_t kSpread = 0x08;        // numbers run over consecutive records

// The byte size of one character of the document's text.
std::uint32_t character_unit(const doc::Document& doc) {
    // Two bytes for UTF-16 in either byte order, one otherwise; this unit skips the table's first
    // character and stops before its last.
    const auto kind = charset::text_charset(doc.text_flags, doc.mib_enum).kind;
    return kind == TextCharset::Utf16Be || kind == TextCharset::Utf16Le ? 2 : 1;
}

FormatError short_layout() { return FormatError::truncated("04 09 cell layout"); }

Result<ByteSpan> layout_record(const doc::Document& doc, std::uint64_t number) {
    // A number above 32 bits is treated like one past the last record.
    const auto rec = number <= 0xFFFFFFFFu ? doc.record(static_cast<std::uint32_t>(number)) : std::nullopt;
    if (!rec) return FormatError::damaged("04 09 past the last record");
    // Every record used must begin 04 09, including each further record of a spread layout.
    if (rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x09) {
        return FormatError::damaged("table instance pointing at a record other than 04 09");
    }
    return *rec;
}

// Appends `count` big-endian numbers of `width` bytes read from `pos`; false,
// with nothing appended, when the record runs out.
bool take_numbers(ByteSpan b, std::size_t pos, std::uint64_t count, std::size_t width, std::vector<std::uint32_t>& out) {
    // Divides instead of multiplying count by width, so a huge count cannot overflow, and checks
    // everything before appending, so a failure leaves out unchanged. With 10 bytes left, width 4
    // and count 3, 10 / 4 = 2 < 3 gives false.
    if (pos > b.size() || (b.size() - pos) / width < count) return false;
    for (std::size_t i = 0; i < count; ++i, pos += width) {
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < width; ++j) v = (v << 8) | b[pos + j];
        out.push_back(v);
    }
    return true;
}

struct Starts {
    std::vector<std::uint32_t> groups;
    std::vector<std::uint32_t> cells;
};

Result<Starts> read_starts(const doc::Document& doc, const TableInstance& inst, std::uint64_t group_count,
                           std::uint64_t cell_count, std::size_t group_width, std::size_t cell_width) {
    Starts s;
    // Unspread: the group starts and then the cell starts lie back to back from layout_offset in
    // one record.
    if ((inst.instance_flags & kSpread) == 0) {
        auto rec = layout_record(doc, inst.layout_record);
        if (!rec) return rec.error();
        std::size_t pos = inst.layout_offset;
        if (!take_numbers(*rec, pos, group_count, group_width, s.groups)) return short_layout();
        pos += static_cast<std::size_t>(group_count) * group_width;
        if (!take_numbers(*rec, pos, cell_count, cell_width, s.cells)) return short_layout();
        return s;
    }

    // Each record holds one run after its 4-byte head. A record filled to the
    // group-run size is finished; one left part-filled by the group starts takes
    // the first cell starts, its count of numbers included in that run.
    const std::uint64_t group_run = group_width == 4 ? 4096 : 8192;
    // Whatever the width, each run fills 16384 bytes after the head: 4096 x 4, 8192 x 2, 16384 x
    // 1.
    const std::uint64_t cell_run = cell_width == 4 ? 4096 : cell_width == 2 ? 8192 : 16384;
    std::uint64_t number = inst.layout_record;
    std::optional<ByteSpan> shared;
    std::size_t shared_pos = 0;
    std::uint64_t shared_taken = 0;
    // Group starts take consecutive records from layout_record. Only the last one can be
    // part-filled; when group_count is an exact multiple of group_run, no record is shared and the
    // cell starts begin on a fresh record.
    for (std::uint64_t left = group_count; left > 0;) {
        auto rec = layout_record(doc, number++);
        if (!rec) return rec.error();
        const std::uint64_t n = std::min(left, group_run);
        if (!take_numbers(*rec, 4, n, group_width, s.groups)) return short_layout();
        left -= n;
        if (n < group_run) {
            shared = *rec;
            shared_pos = 4 + static_cast<std::size_t>(n) * group_width;
            shared_taken = n;
        }
    }
    std::uint64_t left = cell_count;
    if (left > 0 && shared) {
        // The room left in the shared record counts the group numbers already there, clamped at
        // zero: 100 two-byte group starts with two-byte cells leave 8192 - 100 = 8092 cell starts.
        const std::uint64_t n = std::min(left, cell_run - std::min(cell_run, shared_taken));
        if (!take_numbers(*shared, shared_pos, n, cell_width, s.cells)) return short_layout();
        left -= n;
    }
    // The rest continue in the following records, each read after its 4-byte head.
    while (left > 0) {
        auto rec = layout_record(doc, number++);
        if (!rec) return rec.error();
        const std::uint64_t n = std::min(left, cell_run);
        if (!take_numbers(*rec, 4, n, cell_width, s.cells)) return short_layout();
        left -= n;
    }
    return s;
}

// Where one row group's cells start and what they read: the group's first cell starts at the
// group, the others take the instance's cell starts in turn from `next`.
struct GroupCells {
    const RowGroup& group;
    const TableEntry& table;
    std::uint64_t group_start;
    std::uint64_t rows_before;  // rows of the groups before this one
    const std::vector<std::uint32_t>& cell_starts;
    // Shared across groups, so each stored cell start is used by exactly one cell.
    std::size_t& next;
    bool relative;  // cell starts count from the group's start
    const props::Properties* formats;
};

// Appends the group's cells to `layout`, placed in the table's grid.
Result<void> place_group_cells(const GroupCells& g, TableLayout& layout) {
    NumberCursor format_list(g.group.formats);
    for (std::uint32_t k = 0; k < g.group.cell_count; ++k) {
        // A group's first cell takes the group's own start and uses no stored cell start, which is
        // why there are cells minus groups of them.
        std::uint64_t cell_start = g.group_start;
        if (k > 0) {
            if (g.next >= g.cell_starts.size()) {
                return FormatError::damaged("04 09 with fewer cell starts than the row groups' cells");
            }
            cell_start = g.cell_starts[g.next++];
            // One- and two-byte cell starts are offsets from the group start; four-byte ones are
            // absolute.
            if (g.relative) cell_start += g.group_start;
            if (cell_start >= k2To32) return FormatError::damaged("cell start past 2^32");
        }
        const auto format_index = format_list.next();
        if (!format_index) return FormatError::damaged("class-1 format list shorter than its cells");
        // Without a span list, cell k sits in column k of the group's first row, one column and
        // one row wide.
        CellSpan span{static_cast<std::uint16_t>(k), 0, 1, 1};
        if (g.group.spans) {
            if (k >= g.group.spans->size()) return FormatError::damaged("class-1 span list shorter than its cells");
            span = (*g.group.spans)[k];
        }
        const std::uint64_t row = g.rows_before + span.row;
        if (row >= k2To32) return FormatError::damaged("cell row past 2^32");
        // Spans of zero are refused. Column plus span is summed in 32 bits and row plus span in
        // 64, so neither wraps before the bound check.
        if (span.column_span == 0 || span.row_span == 0 ||
            std::uint32_t(span.column) + span.column_span > g.table.columns || row + span.row_span > g.table.rows) {
            return FormatError::damaged("cell outside the table's columns and rows");
        }
        Cell cell;
        // The end is provisional; table_instance sets the real end once every group is placed.
        cell.start = cell.end = static_cast<std::uint32_t>(cell_start);
        cell.row = static_cast<std::uint32_t>(row);
        cell.column = span.column;
        cell.column_span = span.column_span;
        cell.row_span = span.row_span;
        cell.format_index = *format_index;
        // formats is null when the properties failed, and layout.problems is handed over for what
        // cell_format reports.
        cell.format = props::cell_format(g.formats, *format_index, layout.problems);
        layout.cells.push_back(cell);
    }
    return {};
}

}  // namespace

Result<TableLayout> table_instance(const doc::Document& doc, const TableRequest& request) {
    const Classes& classes = read_classes(doc);
    if (request.instance >= classes.instances.size()) return FormatError::damaged("table instance past the last");
    const TableInstance& inst = classes.instances[request.instance];
    if (inst.class0_index >= classes.tables.size() || !classes.tables[inst.class0_index].valid) {
        return FormatError::damaged("table instance naming a missing class-0 entry");
    }
    const TableEntry& table = classes.tables[inst.class0_index];
    // Keeps the count of stored cell starts, cells minus groups, from wrapping.
    if (table.cells < table.groups) return FormatError::damaged("class-0 entry with more groups than cells");

    const bool caption = inst.caption != 0;
    const std::uint8_t flags = inst.instance_flags;
    // Without a caption, the first group begins right after the table's first character and stores
    // no start, so 3 groups store 2 starts; with a caption, every group stores one.
    const std::uint64_t group_starts = caption ? table.groups : (table.groups > 0 ? table.groups - 1u : 0u);
    const std::uint64_t cell_starts = std::uint64_t(table.cells) - table.groups;
    const std::size_t group_width = (flags & kGroupOffsets) ? 2 : 4;
    // kCellBytes is tested first, so it wins when both width flags are set; neither flag gives
    // four bytes.
    const std::size_t cell_width = (flags & kCellBytes) ? 1 : (flags & kCellShorts) ? 2 : 4;
    auto starts = read_starts(doc, inst, group_starts, cell_starts, group_width, cell_width);
    if (!starts) return starts.error();

    const std::uint32_t u = character_unit(doc);
    const std::uint64_t table_end = std::uint64_t(request.start) + request.length;
    if (table_end >= k2To32) return FormatError::damaged("table past 2^32");

    TableLayout layout;
    layout.start = request.start;
    layout.end = static_cast<std::uint32_t>(table_end);
    layout.instance = request.instance;
    layout.rows = table.rows;
    layout.columns = table.columns;
    layout.format_index = table.format;
    layout.frame = table.frame;
    layout.border_width = table.border_width;
    layout.table_byte = table.table_byte;
    layout.caption_flag = inst.caption;

    const auto& props = props::read_properties(doc);
    const props::Properties* formats = props ? &props.value() : nullptr;
    // Missing properties do not stop the table: the error is kept and formats stays null.
    if (!props) layout.problems.push_back(props.error());

    // The groups walked are the stored starts plus the implicit first group when there is no
    // caption.
    std::uint64_t walk = starts->groups.size() + (caption ? 0u : 1u);
    // A table with no groups and no cell starts walks nothing, where the line above would give one
    // group without a caption.
    if (table.groups == 0 && starts->cells.empty()) walk = 0;
    if (walk >= k2To32) return FormatError::damaged("more row groups than 2^32");

    NumberCursor group_list(table.group_list);
    std::size_t next_group = 0, next_cell = 0;
    std::uint64_t rows_before = 0;
    for (std::uint64_t g = 0; g < walk; ++g) {
        const auto index = group_list.next();
        if (!index) return FormatError::damaged("class-0 group list shorter than the 04 09 groups");
        if (*index >= classes.row_groups.size() || !classes.row_groups[*index].valid) {
            return FormatError::damaged("row group naming a missing class-1 entry");
        }
        const RowGroup& group = classes.row_groups[*index];
        if (group.cell_count == 0) return FormatError::damaged("class-1 entry without cells");

        std::uint64_t group_start = 0;
        if (g == 0 && !caption) {
            group_start = std::uint64_t(request.start) + u;
        } else {
            if (next_group >= starts->groups.size()) {
                return FormatError::damaged("04 09 with fewer group starts than groups");
            }
            group_start = starts->groups[next_group++];
            // Two-byte group starts are offsets from the table start; four-byte ones are absolute.
            if (flags & kGroupOffsets) group_start += request.start;
        }
        if (group_start >= k2To32) return FormatError::damaged("cell start past 2^32");

        // next_cell is bound by reference, so each group picks up the cell starts where the
        // previous one stopped.
        const GroupCells cells{.group = group,
                               .table = table,
                               .group_start = group_start,
                               .rows_before = rows_before,
                               .cell_starts = starts->cells,
                               .next = next_cell,
                               .relative = (flags & (kCellBytes | kCellShorts)) != 0,
                               .formats = formats};
        if (auto placed = place_group_cells(cells, layout); !placed) return placed.error();
        // The row positions of later groups are shifted by the rows of all groups before them.
        rows_before += group.row_count;
        if (rows_before >= k2To32) return FormatError::damaged("table rows past 2^32");
    }
    // Every stored cell start must be consumed; leftovers mean the groups and the record disagree.
    if (next_cell < starts->cells.size()) {
        return FormatError::damaged("04 09 with more cell starts than the row groups' cells");
    }

    // Each cell ends where the next begins; the last one unit before the table end.
    const auto s = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(request.start) + u, 0xFFFFFFFFu));
    // Walking backwards, the last cell ends one unit before the table end and each earlier cell
    // ends at its successor's start. With start 100, length 50 and unit 1, the last cell ends at
    // 149.
    std::uint64_t v = table_end;
    if (!layout.cells.empty()) {
        // Guards the subtraction below against wrapping.
        if (table_end < u) return FormatError::damaged("table of cells without text");
        v = table_end - u;
        for (auto it = layout.cells.rbegin(); it != layout.cells.rend(); ++it) {
            // Starts must be non-decreasing in reading order and lie between one unit after the
            // table start and the last end.
            if (it->start < s || it->start > v) return FormatError::damaged("cell starts out of order or outside the table");
            it->end = static_cast<std::uint32_t>(v);
            v = it->start;
        }
    }
    // The caption span runs from one unit after the table start to the first cell's start, or to
    // the table end when there are no cells; it is filled in even without a caption.
    layout.caption_start = s;
    layout.caption_end = static_cast<std::uint32_t>(v);
    if (caption) {
        layout.has_caption = true;
        if (layout.caption_end < layout.caption_start) return FormatError::damaged("table caption outside the table");
    }

    // Region and preformatted-block failures are kept as problems; the table still succeeds
    // without them.
    if (auto regions = section6_regions(doc, layout.start, layout.end)) {
        layout.regions = std::move(regions).value();
    } else {
        layout.problems.push_back(regions.error());
    }
    if (auto blocks = page::preformatted_blocks(doc, layout.start, layout.end)) {
        layout.preformatted = std::move(blocks).value();
    } else {
        layout.problems.push_back(blocks.error());
    }
    // The table's own format uses the class-0 format index, again with formats possibly null.
    layout.format = props::cell_format(formats, table.format, layout.problems);
    return layout;
}

}  // namespace qr::read::cells
