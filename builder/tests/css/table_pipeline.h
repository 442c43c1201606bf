// Tables through the whole writer and back through the document reader: the
// shapes are interned and ranked, their kinds put in, the class entries and
// class records made (and checked against their store trace), the cell
// layouts written by the cell-layout closure into a store, and all of it
// placed in a document whose reader must give back every cell, span, format
// and caption as they went in. Shared by the tests and the fuzz target, so it
// reports instead of asserting.
#pragma once

#include "css/cells/class_entries.h"
#include "css/cells/string_pool.h"
#include "css/cells/writer_tables.h"
#include "read/cells.h"
#include "read/doc.h"
#include "vazir.h"
#include "vazir_props.h"
#include "zuvu/zuvu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tablecheck {

using Bytes = std::vector<std::uint8_t>;

struct CellPlan {
    std::uint32_t start = 0;
    std::uint16_t column = 0;
    std::uint16_t row = 0;  // within the group
    std::uint16_t colspan = 1;
    std::uint16_t rowspan = 1;
    std::uint32_t style = 0;
};

struct GroupPlan {
    std::uint16_t rows = 1;
    std::vector<CellPlan> cells;  // the first starts the group
};

struct TablePlan {
    std::uint32_t base = 0;
    std::uint32_t end = 0;
    bool caption = false;
    std::uint16_t columns = 1;
    std::uint32_t style = 0;
    std::uint8_t layout = 0;
    std::array<std::uint8_t, 2> attributes{};
    std::uint16_t depth = 0;
    std::vector<GroupPlan> groups;

    std::uint32_t rows() const {
        std::uint32_t n = 0;
        for (const GroupPlan& g : groups) n += g.rows;
        return n;
    }
    std::uint32_t cells() const {
        std::uint32_t n = 0;
        for (const GroupPlan& g : groups) n += static_cast<std::uint32_t>(g.cells.size());
        return n;
    }
};

// A cell style's kind; kinds are 1-based.
inline std::uint32_t kind_of(std::uint32_t style) { return style + 1; }

// How a generated table looks.
struct Recipe {
    std::uint32_t groups = 3;
    std::uint32_t max_cells = 4;    // per group, at least 1
    std::uint32_t cell_gap = 4;     // largest distance between a group's cells
    std::uint32_t group_gap = 4;    // largest distance from a group's last cell to the next group
    std::uint32_t styles = 3;       // distinct cell styles
    std::uint32_t style_base = 0;   // the first of them
    bool spans = true;              // cells spanning rows and columns, not one plain row
    int caption = -1;               // 0 or 1; else drawn
};

// Draws a table at `base` from `src` (anything with below(n)).
template <class Source>
TablePlan make_table(Source& src, std::uint32_t base, const Recipe& r) {
    TablePlan t;
    t.base = base;
    t.caption = r.caption < 0 ? src.below(2) == 1 : r.caption == 1;
    t.style = r.style_base + src.below(std::max<std::uint32_t>(r.styles, 1));
    t.layout = static_cast<std::uint8_t>(src.below(6));
    t.attributes = {static_cast<std::uint8_t>(src.below(256)), static_cast<std::uint8_t>(src.below(256))};
    std::uint32_t p = base + 1 + (t.caption ? src.below(3) : 0);
    std::uint32_t widest = 1;
    t.groups.resize(r.groups);
    for (std::uint32_t g = 0; g < r.groups; ++g) {
        GroupPlan& group = t.groups[g];
        const std::uint32_t cells = 1 + src.below(std::max<std::uint32_t>(r.max_cells, 1));
        widest = std::max(widest, cells);
        group.rows = static_cast<std::uint16_t>(r.spans ? 1 + src.below(2) : 1);
        if (g > 0) p += src.below(r.group_gap + 1);
        for (std::uint32_t k = 0; k < cells; ++k) {
            if (k > 0) p += src.below(r.cell_gap + 1);
            CellPlan c;
            c.start = p;
            c.column = static_cast<std::uint16_t>(k);
            c.style = r.style_base + src.below(std::max<std::uint32_t>(r.styles, 1));
            if (r.spans) {
                c.colspan = static_cast<std::uint16_t>(1 + src.below(2));
                c.row = static_cast<std::uint16_t>(src.below(group.rows));
                c.rowspan = static_cast<std::uint16_t>(1 + src.below(group.rows - c.row));
            }
            group.cells.push_back(c);
        }
    }
    t.columns = static_cast<std::uint16_t>(widest + (r.spans ? 1 : 0));
    t.end = p + 1 + src.below(3);
    return t;
}

struct Outcome {
    std::optional<std::uint32_t> status;  // the writer's failure
    std::string mismatch;                 // what the reader gave otherwise; empty when all agree
    std::vector<Bytes> layout_records;
    std::vector<Bytes> directory;
    std::vector<Bytes> table_entries, group_entries;
    std::uint16_t first_layout = 0;  // number of the first 04 09 record
};

namespace detail {

inline void put_host(Bytes& b, const void* v, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(v);
    b.insert(b.end(), p, p + n);
}

inline std::map<std::uint32_t, std::uint16_t> ranks(css::cells::StringPool& pool) {
    (void)css::cells::shell_sort_by_count(pool, pool.entries.size());
    std::map<std::uint32_t, std::uint16_t> out;
    for (const auto& e : pool.entries) out[e.offset] = e.rank;
    return out;
}

inline store::Store store_at(std::uint16_t first) {
    store::Store s;
    for (std::uint32_t i = 0; i < first; ++i) (void)s.create(0);
    return s;
}

inline std::string at(std::size_t table, std::size_t cell) {
    return "table " + std::to_string(table) + " cell " + std::to_string(cell) + ": ";
}

}  // namespace detail

// The cells step's state for `tables`, its shapes interned and ranked.
inline css::cells::CellLayout cell_layout(const std::vector<TablePlan>& tables) {
    using namespace css::cells;
    CellLayout layout = new_string_pool();
    std::vector<std::vector<std::uint32_t>> group_offsets(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        std::uint32_t previous = 0;
        for (const GroupPlan& g : tables[i].groups) {
            std::vector<ShapeCell> cells;
            for (const CellPlan& c : g.cells) cells.push_back({c.style, c.column, c.row, c.colspan, c.rowspan});
            previous = intern_string(layout.group_shapes, group_shape(g.rows, cells), previous);
            group_offsets[i].push_back(previous);
        }
    }
    const auto group_ranks = detail::ranks(layout.group_shapes);
    layout.group_shape_count = static_cast<std::uint32_t>(layout.group_shapes.entries.size());

    std::vector<std::uint32_t> table_offsets;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TablePlan& t = tables[i];
        std::vector<std::uint32_t> classes;
        for (std::uint32_t off : group_offsets[i]) classes.push_back(group_ranks.at(off));
        const TableHead head{t.columns, t.rows(), t.cells(), t.style, t.layout, t.attributes};
        previous = intern_string(layout.table_shapes, table_shape(head, classes), previous);
        table_offsets.push_back(previous);
    }
    const auto table_ranks = detail::ranks(layout.table_shapes);
    layout.table_shape_count = static_cast<std::uint32_t>(layout.table_shapes.entries.size());

    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TablePlan& t = tables[i];
        TableInstance inst;
        inst.shape_offset = table_offsets[i];
        inst.class_index = table_ranks.at(table_offsets[i]);
        inst.groups = static_cast<std::uint32_t>(t.groups.size());
        inst.cells = t.cells();
        inst.base = t.base;
        inst.end = t.end;
        inst.run_offset = static_cast<std::uint32_t>(layout.group_data.size());
        inst.depth = t.depth;
        if (t.caption) {
            inst.range_first = 1;
            inst.range_last = 2;
            inst.range_kind = 1;
        }
        for (const GroupPlan& g : t.groups) {
            const auto count = static_cast<std::uint16_t>(g.cells.size());
            detail::put_host(layout.group_data, &count, 2);
            for (const CellPlan& c : g.cells) {
                detail::put_host(layout.group_data, &c.start, 4);
                inst.max_cell_offset = std::max(inst.max_cell_offset, c.start - g.cells.front().start);
            }
            inst.max_group_start = std::max(inst.max_group_start, g.cells.front().start);
        }
        layout.instances.push_back(inst);
        layout.depth_count = std::max<std::uint32_t>(layout.depth_count, t.depth + 1u);
    }
    return layout;
}

// The cell styles of `tables` with their kinds.
inline std::map<std::uint32_t, css::kinds::StyleKind> cell_styles(const std::vector<TablePlan>& tables) {
    std::map<std::uint32_t, css::kinds::StyleKind> out;
    for (const TablePlan& t : tables) {
        out[t.style] = {1, kind_of(t.style)};
        for (const GroupPlan& g : t.groups)
            for (const CellPlan& c : g.cells) out[c.style] = {1, kind_of(c.style)};
    }
    return out;
}

// Compares what the reader gives for table `i` with the table that went in.
inline std::string compare(const qr::read::doc::Document& doc, std::size_t i, const TablePlan& t) {
    namespace cells = qr::read::cells;
    const auto got = cells::table_instance(doc, {t.base, t.end - t.base, static_cast<std::uint32_t>(i)});
    if (!got) return "table " + std::to_string(i) + ": " + got.error().fmt();
    const cells::TableLayout& l = got.value();
    std::vector<cells::Cell> want;
    std::uint32_t rows_before = 0;
    for (const GroupPlan& g : t.groups) {
        for (const CellPlan& c : g.cells) {
            cells::Cell x;
            x.start = c.start;
            x.row = rows_before + c.row;
            x.column = c.column;
            x.column_span = c.colspan;
            x.row_span = c.rowspan;
            x.format_index = kind_of(c.style);
            want.push_back(x);
        }
        rows_before += g.rows;
    }
    for (std::size_t k = 0; k < want.size(); ++k) want[k].end = k + 1 < want.size() ? want[k + 1].start : t.end - 1;
    if (l.cells.size() != want.size())
        return "table " + std::to_string(i) + ": " + std::to_string(l.cells.size()) + " cells, not " +
               std::to_string(want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const cells::Cell& a = l.cells[k];
        const cells::Cell& b = want[k];
        if (a.start != b.start || a.end != b.end) return detail::at(i, k) + "text range";
        if (a.row != b.row || a.column != b.column) return detail::at(i, k) + "row or column";
        if (a.column_span != b.column_span || a.row_span != b.row_span) return detail::at(i, k) + "spans";
        if (a.format_index != b.format_index) return detail::at(i, k) + "format index";
    }
    const std::string table = "table " + std::to_string(i) + ": ";
    if (l.has_caption != t.caption) return table + "caption flag";
    if (l.caption_start != t.base + 1 || l.caption_end != want.front().start) return table + "caption range";
    if (l.rows != t.rows() || l.columns != t.columns) return table + "rows or columns";
    if (l.format_index != kind_of(t.style)) return table + "table format index";
    const std::uint8_t frame = t.layout >= 1 && t.layout <= 4 ? t.layout : 0;
    if (l.frame != frame || l.border_width != t.attributes[0] || l.table_byte != t.attributes[1])
        return table + "frame or attributes";
    return {};
}

// The whole round trip of `tables`.
inline Outcome round_trip(const std::vector<TablePlan>& tables) {
    using namespace css::cells;
    Outcome out;
    CellLayout layout = cell_layout(tables);
    if (auto k = shape_kinds(layout, cell_styles(tables)); !k) {
        out.status = k.error();
        return out;
    }
    auto t_entries = table_entries(layout);
    auto g_entries = row_group_entries(layout);
    if (!t_entries || !g_entries) {
        out.status = !t_entries ? t_entries.error() : g_entries.error();
        return out;
    }
    out.table_entries = t_entries.value();
    out.group_entries = g_entries.value();

    testsupport::VazirDb db;
    out.first_layout = db.next();
    store::Store store = detail::store_at(out.first_layout);
    WriterTables writer(std::move(layout));
    auto written = writer(out.first_layout, store);
    if (!written) {
        out.status = written.error();
        return out;
    }
    out.layout_records = written->records;
    out.directory = written->directory;
    for (const Bytes& r : out.layout_records) (void)db.add(r);

    for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}}) {
        const auto& entries = cls == 0 ? out.table_entries : out.group_entries;
        auto recs = class_records(cls, entries);
        if (!recs) {
            out.status = recs.error();
            return out;
        }
        std::vector<Bytes> emitted{recs->header};
        emitted.insert(emitted.end(), recs->records.begin(), recs->records.end());
        auto trace = cell_records(cls, entries);
        if (!trace) {
            out.status = trace.error();
            return out;
        }
        store::Store check = detail::store_at(3);
        if (!zuvu::check_store_trace(check, "classes", trace.value(), emitted, 3))
            out.mismatch = "class " + std::to_string(cls) + ": the store trace disagrees with the records";
        db.add_section(11 + cls, emitted);
    }
    if (!out.mismatch.empty()) return out;

    if (!out.directory.empty()) {
        const std::uint16_t first = db.next();
        for (const Bytes& r : out.directory) (void)db.add(r);
        db.record0.property_directory = db.add(testsupport::property_directory(
            {{11, {6, 6}, first, static_cast<std::uint16_t>(out.directory.size())}}));
    }
    auto doc = qr::read::doc::classify_document(db.build());
    if (!doc) {
        out.mismatch = "document: " + doc.error().fmt();
        return out;
    }
    const auto& classes = qr::read::cells::read_classes(**doc);
    if (classes.instances.size() != tables.size()) {
        out.mismatch = std::to_string(classes.instances.size()) + " instances read";
        return out;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        out.mismatch = compare(**doc, i, tables[i]);
        if (!out.mismatch.empty()) break;
    }
    return out;
}

// Draws choices from fuzz bytes: one byte for a small range, more for a larger
// one; 0 once the bytes run out.
class ByteSource {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t below(std::uint32_t n) {
        if (n <= 1) return 0;
        std::uint32_t v = 0;
        for (std::uint32_t span = 1; span < n && span < (1u << 24); span <<= 8)
            v = v << 8 | (at_ < bytes_.size() ? bytes_[at_++] : 0);
        return v % n;
    }
    bool done() const { return at_ >= bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The tables a fuzz input stands for: up to 8, each drawn from its own recipe.
inline std::vector<TablePlan> tables_from_bytes(std::span<const std::uint8_t> bytes) {
    ByteSource src(bytes);
    std::vector<TablePlan> tables;
    const std::uint32_t count = 1 + src.below(8);
    std::uint32_t base = 1 + src.below(100);
    const std::uint32_t gaps[] = {0, 3, 300, 70000};
    for (std::uint32_t i = 0; i < count && !src.done(); ++i) {
        Recipe r;
        // Now and then many row groups, or a few very wide ones: layouts that
        // spread over records of their own.
        const std::uint32_t shape = src.below(8);
        r.groups = 1 + src.below(shape == 0 ? 10000 : shape == 1 ? 3 : 12);
        r.max_cells = 1 + src.below(shape == 1 ? 20000 : 8);
        r.cell_gap = gaps[src.below(4)];
        r.group_gap = gaps[src.below(4)];
        r.styles = 1 + src.below(5);
        r.style_base = src.below(4) == 0 ? 300 : 0;
        r.spans = src.below(2) == 1;
        TablePlan t = make_table(src, base, r);
        t.depth = static_cast<std::uint16_t>(src.below(3));
        if (t.end >= 0xF0000000u) break;  // keep positions in 32 bits
        base = t.end + src.below(4);
        tables.push_back(std::move(t));
    }
    return tables;
}

// The statuses a valid input may end in: a class entry past one lot, or more
// records than a document holds.
inline bool acceptable_failure(std::uint32_t status) { return status == 0x85160007u || status == 0x86010008u; }

}  // namespace tablecheck
