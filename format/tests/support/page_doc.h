// Crafts whole vAzir documents page by page for reader tests: the text with the
// offsets of its parts, the section tables, block groups, table depths, styles,
// table classes and instances, names and the image table. Header-only; builds on
// vazir.h, vazir_props.h, palm_bitmap.h and text_encoder.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "palm_bitmap.h"
#include "text_encoder.h"
#include "vazir.h"
#include "vazir_props.h"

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

inline TableSpec rows(std::vector<std::uint32_t> keys, std::vector<std::uint32_t> values,
               std::optional<std::vector<std::uint32_t>> second = std::nullopt) {
    TableSpec t;
    t.keys = std::move(keys);
    t.values = std::move(values);
    if (second) {
        t.layout = 2;
        t.second = std::move(second);
    }
    return t;
}

inline PropEntry entry(Bytes main) { return PropEntry{std::move(main), {}}; }

// A document under construction: text, sections as one 04 02 record each,
// the two group records, styles, tables and names.
struct PageDoc {
    VazirDb db;
    Bytes text;
    std::map<std::uint32_t, TableSpec> sections;
    std::map<std::uint32_t, std::vector<TableSpec>> section_runs;  // several records
    std::vector<std::vector<TableSpec>> block_groups;  // first group record: one run per group
    std::vector<std::vector<TableSpec>> table_depths;  // second group record
    std::vector<PropEntry> block_styles = {entry({0, 0, 0, 0})};
    std::vector<PropEntry> text_styles = {entry({0, 0, 0, 0})};
    std::vector<Bytes> class0, class1;
    std::vector<InstanceSpec> instances;
    std::vector<Bytes> section16;
    std::vector<ImageEntryFields> images;  // ids from 0
    textenc::Options encoding;
    std::optional<std::uint32_t> text_length;  // instead of the text's own

    std::uint16_t layout(const Bytes& numbers) { return db.add(layout_record(numbers)); }

    std::uint16_t run(const std::vector<TableSpec>& specs) {
        const std::uint16_t first = db.next();
        for (const TableSpec& t : specs) db.add(t.build());
        return first;
    }
    std::uint16_t group_record_of(const std::vector<std::vector<TableSpec>>& groups) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> g;
        for (const auto& specs : groups) g.emplace_back(run(specs), static_cast<std::uint16_t>(specs.size()));
        return db.add(group_record(g));
    }

    // The whole database file.
    Bytes build() {
        std::vector<Bytes> records;
        for (auto& r : textenc::encode_text(text, encoding)) records.push_back(r.bytes);
        db.record0.text_length = text_length.value_or(static_cast<std::uint32_t>(text.size()));
        const std::uint16_t first_text = db.next();
        for (const Bytes& r : records) db.add(r);
        db.record0.section(0, first_text, static_cast<std::uint16_t>(records.size()));
        for (auto& [s, spec] : sections) db.record0.section(s, run({spec}), 1);
        for (auto& [s, specs] : section_runs) db.record0.section(s, run(specs), static_cast<std::uint16_t>(specs.size()));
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
        dir.push_back({6, property_widths(6), db.add(property_record(6, 0, block_styles, 3)), 1});
        dir.push_back({7, property_widths(7), db.add(property_record(7, 0, text_styles, 2)), 1});
        if (!instances.empty()) dir.push_back({11, {6, 6}, db.add(instance_record(0, instances)), 1});
        if (!images.empty()) {
            ImageTableRecord table;
            table.entries = images;
            dir.push_back({9, {8, 4, 4}, db.add(table.build()), 1});
        }
        db.record0.property_directory = db.add(property_directory(dir));
        return db.build();
    }
};

inline Bytes cat(Bytes a, const Bytes& b) {
    put_bytes(a, b);
    return a;
}

}  // namespace testsupport
