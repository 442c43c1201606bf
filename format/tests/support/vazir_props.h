// Crafts the style and table records of an vAzir document for reader tests:
// the property directory (04 06), property records (04 01), class records
// (04 08) with their entries, table instances (04 05) and cell-layout records
// (04 09). Every field is free, so tests can write values a valid file never
// holds. Header-only; builds on palmdb.h.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "palmdb.h"

namespace testsupport {

struct DirEntry {
    std::uint8_t kind = 0;
    Bytes widths;  // stride first
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};

// The property directory; `announced` replaces the entry count of byte 6.
inline Bytes property_directory(const std::vector<DirEntry>& entries, std::optional<std::uint8_t> announced = {}) {
    Bytes b;
    put_u16(b, 0x0406);
    put_u16(b, 0xCCCC);
    put_u8(b, 4);
    put_u8(b, 0);
    put_u8(b, announced.value_or(static_cast<std::uint8_t>(entries.size())));
    put_u8(b, 8);
    for (const DirEntry& e : entries) {
        put_u8(b, e.kind);
        put_u8(b, static_cast<std::uint8_t>(e.widths.size() - 1));
        put_u16(b, 0);
        put_u16(b, e.first);
        put_u16(b, e.count);
        put_bytes(b, e.widths);
        if (e.widths.size() % 2 == 1) put_u8(b, 0);
    }
    return b;
}

// The widths (stride first) the reader accepts for property kinds 0-8.
inline Bytes property_widths(std::uint8_t kind) {
    static const std::vector<Bytes> widths = {{2}, {4}, {2, 2, 1}, {2, 4, 4}, {2, 1, 2}, {4, 8, 6}, {4, 4, 4, 4}, {4, 4, 4}, {2, 4, 4}};
    return widths.at(kind);
}

// One property entry: the main bytes (presence bits are set by the builder)
// and the value of each optional column, or nothing.
struct PropEntry {
    Bytes main;
    std::vector<std::optional<Bytes>> columns;
};

// A property record of `kind` holding the entries from index `first` on, with
// `columns` optional columns.
inline Bytes property_record(std::uint8_t kind, std::uint16_t first, const std::vector<PropEntry>& entries,
                             std::size_t columns, std::optional<std::uint16_t> last = {}) {
    Bytes main, b;
    std::vector<Bytes> column_bytes(columns);
    for (const PropEntry& e : entries) {
        Bytes m = e.main;
        for (std::size_t k = 0; k < columns && k < e.columns.size(); ++k) {
            if (!e.columns[k]) continue;
            m[0] = static_cast<std::uint8_t>(m[0] | (0x10 << k));
            put_bytes(column_bytes[k], *e.columns[k]);
        }
        put_bytes(main, m);
    }
    put_u16(b, 0x0401);
    put_u16(b, 0xCCCC);
    put_u8(b, 6);
    put_u8(b, kind);
    put_u16(b, first);
    put_u16(b, last.value_or(static_cast<std::uint16_t>(first + entries.size() - 1)));
    std::size_t offset = main.size();
    for (std::size_t k = 0; k < columns; ++k) {
        put_u16(b, static_cast<std::uint16_t>(offset));
        offset += column_bytes[k].size();
    }
    put_bytes(b, main);
    for (const Bytes& c : column_bytes) put_bytes(b, c);
    return b;
}

// A class record holding `entries` from index `first` on.
inline Bytes class_record(std::uint16_t first, const std::vector<Bytes>& entries) {
    Bytes b;
    put_u16(b, 0x0408);
    put_u16(b, 0xCCCC);
    put_u8(b, 6);
    put_u8(b, 0);
    put_u16(b, first);
    put_u16(b, static_cast<std::uint16_t>(first + entries.size()));
    std::uint16_t offset = 0;
    put_u16(b, offset);
    for (const Bytes& e : entries) {
        offset = static_cast<std::uint16_t>(offset + e.size());
        put_u16(b, offset);
    }
    for (const Bytes& e : entries) put_bytes(b, e);
    return b;
}

// Number lists as class entries store them (flag bits 1-3 choose the encoding).
inline Bytes single_number(std::uint16_t v) {
    Bytes b;
    put_u16(b, v);
    return b;
}
inline Bytes number_list(const std::vector<std::uint16_t>& values, bool wide) {
    Bytes b;
    for (std::uint16_t v : values) wide ? put_u16(b, v) : put_u8(b, static_cast<std::uint8_t>(v));
    if (!wide && values.size() % 2 == 1) put_u8(b, 0);
    return b;
}
inline Bytes number_runs(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& runs, bool wide) {
    Bytes b;
    put_u16(b, static_cast<std::uint16_t>(runs.size()));
    for (auto [value, count] : runs) {
        if (wide) {
            put_u16(b, value);
            put_u16(b, count);
        } else {
            put_u8(b, static_cast<std::uint8_t>(value));
            put_u8(b, static_cast<std::uint8_t>(count));
        }
    }
    return b;
}

// A class-0 entry; flags bit 0 writes the wide head.
struct TableShape {
    std::uint8_t flags = 0x02;  // single group list
    std::uint8_t frame = 0, border_width = 0, table_byte = 0;
    std::uint16_t format = 0;
    std::uint16_t columns = 1;
    std::uint32_t rows = 1, groups = 1, cells = 1;
    Bytes group_list = single_number(0);

    Bytes build() const {
        const bool wide = flags & 1;
        Bytes b(wide ? 22 : 14, 0);
        b[0] = 14;
        b[1] = flags;
        b[2] = frame;
        b[3] = border_width;
        b[4] = table_byte;
        b[5] = static_cast<std::uint8_t>(format);
        set_u16(b, 6, columns);
        set_u16(b, 8, static_cast<std::uint16_t>(rows));
        set_u16(b, 10, static_cast<std::uint16_t>(groups));
        set_u16(b, 12, static_cast<std::uint16_t>(cells));
        if (wide) {
            b[15] = static_cast<std::uint8_t>(format >> 8);
            set_u16(b, 16, static_cast<std::uint16_t>(rows >> 16));
            set_u16(b, 18, static_cast<std::uint16_t>(groups >> 16));
            set_u16(b, 20, static_cast<std::uint16_t>(cells >> 16));
        }
        put_bytes(b, group_list);
        return b;
    }
};

struct SpanRecipe {
    std::uint16_t column, row, column_span, row_span;
};

// A class-1 entry; flags bit 0 writes the wide head, bit 4 leaves out the span
// list, bit 5 writes 2-byte span numbers.
struct GroupShape {
    std::uint8_t flags = 0x12;  // single format, no span list
    std::uint16_t cell_count = 1, row_count = 1;
    Bytes formats = single_number(0);
    std::vector<SpanRecipe> spans;

    Bytes build() const {
        const bool wide = flags & 1;
        Bytes b = {4, flags, static_cast<std::uint8_t>(cell_count), static_cast<std::uint8_t>(row_count)};
        if (wide) {
            put_u8(b, static_cast<std::uint8_t>(cell_count >> 8));
            put_u8(b, static_cast<std::uint8_t>(row_count >> 8));
        }
        put_bytes(b, formats);
        if (!(flags & 0x10)) {
            for (const SpanRecipe& s : spans) {
                for (std::uint16_t v : {s.column, s.row, s.column_span, s.row_span}) {
                    (flags & 0x20) ? put_u16(b, v) : put_u8(b, static_cast<std::uint8_t>(v));
                }
            }
        }
        return b;
    }
};

struct InstanceRecipe {
    std::uint8_t flags = 0;
    std::uint16_t class0 = 0;
    std::uint16_t record = 0;
    std::uint16_t offset = 4;
    std::uint8_t caption = 0;
};

// A table-instance record (type 1) from index `first` on.
inline Bytes instance_record(std::uint16_t first, const std::vector<InstanceRecipe>& instances, std::uint8_t type = 1) {
    Bytes b, main, column;
    for (const InstanceRecipe& t : instances) {
        const bool extended = t.class0 > 0xFF || t.caption != 0;
        put_u8(main, static_cast<std::uint8_t>(t.flags | (extended ? 0x10 : 0)));
        put_u8(main, static_cast<std::uint8_t>(t.class0));
        put_u16(main, t.record);
        put_u16(main, t.offset);
        if (extended) {
            put_u8(column, t.caption);
            put_u8(column, static_cast<std::uint8_t>(t.class0 >> 8));
            put_u32(column, 0xA2A3A4A5);  // not read
        }
    }
    put_u16(b, 0x0405);
    put_u16(b, 0xCCCC);
    put_u8(b, 6);
    put_u8(b, type);
    put_u16(b, first);
    put_u16(b, static_cast<std::uint16_t>(first + instances.size() - 1));
    put_u16(b, static_cast<std::uint16_t>(main.size()));
    put_bytes(b, main);
    put_bytes(b, column);
    return b;
}

// A cell-layout record: its head, then the numbers as given.
inline Bytes layout_record(const Bytes& numbers) {
    Bytes b;
    put_u16(b, 0x0409);
    put_u16(b, 0xCCCC);
    put_bytes(b, numbers);
    return b;
}

// Big-endian numbers of one width, back to back.
inline Bytes numbers(std::size_t width, const std::vector<std::uint32_t>& values) {
    Bytes b;
    for (std::uint32_t v : values) {
        for (std::size_t j = width; j-- > 0;) put_u8(b, static_cast<std::uint8_t>(v >> (8 * j)));
    }
    return b;
}

}  // namespace testsupport
