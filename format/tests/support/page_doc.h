// Crafts whole vAzir documents with text for page tests, benchmarks and fuzz
// seeds: the text compressed into text records, each section as one 04 02
// record (or a run of them), the two group records, properties, classes, table
// instances and cell layouts, name records and images. Header-only; builds on
// vazir.h, vazir_props.h, names.h and palm_bitmap.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"
#include "palm_bitmap.h"
#include "read/doc.h"
#include "text_encoder.h"
#include "vazir.h"
#include "vazir_props.h"

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace testsupport {

// A text that remembers where each added string starts.
struct Text {
    Bytes bytes;
    std::uint32_t add(std::string_view s) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return at;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
};

inline TableRecipe rows(std::vector<std::uint32_t> keys, std::vector<std::uint32_t> values,
               std::optional<std::vector<std::uint32_t>> second = std::nullopt) {
    TableRecipe t;
    t.keys = std::move(keys);
    t.values = std::move(values);
    if (second) {
        t.layout = 2;
        t.second = std::move(second);
    }
    return t;
}

inline PropEntry entry(Bytes main) { return PropEntry{std::move(main), {}}; }

// A kind-2 entry: text and background colours as 1-based kind-1 indexes (0: none).
inline PropEntry colour_pair(std::uint16_t text, std::uint16_t background) {
    return PropEntry{{0, static_cast<std::uint8_t>(text)},
                     {Bytes{static_cast<std::uint8_t>(text >> 8), static_cast<std::uint8_t>(background)},
                      Bytes{static_cast<std::uint8_t>(background >> 8)}}};
}

// A document under construction: text, sections as one 04 02 record each,
// the two group records, styles, tables and names.
struct PageDoc {
    VazirDb db;
    Bytes text;
    std::map<std::uint32_t, TableRecipe> sections;
    std::map<std::uint32_t, std::vector<TableRecipe>> section_runs;  // several records
    std::vector<std::vector<TableRecipe>> block_groups;  // first group record: one run per group
    std::vector<std::vector<TableRecipe>> table_depths;  // second group record
    std::vector<PropEntry> colours;       // kind 1: {unread, red, green, blue}
    std::vector<PropEntry> colour_pairs;  // kind 2 (colour_pair makes one)
    std::vector<PropEntry> block_styles = {entry({0, 0, 0, 0})};
    std::vector<PropEntry> text_styles = {entry({0, 0, 0, 0})};
    std::vector<Bytes> class0, class1;
    std::vector<InstanceRecipe> instances;
    std::vector<Bytes> section16;
    std::vector<ImageEntryFields> images;  // ids from 0
    std::vector<Bytes> image_tiles;        // a bitmap family (bitmap_family) per image, or empty
    std::vector<Bytes> image_table_records;  // a writer's 04 05 records, in place of `images`
    textenc::Options encoding;
    std::optional<std::uint32_t> text_length;  // instead of the text's own

    std::uint16_t layout(const Bytes& numbers) { return db.add(layout_record(numbers)); }

    std::uint16_t run(const std::vector<TableRecipe>& recipes) {
        const std::uint16_t first = db.next();
        for (const TableRecipe& t : recipes) db.add(t.build());
        return first;
    }
    std::uint16_t group_record_of(const std::vector<std::vector<TableRecipe>>& groups) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> g;
        for (const auto& recipes : groups) g.emplace_back(run(recipes), static_cast<std::uint16_t>(recipes.size()));
        return db.add(group_record(g));
    }

    // The whole file. Adds the records it writes to `db`: build it once.
    Bytes build() {
        std::vector<Bytes> records;
        for (auto& r : textenc::encode_text(text, encoding)) records.push_back(r.bytes);
        db.record0.text_length = text_length.value_or(static_cast<std::uint32_t>(text.size()));
        const std::uint16_t first_text = db.next();
        for (const Bytes& r : records) db.add(r);
        db.record0.section(0, first_text, static_cast<std::uint16_t>(records.size()));
        for (auto& [s, recipe] : sections) db.record0.section(s, run({recipe}), 1);
        for (auto& [s, recipes] : section_runs) db.record0.section(s, run(recipes), static_cast<std::uint16_t>(recipes.size()));
        if (!block_groups.empty()) db.record0.first_group = group_record_of(block_groups);
        if (!table_depths.empty()) db.record0.second_group = group_record_of(table_depths);
        if (!class0.empty()) db.record0.section(11, db.add(class_record(0, class0)), 1);
        if (!class1.empty()) db.record0.section(12, db.add(class_record(0, class1)), 1);
        if (!section16.empty()) {
            const std::uint16_t first = db.next();
            for (const Bytes& r : section16) db.add(r);
            db.record0.section(16, first, static_cast<std::uint16_t>(section16.size()));
        }
        std::vector<DirEntry> dir;
        if (!colours.empty()) dir.push_back({1, property_widths(1), db.add(property_record(1, 0, colours, 0)), 1});
        if (!colour_pairs.empty())
            dir.push_back({2, property_widths(2), db.add(property_record(2, 0, colour_pairs, 2)), 1});
        dir.push_back({6, property_widths(6), db.add(property_record(6, 0, block_styles, 3)), 1});
        dir.push_back({7, property_widths(7), db.add(property_record(7, 0, text_styles, 2)), 1});
        if (!instances.empty()) dir.push_back({11, {6, 6}, db.add(instance_record(0, instances)), 1});
        for (std::size_t i = 0; i < images.size() && i < image_tiles.size(); ++i) {
            if (!image_tiles[i].empty()) images[i].first_tile_record = db.add(tile_record(image_tiles[i]));
        }
        if (!images.empty()) {
            ImageTableRecord table;
            table.entries = images;
            dir.push_back({9, {8, 4, 4}, db.add(table.build()), 1});
        } else if (!image_table_records.empty()) {
            const std::uint16_t first = db.next();
            for (const Bytes& r : image_table_records) db.add(r);
            dir.push_back({9, {8, 4, 4}, first, static_cast<std::uint16_t>(image_table_records.size())});
        }
        db.record0.property_directory = db.add(property_directory(dir));
        return db.build();
    }

    // The document the reader makes of build(); null with `open_error` set when it refuses it.
    std::shared_ptr<const qr::read::doc::Document> open() {
        auto d = qr::read::doc::classify_document(build());
        open_error = d ? std::string() : d.error().fmt();
        return d ? *d : nullptr;
    }
    std::string open_error;
};

inline Bytes cat(Bytes a, const Bytes& b) {
    put_bytes(a, b);
    return a;
}

inline Bytes link_name_record(std::uint32_t first_index, const std::string& document, const std::string& page_name,
                       const std::string& anchor) {
    namecraft::NameRecordRecipe s;
    s.kind = 0x10;
    s.first_index = first_index;
    s.columns = {namecraft::Column{{}, {namecraft::stored(namecraft::level_node({{document, 1}}))}},
                 namecraft::Column{{}, {namecraft::stored(namecraft::level_node({{page_name, 1}}))}},
                 namecraft::Column{{}, {namecraft::stored(namecraft::leaf_node({anchor}))}}};
    return s.build();
}

// A section-7 row of one preformatted block [start, start + length).
inline TableRecipe preformatted_rows(std::uint32_t start, std::uint32_t length) {
    TableRecipe t = rows({start}, {length});
    t.layout = 2;
    t.column_kind = 3;
    t.raw = {0, 4, 0, 0, 0, 0};
    return t;
}

// Class entries: a table of one cell whose row group is class-1 entry `group`, a
// group of that one cell, and a one-row group of `cells` cells side by side.
inline Bytes one_cell_shape(std::uint16_t group) {
    return TableShape{.flags = 0x02, .columns = 1, .rows = 1, .groups = 1, .cells = 1, .group_list = single_number(group)}
        .build();
}
inline Bytes one_cell_group() { return GroupShape{.flags = 0x12, .cell_count = 1, .row_count = 1}.build(); }
inline Bytes one_row_group(std::uint16_t cells) {
    GroupShape g{.flags = 0x02, .cell_count = cells, .row_count = 1};
    for (std::uint16_t c = 0; c < cells; ++c) g.spans.push_back({c, 0, 1, 1});
    return g.build();
}

// A table of one cell (class-0 entry `shape`, which the caller lists) around
// [start + 1, end - 1): its instance, its row at `depth` and an empty cell layout.
inline void one_cell_table(PageDoc& d, std::uint32_t start, std::uint32_t end, std::size_t depth,
                           std::uint16_t shape) {
    if (d.table_depths.size() <= depth) d.table_depths.resize(depth + 1);
    auto& list = d.table_depths[depth];
    if (list.empty()) list.push_back(TableRecipe{.second = std::vector<std::uint32_t>{}, .layout = 2});
    list[0].keys.push_back(start);
    list[0].values.push_back(end - start);
    list[0].second->push_back(static_cast<std::uint32_t>(d.instances.size()));
    d.instances.push_back({.flags = 0, .class0 = shape, .record = d.layout({}), .offset = 4});
}

// One page holding every kind of content: styled runs, links, lists, preformatted
// lines, a table with a caption and a nested table; offsets are kept for the checks.
struct RichPage {
    Text t;
    std::uint32_t bold, link, menu, img, item, mend, item2, bullet, mend2, lines, para, code, table, cap, cell_a,
        cell_b, inner, inner_cell, cell_c, cell_d, closing, after;
    PageDoc d;

    RichPage() {
        t.add("Intro ");
        bold = t.add("Bold");
        t.add(" see ");
        link = t.add("here");
        t.add(" and ");
        menu = t.add("menu");
        t.add(" ");
        img = t.add("#");
        t.add("\n");
        item = t.add("\x07");
        t.add(" 12. ");
        mend = t.add("\x08");
        t.add("Item text\n");
        item2 = t.add("\x07");
        bullet = t.add("\x09");
        mend2 = t.add("\x08");
        t.add("Bullet\n");
        lines = t.add("Line one\nLine two\n");
        para = t.add("Styled para\n");
        code = t.add("  code\n  more\n");
        table = t.add("\x0B");
        cap = t.add("Cap");
        cell_a = t.add("A1");
        cell_b = t.add("B");
        inner = t.add("\x0B");
        inner_cell = t.add("in");
        t.add("\x0C");
        t.add("b");
        cell_c = t.add("C\nC2");
        cell_d = t.add("D");
        closing = t.add("\x0C");
        after = t.add("After\n");

        d.text = t.bytes;
        // Styles 1 to n; position 0 is the properties' default.
        d.block_styles = {entry({1, 0, 0, 0}), entry({2, 0, 0, 0}), entry({3, 0, 0, 0}), entry({4, 0, 0, 0})};
        // 1 and 3 are both bold; 2 is italic.
        d.text_styles = {entry({0x04, 0, 0, 0}), entry({0x01, 0, 0, 0}), entry({0x04, 0, 0, 0})};
        d.sections[2] = rows({0, lines + 3, para, code, table}, {0, 3, 1, 0, 2});
        d.sections[3] = rows({bold, bold + 2, bold + 4, lines + 5, lines + 9, lines + 10}, {1, 3, 0, 1, 9, 0});
        d.sections[4] = rows({img, item, mend, item2, bullet, mend2}, {0x10003, 1, 2, 1, 3, 2});
        d.sections[5] = rows({link, menu, cap, after}, {4, 4, 0, 5}, std::vector<std::uint32_t>{code, 0x7FF00005, 5, 0x40000000});
        d.sections[7] = preformatted_rows(code, 14);
        // Group 0 covers the page exactly: the page style. Group 1: a list and a nested block.
        d.block_groups = {{rows({0}, {t.size()}, std::vector<std::uint32_t>{3})},
                          {rows({item, item2}, {lines - item, lines - item2}, std::vector<std::uint32_t>{1, 2})}};
        d.table_depths = {{rows({table}, {after - table}, std::vector<std::uint32_t>{0})},
                          {rows({inner}, {4}, std::vector<std::uint32_t>{1})}};
        d.class0 = {TableShape{.flags = 0x02, .columns = 2, .rows = 2, .groups = 2, .cells = 4}.build(),
                    one_cell_shape(1)};
        d.class1 = {one_row_group(2), one_cell_group()};
        const std::uint16_t outer_layout = d.layout(cat(numbers(4, {cell_a, cell_c}), numbers(4, {cell_b, cell_d})));
        const std::uint16_t inner_layout = d.layout({});
        d.instances = {{.flags = 0, .class0 = 0, .record = outer_layout, .offset = 4, .caption = 1},
                       {.flags = 0, .class0 = 1, .record = inner_layout, .offset = 4}};
        d.section16 = {namecraft::plain_chunk({{"p", {{"top", para}}}}).build(),
                       link_name_record(0, "other.doc", "page.html", "anchor")};
    }
};

}  // namespace testsupport

#pragma GCC diagnostic pop
