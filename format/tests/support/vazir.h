// Crafts the records of an vAzir document for reader tests, and places the
// writer's records for round trips: record 0, 04 02 table records, the runs
// of the sections and the two 04 03 slots. Every field is free, so tests can
// write values a valid file never holds. Header-only; builds on palmdb.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

#include "palmdb.h"

namespace testsupport {

struct Record0 {
    std::array<std::uint8_t, 4> version = {0x00, 0x80, 0x03, 0x00};
    std::uint16_t year = 2024;
    std::uint8_t month = 5, day = 6, hour = 7, minute = 8, second = 9;
    std::uint32_t text_length = 0;
    std::uint16_t value_24 = 8, value_26 = 4096, value_30 = 0;
    std::uint16_t closing_record = 1;
    std::uint16_t bookmark_record = 1;
    std::uint16_t text_flags = 0;
    std::uint16_t home_page = 0;
    std::uint16_t mib_enum = 2252;
    std::uint16_t value_64 = 0;
    std::uint16_t property_directory = 0;
    std::uint16_t first_group = 0, second_group = 0;
    std::uint16_t value_136 = 0;
    std::array<std::uint16_t, 18> section_first{};
    std::array<std::uint16_t, 18> section_count{};
    std::size_t size = 212;  // shorter cuts the record, longer pads with zeros

    Record0& section(std::size_t i, std::uint16_t first, std::uint16_t count) {
        section_first[i] = first;
        section_count[i] = count;
        return *this;
    }

    Bytes build() const {
        Bytes b(std::max<std::size_t>(size, 212), 0);
        std::copy(version.begin(), version.end(), b.begin());
        set_u16(b, 12, year);
        b[14] = month, b[15] = day, b[16] = hour, b[17] = minute, b[18] = second;
        set_u32(b, 20, text_length);
        set_u16(b, 24, value_24);
        set_u16(b, 26, value_26);
        set_u16(b, 30, value_30);
        set_u16(b, 32, closing_record);
        set_u16(b, 34, bookmark_record);
        set_u16(b, 36, text_flags);
        set_u16(b, 56, home_page);
        set_u16(b, 58, mib_enum);
        set_u16(b, 64, value_64);
        set_u16(b, 130, property_directory);
        set_u16(b, 132, first_group);
        set_u16(b, 134, second_group);
        set_u16(b, 136, value_136);
        for (std::size_t i = 0; i < 18; ++i) {
            set_u16(b, 140 + 2 * i, section_first[i]);
            set_u16(b, 176 + 2 * i, section_count[i]);
        }
        b.resize(size);
        return b;
    }
};

// An integer list as the reader unpacks it: n units, then the overflow area.
inline Bytes integer_list(std::uint8_t code, const std::vector<std::uint32_t>& values) {
    Bytes units, overflow;
    for (std::uint32_t v : values) {
        switch (code) {
            case 0:
                if (v > 0xFF) throw std::invalid_argument("code 0 holds a byte");
                put_u8(units, static_cast<std::uint8_t>(v));
                break;
            case 1:
                if (v < 0x80) {
                    put_u8(units, static_cast<std::uint8_t>(v));
                } else {
                    if (v >= (1u << 15)) throw std::invalid_argument("code 1 holds 15 bits");
                    put_u8(units, static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
                    put_u8(overflow, static_cast<std::uint8_t>(v >> 7));
                }
                break;
            case 2:
                if (v > 0xFFFF) throw std::invalid_argument("code 2 holds 16 bits");
                put_u16(units, static_cast<std::uint16_t>(v));
                break;
            default:
                if (v < 0x8000) {
                    put_u16(units, static_cast<std::uint16_t>(v));
                } else {
                    if (v >= (1u << 31)) throw std::invalid_argument("code 3 holds 31 bits");
                    put_u16(units, static_cast<std::uint16_t>(0x8000 | (v & 0x7FFF)));
                    put_u16(overflow, static_cast<std::uint16_t>(v >> 15));
                }
        }
    }
    put_bytes(units, overflow);
    return units;
}

// One 04 02 record. Layout 2 writes a column header and, unless the column kind
// is 3, a second column; other layouts write one column with code A.
struct TableRecipe {
    std::vector<std::uint32_t> keys;  // at least one; strictly increasing
    std::vector<std::uint32_t> values;
    std::optional<std::vector<std::uint32_t>> second;
    std::uint8_t layout = 1;
    std::uint8_t delta_code = 3;
    std::uint8_t code_a = 3;
    std::uint8_t code_second = 3;
    std::uint8_t column_kind = 0;  // layout 2: 3 = a raw area instead of a second column
    Bytes raw;                     // the raw area for column kind 3
    std::uint32_t end_key = 0xFFFFFFFF;

    Bytes build() const {
        Bytes b;
        put_u16(b, 0x0402);
        put_u16(b, 0xCCCC);  // check, not read
        put_u8(b, 16);
        put_u8(b, layout);
        put_u8(b, static_cast<std::uint8_t>(delta_code | (code_a << 2)));
        put_u8(b, code_second);
        put_u16(b, 0);  // H, set below
        put_u16(b, static_cast<std::uint16_t>(keys.size()));
        put_u32(b, keys.empty() ? 0 : keys[0]);
        put_u32(b, end_key);
        std::vector<std::uint32_t> deltas;
        for (std::size_t i = 1; i < keys.size(); ++i) deltas.push_back(keys[i] - keys[i - 1] - 1);
        put_bytes(b, integer_list(delta_code, deltas));
        set_u16(b, 8, static_cast<std::uint16_t>(b.size()));
        const Bytes first = integer_list(code_a, values);
        if (layout == 2) {
            put_u8(b, 0x04);
            put_u8(b, column_kind);
            put_u16(b, static_cast<std::uint16_t>(4 + first.size()));
            put_bytes(b, first);
            if (column_kind == 3) {
                put_bytes(b, raw);
            } else {
                put_bytes(b, integer_list(code_second, second.value_or(std::vector<std::uint32_t>{})));
            }
        } else {
            put_bytes(b, first);
        }
        return b;
    }
};

// A 04 03 record naming (first record, count) per group.
inline Bytes group_record(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& groups,
                          std::uint8_t byte_5 = 0) {
    Bytes b;
    put_u16(b, 0x0403);
    put_u16(b, 0xCCCC);
    put_u8(b, 0x04);
    put_u8(b, byte_5);
    put_u16(b, static_cast<std::uint16_t>(groups.size() - 1));
    for (auto [first, count] : groups) {
        put_u16(b, first);
        put_u16(b, count);
    }
    return b;
}

// A whole vAzir database: record 0, then record 1 (8 bytes, an empty bookmark
// record, named as both closing and bookmark record by default), then the
// records the test adds.
struct VazirDb {
    std::string name = "test";
    Record0 record0;
    std::vector<Bytes> records = {Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}};

    // Appends a record and returns its number.
    std::uint16_t add(Bytes record) {
        records.push_back(std::move(record));
        return static_cast<std::uint16_t>(records.size());
    }
    // The number the next added record gets.
    std::uint16_t next() const { return static_cast<std::uint16_t>(records.size() + 1); }

    // Appends `run` and names it in record 0 as section `section` (0..17).
    std::uint16_t add_section(std::size_t section, std::vector<Bytes> run) {
        const std::uint16_t first = next();
        record0.section(section, run.empty() ? 0 : first, static_cast<std::uint16_t>(run.size()));
        for (Bytes& r : run) records.push_back(std::move(r));
        return first;
    }

    // Hands a writer the document's record list as it stands (its length is
    // the number its next record gets), keeps what it appends, and returns
    // the number of the first of those.
    template <class Write>
    std::uint16_t add_written(Write&& write) {
        const std::uint16_t first = next();
        std::vector<Bytes> list(first);  // stand-ins for record 0 and the records before
        write(list);
        for (std::size_t i = first; i < list.size(); ++i) records.push_back(std::move(list[i]));
        return first;
    }

    // Names record `number` as the first (record 0 bytes 132..133) or the
    // second (134..135) 04 03 record.
    void set_group_record(bool second, std::uint16_t number) {
        (second ? record0.second_group : record0.first_group) = number;
    }

    Bytes build() const {
        PalmDb db;
        db.name = name;
        db.add(record0.build());
        for (const Bytes& r : records) db.add(r);
        return db.build();
    }
};

}  // namespace testsupport
