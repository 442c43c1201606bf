/*
 * Walks the converter's table stream, a chain of table records in which each table leads a chain
 * of row records and each row leads a chain of cell records, and cuts each table's rows into row
 * groups. Each group appends its cell starts to group_data and interns its shape in group_shapes.
 * Each table then interns its head and its list of group offsets in table_shapes and adds a
 * TableInstance. Every new shape counts a use of its formats. rank_layouts works on the finished
 * pools: it sorts both by count and replaces the stored offsets with ranks.
 */
#include "css/cells/table_layouts.h"

#include "css/builder.h"
#include "css/cells/class_entries.h"
#include "css/cells/table_instance.h"
#include "read/bytes.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace css::cells {

namespace {

using qr::read::le16;
using qr::read::le32;

// Ends every chain: a next-record field holding this value means there is no further record.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// The stream's records, as the converter writes them.
constexpr std::uint32_t kTableBytes = builder::kTableRecordSize;
constexpr std::uint32_t kRowBytes = builder::kRowRecordSize;
constexpr std::uint32_t kCellBytes = builder::kCellRecordSize;
constexpr std::uint32_t kMaxGroupItems = 0xFFFF;
// The byte offset in a table shape where rank_layouts stores the largest group rank. It is zeroed
// before interning, so tables that are otherwise equal intern to equal bytes.
constexpr std::size_t kLargestClass = 28;  // table layout: the largest row-group rank it references

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

template <class T>
void append_host(Bytes& b, T v) {
    // The bytes are copied in host order; the writer reads group data back the same way, with
    // host_u16 and host_u32.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// The record of `size` bytes at `offset`, if it lies whole in the stream.
std::optional<std::span<const std::uint8_t>> record_at(std::span<const std::uint8_t> stream, std::uint32_t offset,
                                                       std::uint32_t size) {
    // Offsets with the top bit set are refused as well, and the end is summed in size_t, so offset
    // plus size cannot wrap.
    if (static_cast<std::int32_t>(offset) < 0 || std::size_t{offset} + size > stream.size()) return std::nullopt;
    return stream.subspan(offset, size);
}

// A chain that came back on itself has passed more records than the stream holds.
std::size_t chain_limit(std::span<const std::uint8_t> stream, std::uint32_t size) { return stream.size() / size + 1; }

// What one table gathers while its rows are cut into groups.
struct TableFigures {
    // One past the highest column that any kept cell covers, that is, column plus colspan.
    std::uint32_t columns = 0;
    // Row and cell totals summed over every group of the table; both go into the table head.
    std::uint32_t rows = 0;
    std::uint32_t cells = 0;
    // runs counts the changes of group shape from one group to the next; longest_run holds the
    // most consecutive equal groups.
    std::uint32_t runs = 0;
    std::uint32_t longest_run = 0;
    // Starts at 1 so that the group which opens a run counts itself.
    std::uint32_t current_run = 1;
    std::uint32_t previous_group = 0;  // none: pool offsets start above 0
    // The largest first cell start of any group. It becomes max_group_start, which decides whether
    // heads fit 16-bit offsets from the table base.
    std::uint32_t first_cell_start = 0;
    // The largest distance from a group's first cell start to a later start in the same group. It
    // becomes max_cell_offset, which picks the body width.
    std::uint32_t spread = 0;
    // One entry per group, in order: an offset into group_shapes, until rank_layouts swaps these
    // for ranks inside the table shape.
    std::vector<std::uint32_t> groups;  // pool B offsets
};

// Counts one use of each run of equal formats of a new row-group layout.
LayoutResult count_formats(std::span<const ShapeCell> cells, std::vector<std::uint32_t>& uses) {
    // Only the first cell of each run of equal styles counts: styles 3, 3, 5, 3 add 2 to uses[3]
    // and 1 to uses[5]. A style past the counts fails the layout.
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k > 0 && cells[k].style == cells[k - 1].style) continue;
        if (cells[k].style >= uses.size()) return kStatusBadFormat;
        ++uses[cells[k].style];
    }
    return {};
}

// Cuts the rows from `row` on into row groups; the row after the last one
// laid out comes back through `row`.
LayoutResult lay_out_group(CellLayout& layout, std::span<const std::uint8_t> stream, std::uint32_t& row,
                           std::size_t& rows_left, TableFigures& t, std::vector<std::uint32_t>& uses) {
    // Each group's entry in group_data is a 16-bit cell count followed by one 32-bit start per
    // kept cell, all in host order. The count is reserved here and patched once the cells are
    // known.
    Bytes& starts = layout.group_data;
    const std::size_t placeholder = starts.size();
    append_host<std::uint16_t>(starts, 0);
    std::vector<ShapeCell> cells;
    // The number of layout rows the group must cover. It is at least one and is pushed out by
    // every rowspan: a rowspan of 2 in the first row makes the group close only at offset 2.
    std::uint32_t reach = 1;
    std::uint32_t offset = 0;  // of the next row that holds cells
    std::optional<std::uint32_t> group_first;
    while (row != kNone) {
        // rows_left is shared by all groups of the table, so a looping row chain fails however it
        // is split.
        if (rows_left-- == 0) return kStatusBadStream;
        const auto r = record_at(stream, row, kRowBytes);
        if (!r) return kStatusBadStream;
        bool kept = false;
        // Each row has its own cell budget, stream size over cell size plus one; a 100-byte stream
        // of 20-byte records would allow 6 steps.
        std::size_t cells_left = chain_limit(stream, kCellBytes);
        for (std::uint32_t at = le32(*r, 8); at != kNone;) {
            const auto c = record_at(stream, at, kCellBytes);
            if (!c || cells_left-- == 0) return kStatusBadStream;
            at = le32(*c, 0);
            // A cell with bit 0 of byte 8 set is skipped: it takes no place in the group's shape
            // or its starts.
            if ((*c)[8] & 1) continue;
            if (cells.size() >= kMaxGroupItems) return kStatusGroupCells;
            // The cell's row is its index within the group, not within the table, so equal groups
            // in different places make equal shapes.
            const ShapeCell cell{le32(*c, 4), le16(*c, 10), static_cast<std::uint16_t>(offset), le16(*c, 12),
                                 le16(*c, 14)};
            cells.push_back(cell);
            const std::uint32_t start = le32(*c, 16);
            append_host(starts, start);
            t.columns = std::max<std::uint32_t>(t.columns, std::uint32_t{cell.column} + cell.colspan);
            reach = std::max<std::uint32_t>(reach, offset + cell.rowspan);
            // The first kept cell's start is the group's head; later starts are measured from it
            // into spread.
            if (!group_first) {
                group_first = start;
                t.first_cell_start = std::max(t.first_cell_start, start);
            } else {
                t.spread = std::max(t.spread, start - *group_first);
            }
            kept = true;
        }
        if (kept) {
            if (offset >= kMaxGroupItems) return kStatusGroupRows;
            ++offset;
        } else {
            // A row without cells of its own is no row of the layout: spans across it shrink.
            for (ShapeCell& c : cells)
                if (std::uint32_t{c.row} + c.rowspan > offset) --c.rowspan;
            // reach falls along with the spans. If the group's first row has no cells, reach drops
            // to 0 and the loop stops with offset 0.
            --reach;
        }
        // The next row is taken before the end test, so the caller resumes after the group's last
        // row.
        row = le32(*r, 0);
        if (offset >= reach) break;
    }
    // A group with no kept cells leaves nothing behind: its reserved count is dropped, and no
    // shape or group entry is made, though its rows are consumed.
    if (offset == 0) {
        starts.resize(placeholder);
        return {};
    }
    // The kMaxGroupItems check above keeps the count within 16 bits.
    const auto count = static_cast<std::uint16_t>(cells.size());
    std::memcpy(starts.data() + placeholder, &count, sizeof count);

    StringPool& pool = layout.group_shapes;
    const std::size_t known = pool.entries.size();
    // The shape is built from the row count and the cells, so groups with the same rows, spans and
    // formats intern to one offset.
    const std::uint32_t at = intern_string(pool, group_shape(static_cast<std::uint16_t>(offset), cells), t.previous_group);
    // Only a newly added shape counts as a layout and counts its formats; a repeated shape leaves
    // uses unchanged.
    if (pool.entries.size() > known) {
        ++layout.group_shape_count;
        if (auto r = count_formats(cells, uses); !r) return r;
    }
    // An equal group extends the current run; otherwise the finished run is folded into
    // longest_run. previous_group starting at 0 makes the first group open the first run.
    if (at == t.previous_group) {
        ++t.current_run;
    } else {
        t.longest_run = std::max(t.longest_run, t.current_run);
        ++t.runs;
        t.current_run = 1;
        t.previous_group = at;
    }
    t.groups.push_back(at);
    t.rows += offset;
    t.cells += count;
    return {};
}

LayoutResult lay_out_table(CellLayout& layout, std::span<const std::uint8_t> stream, std::span<const std::uint8_t> table,
                           std::vector<std::uint32_t>& uses) {
    const std::uint16_t depth = le16(table, 32);
    // depth_count stays one above the deepest table seen.
    layout.depth_count = std::max<std::uint32_t>(layout.depth_count, depth + 1u);
    TableInstance inst;
    // Marks where this table's groups begin in group_data; the writer walks inst.groups entries
    // from there.
    inst.run_offset = static_cast<std::uint32_t>(layout.group_data.size());
    TableFigures t;
    std::uint32_t row = le32(table, 40);
    std::size_t rows_left = chain_limit(stream, kRowBytes);
    // Each call consumes one group and moves row on, until the row chain ends.
    while (row != kNone)
        if (auto r = lay_out_group(layout, stream, row, rows_left, t, uses); !r) return r;
    // Closes the last run, which no later group ended.
    t.longest_run = std::max(t.longest_run, t.current_run);

    const std::uint32_t format = le32(table, 8);
    TableHead head;
    head.columns = static_cast<std::uint16_t>(t.columns);
    head.rows = t.rows;
    head.cells = t.cells;
    head.style = format;
    head.layout = table[13];
    head.attributes = {table[14], table[12]};
    Bytes shape = table_shape(head, t.groups);
    put_u32(shape, kLargestClass, 0);  // the largest rank, once ranked

    StringPool& pool = layout.table_shapes;
    const std::size_t known = pool.entries.size();
    inst.shape_offset = intern_string(pool, shape, 0);
    // Only a new table layout counts against kMaxTableLayouts and counts a use of its format.
    if (pool.entries.size() > known) {
        if (layout.table_shape_count >= kMaxTableLayouts) return kStatusTableLayouts;
        if (format >= uses.size()) return kStatusBadFormat;
        ++layout.table_shape_count;
        ++uses[format];
    }

    inst.groups = static_cast<std::uint32_t>(t.groups.size());
    inst.cells = t.cells;
    inst.base = le32(table, 16);
    inst.end = le32(table, 20);
    inst.max_group_start = t.first_cell_start;
    inst.max_cell_offset = t.spread;
    const std::uint32_t caption_start = le32(table, 24);
    const std::uint32_t caption_end = le32(table, 28);
    // Equal caption offsets mean there is no range. The range fields then keep their TableInstance
    // values, and the writer leaves out the first group's head.
    if (caption_start != caption_end) {
        inst.range_first = caption_start;
        inst.range_last = caption_end;
        // range_kind is 1 or 2, chosen by bit 0 of byte 15.
        inst.range_kind = static_cast<std::uint8_t>(1 + (table[15] & 1));
    }
    // A table with a non-zero depth and an end of 0 is placed one level up. Depth 0 stays 0, so
    // the subtraction never wraps.
    inst.depth = depth != 0 && inst.end == 0 ? static_cast<std::uint16_t>(depth - 1) : depth;
    layout.instances.push_back(inst);
    return {};
}

// The rank of the pool entry at `offset`: the entries' offsets grow in pool order.
std::optional<std::uint16_t> rank_at(const StringPool& pool, std::uint32_t offset) {
    // lower_bound relies on ascending offsets. An offset that falls between two entries starts
    // none of them and is refused.
    const auto it = std::lower_bound(pool.entries.begin(), pool.entries.end(), offset,
                                     [](const PoolEntry& e, std::uint32_t o) { return e.offset < o; });
    if (it == pool.entries.end() || it->offset != offset) return std::nullopt;
    return it->rank;
}

}  // namespace

LayoutResult lay_out_tables(CellLayout& layout, std::span<const std::uint8_t> stream,
                            std::vector<std::uint32_t>& format_uses) {
    // Table records chain from offset 0, and each visit spends one step of the budget.
    std::size_t tables_left = chain_limit(stream, kTableBytes);
    for (std::uint32_t at = 0; at != kNone;) {
        const auto table = record_at(stream, at, kTableBytes);
        if (!table || tables_left-- == 0) return kStatusBadStream;
        at = le32(*table, 0);
        // The link to the next table is read first, so a table passed over here (no columns or
        // rows) does not end the walk.
        if (le16(*table, 34) == 0 || le32(*table, 36) == 0) continue;
        if (auto r = lay_out_table(layout, stream, *table, format_uses); !r) return r;
    }
    return {};
}

LayoutResult rank_layouts(CellLayout& layout) {
    // Group shapes are ranked first, since the table shapes rewritten below need their ranks.
    if (auto r = shell_sort_by_count(layout.group_shapes, layout.group_shape_count); !r) return r.error();
    // The table layouts change in place; nothing is interned into them any more.
    for (PoolEntry& e : layout.table_shapes.entries) {
        // A shape too short for its head, or for the group count it declares, is refused before
        // any offset is read.
        if (e.bytes.size() < kTableShapeHead) return kStatusNotRanked;
        const std::uint32_t groups = le32(e.bytes, 8);
        if ((e.bytes.size() - kTableShapeHead) / 4 < groups) return kStatusNotRanked;
        std::uint32_t largest = 0;
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::size_t at = kTableShapeHead + 4 * std::size_t{g};
            // Each stored group offset must name a group entry exactly; it is replaced in place by
            // that entry's rank.
            const auto rank = rank_at(layout.group_shapes, le32(e.bytes, at));
            if (!rank) return kStatusNotRanked;
            put_u32(e.bytes, at, *rank);
            largest = std::max<std::uint32_t>(largest, *rank);
        }
        // Fills the slot that was zeroed before interning.
        put_u32(e.bytes, kLargestClass, largest);
    }
    // Table shapes are ranked only after their bytes hold ranks.
    if (auto r = shell_sort_by_count(layout.table_shapes, layout.table_shape_count); !r) return r.error();
    for (TableInstance& t : layout.instances) {
        const auto rank = rank_at(layout.table_shapes, t.shape_offset);
        if (!rank) return kStatusNotRanked;
        // Both fields become the rank. The directory splits class_index into a low byte and an
        // extension byte.
        t.shape_offset = *rank;
        t.class_index = *rank;
    }
    return {};
}

}  // namespace css::cells
