/*
 * Turns interned table and row-group shapes into packed class entries and cuts those entries into
 * lots for records. group_shape and table_shape write shapes as host-order byte strings whose head
 * fields are read back at fixed offsets. shape_kinds then rewrites their style indices as kinds in
 * place, so it has to run before table_entries and row_group_entries read the kind fields. Those
 * two walk each pool in rank order and encode every shape, with pack choosing between a single
 * value, a plain list and value-length runs for the class or kind list. lots, class_records and
 * cell_records then group the finished entries greedily into lots of at most kLotBytes.
 */
#include "css/cells/class_entries.h"

#include "css/cells/class_trace.h"
#include "zuvu/classes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace css::cells {

namespace {

using store::program_error;

// Row-group shape head fields; the largest row, column span and row span
// follow the largest column.
constexpr std::size_t kGroupCells = 2, kGroupRows = 4, kKindRuns = 6, kKindLongest = 8, kMaxColumn = 10,
                      kMaxKind = 18;
// Table shape head fields.
constexpr std::size_t kColumns = 2, kRows = 4, kGroups = 8, kCells = 12, kGroupRuns = 20, kGroupLongest = 24,
                      kMaxClass = 28, kTableKind = 32, kLayout = 36, kAttributes = 37;

// Reads a host-order value at byte offset `at` through memcpy, so the offset need not be aligned;
// every caller checks the span's length first.
template <class T>
T get(std::span<const std::uint8_t> b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <class T>
void set(std::span<std::uint8_t> b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Writes the low 16 bits of `v` high byte first, whatever the host order; higher bits are dropped,
// so callers split wide values themselves.
void put_u16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

struct Runs {
    std::uint64_t count = 0;    // runs of equal values
    std::uint64_t longest = 0;  // the longest run
    std::uint32_t largest = 0;  // the largest value
};

// Counts runs in one pass: a run starts at index 0 or wherever a value differs from the one
// before. For [7,7,2,7] this gives 3 runs, longest 2, largest 7; an empty list leaves all three at
// 0.
Runs runs_of(std::span<const std::uint32_t> v) {
    Runs r;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i == 0 || v[i] != v[i - 1]) {
            ++r.count;
            length = 0;
        }
        r.longest = std::max(r.longest, ++length);
        r.largest = std::max(r.largest, v[i]);
    }
    return r;
}

// Appends the packed list and gives its format bits. A run longer than 16
// bits is written as several runs of the same value.
ClassResult<std::uint8_t> pack(std::span<const std::uint32_t> v, Bytes& out) {
    // An empty list has no encoding and comes back as a bad shape, which is how a table with no
    // row groups or a group with no cells fails.
    if (v.empty()) return kStatusBadShape;
    const Runs r = runs_of(v);
    if (r.largest > 0xFFFF) program_error("a class or kind index past 16 bits");
    const std::uint64_t n = v.size();
    // One run becomes a single big-endian u16 under format 0x02, whatever the list length.
    if (r.count == 1) {
        put_u16(out, v[0]);
        return std::uint8_t{0x02};
    }
    constexpr std::uint64_t kRunMax = 0xFFFF;
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < v.size();) {
        std::size_t j = i;
        while (j < v.size() && v[j] == v[i]) ++j;
        // Each run counts as ceil(length / 65535) pairs, so a run of 70000 equal values needs 2
        // pairs.
        pairs += (j - i + kRunMax - 1) / kRunMax;
        i = j;
    }
    // w1 is the byte width of each value in a plain list; w2 is the width of both halves of a run
    // pair, so it also widens when a run reaches 256.
    const std::uint32_t w1 = r.largest >= 0x100 ? 2 : 1;
    const std::uint32_t w2 = r.largest >= 0x100 || r.longest >= 0x100 ? 2 : 1;
    auto value = [&](std::uint32_t x, std::uint32_t w) {
        if (w == 2) put_u16(out, x);
        else out.push_back(static_cast<std::uint8_t>(x));
    };
    // The plain list wins only when strictly smaller, ignoring the pad byte and the 2-byte pair
    // count. For [3,3,3,3,5], 5 plain bytes against 4 for two one-byte pairs picks runs: 00 02 03
    // 04 05 01, format 0. For [1,2,3], 3 against 6 picks plain: 01 02 03 00, format 0x04.
    if (n * w1 < pairs * 2 * w2) {
        for (std::uint32_t x : v) value(x, w1);
        // A one-byte list of odd length gets a zero pad so the list takes an even number of bytes.
        if (w1 == 1 && n % 2 == 1) out.push_back(0);
        return static_cast<std::uint8_t>(0x04 | (w1 == 2 ? 0x08 : 0));
    }
    if (pairs > 0xFFFF) program_error("a class list of more than 65535 runs");
    put_u16(out, static_cast<std::uint32_t>(pairs));
    for (std::size_t i = 0; i < v.size();) {
        std::size_t j = i;
        while (j < v.size() && v[j] == v[i]) ++j;
        // Splits a long run into pieces of at most 65535; w2 is 2 whenever a run reaches 256, so
        // each length fits its field.
        for (std::uint64_t left = j - i; left > 0;) {
            const std::uint64_t take = std::min(left, kRunMax);
            value(v[i], w2);
            value(static_cast<std::uint32_t>(take), w2);
            left -= take;
        }
        i = j;
    }
    return static_cast<std::uint8_t>(w2 == 2 ? 0x08 : 0);
}

std::optional<std::uint32_t> kind_of(const std::map<std::uint32_t, kinds::StyleKind>& styles, std::uint32_t style) {
    const auto it = styles.find(style);
    if (it == styles.end()) return std::nullopt;
    return it->second.kind;
}

// The first `count` entries of `pool` in rank order.
std::vector<const PoolEntry*> ranked(const StringPool& pool, std::uint32_t count) {
    // Only the first `count` entries take part, and their ranks must be a permutation of
    // 0..count-1; a rank out of range or used twice is a program error rather than a status.
    if (count > pool.entries.size())
        program_error("ranks asked for " + std::to_string(count) + " shapes of a pool of " +
                      std::to_string(pool.entries.size()));
    std::vector<const PoolEntry*> order(count, nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PoolEntry& e = pool.entries[i];
        if (e.rank >= count || order[e.rank] != nullptr) program_error("shape ranks that are not a ranking");
        order[e.rank] = &e;
    }
    return order;
}

// Entry layout: tag 0x0E, format bits with 0x01 when wide, layout (0 unless 1 to 4), the two
// attribute bytes, the kind's low byte, then columns, rows, groups and cells as big-endian u16,
// the high halves when wide, and the packed class list.
ClassResult<Bytes> table_entry(std::span<const std::uint8_t> shape) {
    if (shape.size() < kTableShapeHead) return kStatusBadShape;
    const auto rows = get<std::uint32_t>(shape, kRows);
    const auto groups = get<std::uint32_t>(shape, kGroups);
    const auto cells = get<std::uint32_t>(shape, kCells);
    const auto kind = get<std::uint32_t>(shape, kTableKind);
    // Compares by division so a huge group count cannot overflow the byte size it needs.
    if ((shape.size() - kTableShapeHead) / 4 < groups) return kStatusBadShape;
    std::vector<std::uint32_t> classes(groups);
    std::memcpy(classes.data(), shape.data() + kTableShapeHead, std::size_t{groups} * 4);

    Bytes list;
    const auto bits = pack(classes, list);
    if (!bits) return bits.error();
    // Any count past 16 bits or a kind past 8 bits makes the entry wide, adding a zero byte, the
    // kind's next byte and the high halves of rows, groups and cells. For rows 70000 the u16 field
    // holds 4464 and the wide part adds 1.
    const bool wide = (rows | groups) >= 0x10000 || cells >= 0x10000 || kind > 0xFF;
    const std::uint8_t layout = shape[kLayout];
    Bytes e{0x0E,
            static_cast<std::uint8_t>(bits.value() | (wide ? 0x01 : 0)),
            static_cast<std::uint8_t>(layout >= 1 && layout <= 4 ? layout : 0),
            shape[kAttributes],
            shape[kAttributes + 1],
            static_cast<std::uint8_t>(kind)};
    put_u16(e, get<std::uint16_t>(shape, kColumns));
    for (std::uint32_t v : {rows, groups, cells}) put_u16(e, v & 0xFFFF);
    if (wide) {
        e.push_back(0x00);
        e.push_back(static_cast<std::uint8_t>(kind >> 8));
        for (std::uint32_t v : {rows, groups, cells}) put_u16(e, v >> 16);
    }
    e.insert(e.end(), list.begin(), list.end());
    return e;
}

// Entry layout: tag 0x04, flags, cell and row counts as low bytes with high bytes after them when
// wide, the packed kind list, then, unless plain, the four span fields of each cell in cell order,
// one byte each or two under flag 0x20.
ClassResult<Bytes> row_group_entry(std::span<const std::uint8_t> shape) {
    if (shape.size() < kGroupShapeHead) return kStatusBadShape;
    const auto cells = get<std::uint16_t>(shape, kGroupCells);
    const auto rows = get<std::uint16_t>(shape, kGroupRows);
    if ((shape.size() - kGroupShapeHead) / kGroupShapeCell < cells) return kStatusBadShape;
    std::vector<std::uint32_t> kinds(cells);
    std::vector<std::array<std::uint16_t, 4>> spans(cells);
    // One plain row is judged by the cells themselves: maxima alone could not
    // tell a row of cells out of column order from one in order.
    bool plain = rows == 1;
    std::uint16_t largest = 0;
    for (std::size_t k = 0; k < cells; ++k) {
        const std::size_t at = kGroupShapeHead + k * kGroupShapeCell;
        kinds[k] = get<std::uint32_t>(shape, at);
        for (std::size_t f = 0; f < 4; ++f) {
            spans[k][f] = get<std::uint16_t>(shape, at + 4 + 2 * f);
            largest = std::max(largest, spans[k][f]);
        }
        // A plain cell k sits in column k of row 0 with both spans 1; with rows 1 and cells at
        // columns 0, 1, 2 the whole span table is left out under flag 0x10.
        const std::array<std::uint16_t, 4> in_row{static_cast<std::uint16_t>(k), 0, 1, 1};
        plain = plain && spans[k] == in_row;
    }
    Bytes list;
    const auto bits = pack(kinds, list);
    if (!bits) return bits.error();
    std::uint8_t flags = bits.value();
    // Counts above 255 set 0x01 and append their high bytes after the low ones.
    const bool wide = cells > 0xFF || rows > 0xFF;
    if (wide) flags |= 0x01;
    // Flag 0x20 is set only when span bytes are written, and only if some span field reaches 256.
    if (plain) flags |= 0x10;
    else if (largest >= 0x100) flags |= 0x20;
    Bytes e{0x04, flags, static_cast<std::uint8_t>(cells), static_cast<std::uint8_t>(rows)};
    if (wide) {
        e.push_back(static_cast<std::uint8_t>(cells >> 8));
        e.push_back(static_cast<std::uint8_t>(rows >> 8));
    }
    e.insert(e.end(), list.begin(), list.end());
    if (!plain) {
        for (const auto& s : spans)
            for (std::uint16_t v : s) {
                if (flags & 0x20) put_u16(e, v);
                else e.push_back(static_cast<std::uint8_t>(v));
            }
    }
    return e;
}

// Builds one entry per ranked shape in rank order and returns the first failing status, dropping
// the entries made so far.
template <class Entry>
ClassResult<std::vector<Bytes>> entries_of(const StringPool& pool, std::uint32_t count, Entry entry) {
    std::vector<Bytes> out;
    out.reserve(count);
    for (const PoolEntry* e : ranked(pool, count)) {
        auto made = entry(e->bytes);
        if (!made) return made.error();
        out.push_back(std::move(made.value()));
    }
    return out;
}

}  // namespace

// The buffer starts zeroed, so the kind runs, longest run and largest kind at offsets 6, 8 and 18
// hold 0 until shape_kinds fills them. The cell count is cut to 16 bits, and the maxima of column,
// row, colspan and rowspan go to offsets 10 to 16.
Bytes group_shape(std::uint16_t rows, std::span<const ShapeCell> cells) {
    Bytes b(kGroupShapeHead + kGroupShapeCell * cells.size(), 0);
    const std::span<std::uint8_t> s(b);
    set<std::uint16_t>(s, kGroupCells, static_cast<std::uint16_t>(cells.size()));
    set<std::uint16_t>(s, kGroupRows, rows);
    std::uint16_t max[4] = {};
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const ShapeCell& c = cells[k];
        const std::size_t at = kGroupShapeHead + k * kGroupShapeCell;
        const std::uint16_t fields[4] = {c.column, c.row, c.colspan, c.rowspan};
        set<std::uint32_t>(s, at, c.style);
        for (std::size_t f = 0; f < 4; ++f) {
            set<std::uint16_t>(s, at + 4 + 2 * f, fields[f]);
            max[f] = std::max(max[f], fields[f]);
        }
    }
    for (std::size_t f = 0; f < 4; ++f) set<std::uint16_t>(s, kMaxColumn + 2 * f, max[f]);
    return b;
}

Bytes table_shape(const TableHead& head, std::span<const std::uint32_t> group_classes) {
    Bytes b(kTableShapeHead + 4 * group_classes.size(), 0);
    const std::span<std::uint8_t> s(b);
    // The run count, longest run and largest class of the group classes go in the head next to the
    // counts from `head`; the table's style sits where its kind is written later.
    const Runs r = runs_of(group_classes);
    set<std::uint16_t>(s, kColumns, head.columns);
    set<std::uint32_t>(s, kRows, head.rows);
    set<std::uint32_t>(s, kGroups, static_cast<std::uint32_t>(group_classes.size()));
    set<std::uint32_t>(s, kCells, head.cells);
    set<std::uint32_t>(s, kGroupRuns, static_cast<std::uint32_t>(r.count));
    set<std::uint32_t>(s, kGroupLongest, static_cast<std::uint32_t>(r.longest));
    set<std::uint32_t>(s, kMaxClass, r.largest);
    set<std::uint32_t>(s, kTableKind, head.style);
    b[kLayout] = head.layout;
    b[kAttributes] = head.attributes[0];
    b[kAttributes + 1] = head.attributes[1];
    for (std::size_t g = 0; g < group_classes.size(); ++g)
        set<std::uint32_t>(s, kTableShapeHead + 4 * g, group_classes[g]);
    return b;
}

// Rewrites the style fields in place, so a second call would look kinds up as if they were style
// indices, and shapes before a failing one stay rewritten.
ClassResult<void> shape_kinds(CellLayout& layout, const std::map<std::uint32_t, kinds::StyleKind>& cell_styles) {
    for (PoolEntry& e : layout.table_shapes.entries) {
        const std::span<std::uint8_t> s(e.bytes);
        if (s.size() < kTableShapeHead) return kStatusBadShape;
        const auto kind = kind_of(cell_styles, get<std::uint32_t>(s, kTableKind));
        if (!kind) return kStatusBadShape;
        set<std::uint32_t>(s, kTableKind, *kind);
    }
    for (PoolEntry& e : layout.group_shapes.entries) {
        const std::span<std::uint8_t> s(e.bytes);
        if (s.size() < kGroupShapeHead) return kStatusBadShape;
        const auto cells = get<std::uint16_t>(s, kGroupCells);
        if ((s.size() - kGroupShapeHead) / kGroupShapeCell < cells) return kStatusBadShape;
        std::uint32_t runs = 0, longest = 0, length = 0, largest = 0, previous = 0;
        for (std::size_t k = 0; k < cells; ++k) {
            const std::size_t at = kGroupShapeHead + k * kGroupShapeCell;
            const auto kind = kind_of(cell_styles, get<std::uint32_t>(s, at));
            if (!kind) return kStatusBadShape;
            set<std::uint32_t>(s, at, *kind);
            // Run statistics are taken on kinds, not styles: two styles of one kind side by side
            // form one run. The size limit and the largest kind are checked only at run starts,
            // since a run repeats one value.
            if (k == 0 || *kind != previous) {
                if (*kind > 0xFFFE) return kStatusKindTooLarge;
                ++runs;
                length = 0;
                largest = std::max(largest, *kind);
            }
            longest = std::max(longest, ++length);
            previous = *kind;
        }
        // Stored as u16; runs and longest cannot exceed the cell count, itself a u16.
        set<std::uint16_t>(s, kKindRuns, static_cast<std::uint16_t>(runs));
        set<std::uint16_t>(s, kKindLongest, static_cast<std::uint16_t>(longest));
        set<std::uint16_t>(s, kMaxKind, static_cast<std::uint16_t>(largest));
    }
    return {};
}

ClassResult<std::vector<Bytes>> table_entries(const CellLayout& layout) {
    return entries_of(layout.table_shapes, layout.table_shape_count, table_entry);
}

ClassResult<std::vector<Bytes>> row_group_entries(const CellLayout& layout) {
    return entries_of(layout.group_shapes, layout.group_shape_count, row_group_entry);
}

// Greedy: an entry opens a new lot when it is the first or would push the lot past kLotBytes. For
// entry sizes 10000, 7000, 5000 the starts are [0, 1]; no entries give no lots, and any single
// entry over kLotBytes fails with kStatusEntryTooLong.
ClassResult<std::vector<std::uint16_t>> lots(std::span<const Bytes> entries) {
    if (entries.size() > 0xFFFF) program_error("a class of more than 65535 entries");
    std::vector<std::uint16_t> starts;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t n = entries[i].size();
        if (n > kLotBytes) return kStatusEntryTooLong;
        if (starts.empty() || sum + n > kLotBytes) {
            starts.push_back(static_cast<std::uint16_t>(i));
            sum = 0;
        }
        sum += n;
    }
    return starts;
}

// The header gets every lot start and the entry total; each lot's entries run from its start to
// the next lot's start, or to the end for the last lot, and go to zuvu::class_record with that
// start index.
ClassResult<ClassRecords> class_records(std::uint8_t cls, std::span<const Bytes> entries) {
    const auto starts = lots(entries);
    if (!starts) return starts.error();
    // Fits u16 because lots has already rejected more than 65535 entries.
    const auto n = static_cast<std::uint16_t>(entries.size());
    ClassRecords out;
    out.header = zuvu::header_record(cls, starts.value(), n);
    const auto& s = starts.value();
    for (std::size_t b = 0; b < s.size(); ++b) {
        const std::size_t end = b + 1 < s.size() ? s[b + 1] : entries.size();
        out.records.push_back(zuvu::class_record(cls, s[b], entries.subspan(s[b], end - s[b])));
    }
    return out;
}

// Uses the same lot starts as class_records but hands them, with all entries, to class_trace.
ClassResult<store::StoreTrace> cell_records(std::uint8_t cls, std::span<const Bytes> entries) {
    const auto starts = lots(entries);
    if (!starts) return starts.error();
    return class_trace(cls, starts.value(), entries);
}

// Moves each operation of `more` to the end of `trace`, keeping their order.
void append_entries(store::StoreTrace& trace, store::StoreTrace more) {
    trace.insert(trace.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace css::cells
