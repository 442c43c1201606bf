// Writer inputs drawn from bytes, keeping every promise the cells step makes
// (starts that grow, positions inside the text, counts within the limits),
// assembled and read back: every section, table, property, class and cell
// layout must open without a format error. Shared by the fuzz target and its
// seed test, so it reports instead of asserting.
#pragma once

#include "../css/table_pipeline.h"
#include "css/cells/depths.h"
#include "css/cells/pre_items.h"
#include "palmdb.h"
#include "read/cells.h"
#include "read/doc.h"
#include "read/preformatted.h"
#include "read/props.h"
#include "read/sections.h"
#include "read/text_cache.h"
#include "texts.h"
#include "zuvu/zuvu.h"

#include <functional>
#include <memory>
#include <string>

namespace assemblycheck {

using Bytes = std::vector<std::uint8_t>;

// The cells step's cell-layout state for `tables`, made by the cells step's
// own functions; a status when they refuse. The writer closure is made anew on
// every call, so that one input can be assembled more than once.
inline vazir::Result<zuvu::CellLayoutState, std::uint32_t> cell_state(
    const std::vector<tablecheck::TablePlan>& tables) {
    using namespace css::cells;
    // Each step of the cells pipeline may refuse, and its status is passed back unchanged, so the
    // caller can drop the tables and go on.
    CellLayout layout = tablecheck::cell_layout(tables);
    if (auto k = shape_kinds(layout, tablecheck::cell_styles(tables)); !k) return k.error();
    const auto t_entries = table_entries(layout);
    if (!t_entries) return t_entries.error();
    const auto g_entries = row_group_entries(layout);
    if (!g_entries) return g_entries.error();
    zuvu::CellLayoutState s;
    // Class 0 takes the table entries and fills the table header and classes; class 1 takes the
    // row-group entries and fills the group fields; both traces go into one trace, class 0 first.
    for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}}) {
        const auto& entries = cls == 0 ? t_entries.value() : g_entries.value();
        auto recs = class_records(cls, entries);
        if (!recs) return recs.error();
        auto trace = cell_records(cls, entries);
        if (!trace) return trace.error();
        (cls == 0 ? s.table_header : s.group_header) = recs->header;
        (cls == 0 ? s.table_classes : s.group_classes) = recs->records;
        append_entries(s.trace, trace.value());
    }
    auto depths = instances_by_depth(layout);
    if (!depths) return depths.error();
    s.instances = depths.value();
    // The closure copies the shared layout into a fresh WriterTables on every invocation, leaving
    // `kept` untouched, so the assembler can call it repeatedly with the same result.
    auto kept = std::make_shared<const CellLayout>(std::move(layout));
    s.tables = [kept](std::uint16_t next, store::Store& store) -> zuvu::CellTablesResult {
        WriterTables writer{CellLayout(*kept)};
        auto written = writer(next, store);
        if (!written) return written.error();
        return zuvu::CellTablesOut{std::move(written->records), std::move(written->directory)};
    };
    return s;
}

// Builds the same Palm database as the round trip test; on failure it fills `error` and returns
// null, otherwise it hands out the opened document.
inline std::shared_ptr<const qr::read::doc::Document> open(const std::vector<Bytes>& records, std::string& error) {
    testsupport::PalmDb db;
    db.name = "assembled";
    db.type = "ZUvu";
    db.creator = "RidI";
    db.records = records;
    auto opened = qr::read::doc::classify_document(db.build());
    if (!opened) {
        error = opened.error().fmt();
        return nullptr;
    }
    return std::move(opened.value());
}

// The drawn writer input, plus the table plans kept so that run can compare the tables read back
// with them.
struct Drawn {
    zuvu::WriterInput input;
    std::vector<tablecheck::TablePlan> tables;
};

// Growing positions below `end`, at most `most` of them.
inline std::vector<std::uint32_t> growing(tablecheck::ByteSource& src, std::uint32_t end, std::uint32_t most) {
    std::vector<std::uint32_t> out;
    // Between 0 and `most` positions: the first lies below the chosen gap, and each next one is 1
    // to gap further on, so they strictly grow and stop at `end`; with gap 7, 3 then steps of 5
    // and 2 give 3, 8, 10.
    const std::uint32_t n = src.below(most + 1);
    const std::uint32_t gaps[] = {1, 7, 300, 5000};
    const std::uint32_t gap = gaps[src.below(4)];
    for (std::uint32_t at = src.below(gap); out.size() < n && at < end; at += 1 + src.below(gap)) out.push_back(at);
    return out;
}

inline Drawn draw(std::span<const std::uint8_t> bytes) {
    tablecheck::ByteSource src(bytes);
    Drawn d;
    zuvu::WriterInput& in = d.input;
    // The optional parts first, so that a short input decides them.
    const bool with_maps = src.below(2) == 1, with_pre = src.below(2) == 1, with_tables = src.below(2) == 1;
    const std::uint32_t depths = src.below(4);
    // 0x8000 and 0x8001 put the text exactly at, and one byte past, a record boundary.
    const std::uint32_t sizes[] = {1, 100, 5000, 0x8000, 0x8001, 70000};
    // Drawn one by one: the order of a call's arguments differs between compilers.
    const std::uint32_t size = sizes[src.below(6)];
    in.text = testsupport::prose(size, src.below(1000));
    const auto length = static_cast<std::uint32_t>(in.text.size());

    for (std::uint32_t at : growing(src, length, 40)) in.pages.push_back({at, static_cast<std::uint8_t>(src.below(2))});
    // A page list is never left empty; an input that draws no pages still gets one page at 0.
    if (in.pages.empty()) in.pages.push_back({0, 0});
    for (auto* runs : {&in.text_runs, &in.paragraph_runs})
        for (std::uint32_t at : growing(src, length, 3000)) {
            runs->positions.push_back(at);
            // The inner draw picks the bound first, so kinds are mostly below 200, and only when
            // it draws 0 can they reach up to 70000.
            runs->kinds.push_back(src.below(src.below(4) == 0 ? 70000 : 200));
        }
    for (std::uint32_t g = 0; g < depths; ++g) {
        zuvu::Group group;
        for (std::uint32_t at : growing(src, length, 2000)) group.push_back({at, src.below(500), src.below(300)});
        // An empty group gets one row, so every drawn depth has rows, and run's row-count check
        // compares against this size.
        if (group.empty()) group.push_back({0, 1, 0});
        in.paragraph_groups.push_back(std::move(group));
    }
    // One item per kind, as the cells step makes them (a kind listed twice is damage to
    // the reader): here the colours, up to three.
    if (const std::uint32_t colours = src.below(4); colours > 0) {
        // Colour entries are four bytes each, and only the second byte is drawn.
        zuvu::PropertyItem item{{}, 1, {}};
        for (std::uint32_t i = 0; i < colours; ++i)
            item.entries.push_back(Bytes{0x00, static_cast<std::uint8_t>(src.below(256)), 0x00, 0x00});
        in.properties.push_back(std::move(item));
    }
    if (with_maps) {
        std::vector<zuvu::ImageMap> maps;
        // Maps are numbered from the drawn count down to 1; if encode_maps refuses, `in.maps`
        // stays unset.
        for (std::uint32_t m = 1 + src.below(3); m > 0; --m)
            maps.push_back({m, {{{src.below(50), src.below(50), src.below(50), src.below(50)}, src.below(2) == 1,
                                 src.below(9), static_cast<std::uint16_t>(src.below(4))}}});
        if (auto block = zuvu::encode_maps(maps)) in.maps = block.value();
    }
    for (std::uint32_t at : growing(src, length, 2000)) in.section4.push_back({at, 1 + src.below(5)});
    in.names = {{"a", 1}, {"b", 2}};
    std::uint32_t after = 0;
    for (std::uint32_t i = src.below(4); i > 0; --i) {
        // Link items start at 0, 10, 20 and so on, and `after` ends just past the last start.
        in.link_items.push_back({after, 1 + src.below(5), src.below(2) == 1 ? "#a" : "b"});
        after += 10;
    }
    for (std::uint32_t at : growing(src, length, 3000))
        if (at >= after) in.resolved_links.push_back({at, src.below(30), src.below(0x10000)});
    for (std::uint32_t at : growing(src, length, 2000)) in.merged_ranges.push_back({at, src.below(40), 1 + src.below(3)});
    if (with_pre) {
        std::vector<css::cells::PreItem> items;
        std::uint32_t at = 0;
        // Items never overlap: each starts at least one byte past the previous end, ends are
        // clamped to the text length, and drawing stops once `at` reaches it; for example, at 0
        // with a drawn 50 ends at 50, and the next starts at 51 or later.
        for (std::uint32_t i = 1 + src.below(30); i > 0 && at < length; --i) {
            const std::uint32_t end = std::min(length, at + src.below(200));
            items.push_back({at, end, static_cast<std::uint16_t>(src.below(300)), static_cast<std::uint16_t>(src.below(50)),
                             static_cast<std::uint8_t>(src.below(11))});
            at = end + 1 + src.below(500);
        }
        in.section7 = zuvu::Section7Records{10, css::cells::pre_item_tables(items)};
    }
    if (with_tables) {
        // Tables are laid out one after another, each starting 0 to 3 bytes past the previous
        // table's end.
        std::uint32_t base = src.below(length);
        for (std::uint32_t t = 1 + src.below(3); t > 0; --t) {
            tablecheck::Recipe r;
            r.groups = 1 + src.below(6);
            r.max_cells = 1 + src.below(5);
            r.spans = src.below(2) == 1;
            tablecheck::TablePlan spec = tablecheck::make_table(src, base, r);
            spec.depth = static_cast<std::uint16_t>(src.below(2));
            base = spec.end + src.below(4);
            d.tables.push_back(std::move(spec));
        }
        // When the cells step refuses, the plans are dropped and no cell layout is set, so run
        // expects zero table instances.
        if (auto state = cell_state(d.tables)) {
            in.cell_layout = std::move(state.value());
        } else {
            d.tables.clear();
        }
    }
    return d;
}

// What an input reached, for the seed test.
struct Reach {
    bool refused = false;
    bool tables = false;
    bool groups = false;
    bool maps = false;
    bool pre = false;
    std::size_t records = 0;
};

// Assembles the drawn input and reads it back; `fail` is told what went wrong.
inline Reach run(std::span<const std::uint8_t> bytes, const std::function<void(const std::string&)>& fail) {
    namespace rd = qr::read;
    const Drawn d = draw(bytes);
    Reach reach;
    // Default options and a zero date; only the contents of the records are checked below.
    const auto assembled = zuvu::assemble(d.input, {}, 0, {}, {});
    if (!assembled) {
        reach.refused = true;
        // A valid input can only run out of record numbers.
        const store::WriterError& e = assembled.error();
        // Any refusal other than running out of record numbers, whether as a status or as a
        // "record list" refusal, is reported.
        if (!(e.is_status() && e.status_code() == store::kStatusTooManyRecords) &&
            !(e.is_refusal() && e.refusal().label == "record list"))
            fail("refused: " + (e.is_refusal() ? e.refusal().label + ": " + e.refusal().text : std::string("a status")));
        return reach;
    }
    const std::vector<Bytes>& records = assembled->records;
    reach.records = records.size();
    std::string error;
    const auto doc = open(records, error);
    if (!doc) {
        fail("document: " + error);
        return reach;
    }
    Bytes text;
    // A failed read short-circuits the comparison; either outcome reports "the text".
    if (!rd::page::text_blocks(*doc, 0, static_cast<std::uint32_t>(d.input.text.size()), text) || text != d.input.text)
        fail("the text");
    if (!rd::page::page_starts(*doc).ok()) fail("page starts");
    // Sections 1 to 7 are each read over the full position range, starting at 0.
    for (std::uint32_t s = 1; s < 8; ++s)
        if (auto t = rd::tables::section_table(*doc, s, 0, 0xFFFFFFFF); !t) fail("section " + std::to_string(s) + ": " + t.error().fmt());
    for (std::uint32_t g = 0; g < d.input.paragraph_groups.size(); ++g) {
        reach.groups = true;
        auto t = rd::tables::group_table(*doc, rd::tables::WhichGroupRecord::First, g, 0, 0xFFFFFFFF);
        // The group table read back must have exactly as many rows as the drawn group.
        if (!t || t->rows.size() != d.input.paragraph_groups[g].size()) fail("group " + std::to_string(g));
    }
    const auto& props = rd::props::read_properties(*doc);
    if (!props) fail("properties: " + props.error().fmt());
    else if (!props->problems.empty()) fail("properties: " + props->problems.front().error.fmt());
    if (auto b = rd::page::preformatted_blocks(*doc, 0, 0xFFFFFFFF); !b) fail("pre items: " + b.error().fmt());
    reach.pre = d.input.section7 && !d.input.section7->records.empty();
    reach.maps = d.input.maps && d.input.maps->count > 0;
    const auto& classes = rd::cells::read_classes(*doc);
    if (classes.instances.size() != d.tables.size()) fail("table instances");
    // Tables are compared one by one only when the instance counts agree, so the index never goes
    // past the instances read.
    for (std::size_t i = 0; i < d.tables.size() && classes.instances.size() == d.tables.size(); ++i)
        if (auto m = tablecheck::compare(*doc, i, d.tables[i]); !m.empty()) fail(m);
    // The reach flags record which optional parts this input exercised, so the seed test can see
    // which parts its seeds covered.
    reach.tables = !d.tables.empty();
    return reach;
}

}  // namespace assemblycheck
