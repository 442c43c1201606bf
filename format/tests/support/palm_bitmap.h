// Crafts Palm bitmaps, 04 04 tile records, 04 05 image-table records and the
// 04 06 directory that lists them, byte by byte, for reader tests and benchmarks.
// Each compression has its own small encoder here, independent of the reader.
// Header-only; builds on palmdb.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "palmdb.h"

namespace testsupport {

enum class PalmCompression { None, Scanline, Rle, PackBits };

// Packs pixel values (index, grey value or 5-6-5 word) into rows, most
// significant bits first, with `row_bytes` per row; depth 1, 2, 4, 8 or 16.
inline Bytes pack_pixels(const std::vector<std::uint32_t>& values, std::size_t width, std::size_t height,
                         unsigned depth, std::size_t row_bytes) {
    Bytes rows(row_bytes * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t v = values.at(y * width + x);
            std::uint8_t* row = rows.data() + y * row_bytes;
            if ((x * depth + depth - 1) / 8 >= row_bytes) continue;  // rows made too short on purpose
            if (depth == 16) {
                row[2 * x] = static_cast<std::uint8_t>(v >> 8);
                row[2 * x + 1] = static_cast<std::uint8_t>(v);
            } else if (depth == 8) {
                row[x] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = x * depth;
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
            }
        }
    }
    return rows;
}

// Scanline: per row, groups of up to 8 bytes under a flag byte; a set bit carries
// a byte that differs from the one above (from 0 in the first row).
inline Bytes scanline_encode(const Bytes& rows, std::size_t row_bytes) {
    Bytes out;
    for (std::size_t y = 0; row_bytes != 0 && y < rows.size() / row_bytes; ++y) {
        for (std::size_t x = 0; x < row_bytes; x += 8) {
            std::uint8_t flags = 0;
            Bytes data;
            for (std::size_t j = 0; j < 8 && x + j < row_bytes; ++j) {
                const std::uint8_t v = rows[y * row_bytes + x + j];
                const std::uint8_t above = y == 0 ? 0 : rows[(y - 1) * row_bytes + x + j];
                if (v != above) {
                    flags |= static_cast<std::uint8_t>(0x80 >> j);
                    data.push_back(v);
                }
            }
            out.push_back(flags);
            put_bytes(out, data);
        }
    }
    return out;
}

// RLE: (count, value) pairs of at most 255.
inline Bytes rle_encode(const Bytes& rows) {
    Bytes out;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t n = 1;
        while (i + n < rows.size() && n < 255 && rows[i + n] == rows[i]) ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(rows[i]);
        i += n;
    }
    return out;
}

// PackBits over units: repeats of 2..128 equal units, literals of 1..128 units.
// `noop` puts a skipped 0x80 control byte before every run.
inline Bytes packbits_encode(const Bytes& rows, std::size_t unit, bool noop = false) {
    Bytes out;
    const std::size_t units = rows.size() / unit;
    auto same = [&](std::size_t a, std::size_t b) {
        return std::equal(rows.begin() + a * unit, rows.begin() + (a + 1) * unit, rows.begin() + b * unit);
    };
    for (std::size_t i = 0; i < units;) {
        if (noop) out.push_back(0x80);
        std::size_t n = 1;
        while (i + n < units && n < 128 && same(i, i + n)) ++n;
        if (n >= 2) {
            out.push_back(static_cast<std::uint8_t>(257 - n));
            out.insert(out.end(), rows.begin() + i * unit, rows.begin() + (i + 1) * unit);
            i += n;
            continue;
        }
        std::size_t lit = 1;
        while (i + lit < units && lit < 128 && !(i + lit + 1 < units && same(i + lit, i + lit + 1))) ++lit;
        out.push_back(static_cast<std::uint8_t>(lit - 1));
        out.insert(out.end(), rows.begin() + i * unit, rows.begin() + (i + lit) * unit);
        i += lit;
    }
    return out;
}

// One Palm bitmap: header, 16-bit direct-colour info, then its rows.
struct PalmBitmap {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 8;
    std::vector<std::uint32_t> values;  // width × height pixel values, row by row
    PalmCompression compression = PalmCompression::None;
    std::optional<std::uint8_t> transparent_index;  // sets the has-transparency flag
    std::optional<std::array<std::uint8_t, 3>> transparent_rgb;  // 16-bit: sets the flag
    std::uint8_t version = 2;
    std::uint16_t next_depth = 0;          // in 4-byte units
    std::uint16_t extra_flags = 0;
    std::optional<std::uint16_t> flags_override;
    std::optional<std::uint16_t> row_bytes_override;
    std::optional<std::uint8_t> compression_type_override;
    std::array<std::uint8_t, 3> bits = {5, 6, 5};  // 16-bit component widths
    bool packbits_noop = false;

    std::size_t row_bytes() const {
        return row_bytes_override ? *row_bytes_override : 2 * ((std::size_t(width) * depth + 15) / 16);
    }

    // The bytes after the header (and the size word when compressed).
    Bytes data() const {
        const Bytes rows = pack_pixels(values, width, height, depth, row_bytes());
        switch (compression) {
            case PalmCompression::None: return rows;
            case PalmCompression::Scanline: return scanline_encode(rows, row_bytes());
            case PalmCompression::Rle: return rle_encode(rows);
            case PalmCompression::PackBits: return packbits_encode(rows, depth == 16 ? 2 : 1, packbits_noop);
        }
        return rows;
    }

    Bytes build() const {
        if (values.size() != std::size_t(width) * height) throw std::invalid_argument("one value per pixel");
        std::uint16_t flags = extra_flags;
        if (compression != PalmCompression::None) flags |= 0x8000;
        if (transparent_index || transparent_rgb) flags |= 0x2000;
        if (depth == 16) flags |= 0x0400;
        if (flags_override) flags = *flags_override;
        Bytes b;
        put_u16(b, width);
        put_u16(b, height);
        put_u16(b, static_cast<std::uint16_t>(row_bytes()));
        put_u16(b, flags);
        put_u8(b, depth);
        put_u8(b, version);
        put_u16(b, next_depth);
        put_u8(b, transparent_index.value_or(0));
        std::uint8_t type = 0;
        if (compression == PalmCompression::Rle) type = 1;
        if (compression == PalmCompression::PackBits) type = 2;
        put_u8(b, compression_type_override.value_or(type));
        put_u16(b, 0);
        if (depth == 16) {
            put_u8(b, bits[0]);
            put_u8(b, bits[1]);
            put_u8(b, bits[2]);
            put_u8(b, 0);
            const auto rgb = transparent_rgb.value_or(std::array<std::uint8_t, 3>{0, 0, 0});
            put_u8(b, 0);
            put_u8(b, rgb[0]);
            put_u8(b, rgb[1]);
            put_u8(b, rgb[2]);
        }
        const Bytes d = data();
        if (compression != PalmCompression::None) put_u16(b, static_cast<std::uint16_t>(std::min<std::size_t>(d.size() + 2, 0xFFFF)));
        put_bytes(b, d);
        return b;
    }
};

// A 04 04 tile record around a bitmap family (bitmaps laid out by the caller).
inline Bytes tile_record(const Bytes& family) {
    Bytes b;
    put_u16(b, 0x0404);
    put_u16(b, 0xCCCC);  // check, not read
    put_bytes(b, family);
    return b;
}

// Chains bitmaps into one family: each header's next-depth offset points at the
// next one, every bitmap padded to a multiple of 4.
inline Bytes bitmap_family(std::vector<PalmBitmap> bitmaps) {
    std::vector<Bytes> built;
    for (const PalmBitmap& bm : bitmaps) {
        Bytes b = bm.build();
        while (b.size() % 4 != 0) b.push_back(0);
        built.push_back(std::move(b));
    }
    Bytes out;
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (i + 1 < built.size()) set_u16(built[i], 10, static_cast<std::uint16_t>(built[i].size() / 4));
        put_bytes(out, built[i]);
    }
    return out;
}

// One image-table entry as written: column 0 holds the high bytes and tile logs,
// column 1 the carried byte; each is written only when needed or forced.
struct ImageEntryFields {
    std::uint16_t width = 0, height = 0;
    std::uint16_t first_tile_record = 0;
    std::uint16_t carried_value = 0;
    std::uint8_t tile_width_log = 0, tile_height_log = 0;
    bool tiled = false;
    std::uint8_t source = 0;
    std::uint8_t carried_byte = 0;
    bool force_column0 = false;

    bool column0() const {
        return force_column0 || width > 255 || height > 255 || tile_width_log != 0 || tile_height_log != 0;
    }
    bool column1() const { return carried_byte != 0; }
};

// A 04 05 image-table record for ids first .. first + entries − 1.
struct ImageTableRecord {
    std::uint16_t first_id = 0;
    std::vector<ImageEntryFields> entries;
    std::optional<std::uint16_t> last_id_override;
    std::optional<std::uint16_t> column1_offset_override;
    std::uint8_t type = 0;

    Bytes build() const {
        Bytes main, col0, col1;
        for (const ImageEntryFields& e : entries) {
            std::uint8_t flags = e.tiled ? 1 : 0;
            if (e.column0()) flags |= 0x10;
            if (e.column1()) flags |= 0x20;
            put_u8(main, flags);
            put_u8(main, e.source);
            put_u8(main, static_cast<std::uint8_t>(e.width));
            put_u8(main, static_cast<std::uint8_t>(e.height));
            put_u16(main, e.first_tile_record);
            put_u16(main, e.carried_value);
            if (e.column0()) {
                put_u8(col0, static_cast<std::uint8_t>(e.width >> 8));
                put_u8(col0, static_cast<std::uint8_t>(e.height >> 8));
                put_u8(col0, e.tile_width_log);
                put_u8(col0, e.tile_height_log);
            }
            if (e.column1()) {
                put_u8(col1, e.carried_byte);
                put_bytes(col1, Bytes{0xEE, 0xEE, 0xEE});  // not read
            }
        }
        Bytes b;
        put_u16(b, 0x0405);
        put_u16(b, 0xCCCC);
        put_u8(b, 6);
        put_u8(b, type);
        put_u16(b, first_id);
        put_u16(b, last_id_override.value_or(static_cast<std::uint16_t>(first_id + entries.size() - 1)));
        put_u16(b, static_cast<std::uint16_t>(main.size()));
        put_u16(b, column1_offset_override.value_or(static_cast<std::uint16_t>(main.size() + col0.size())));
        put_bytes(b, main);
        put_bytes(b, col0);
        put_bytes(b, col1);
        return b;
    }
};

// One entry of a 04 06 property directory.
struct DirectoryEntryFields {
    std::uint8_t kind = 9;
    std::uint16_t first_record = 0;
    std::uint16_t record_count = 0;
    Bytes widths = {8, 4, 4};
};

inline Bytes directory_record(const std::vector<DirectoryEntryFields>& entries,
                              std::optional<std::uint8_t> count_override = std::nullopt) {
    Bytes b;
    put_u16(b, 0x0406);
    put_u16(b, 0xCCCC);
    put_u8(b, 4);
    put_u8(b, 0);
    put_u8(b, count_override.value_or(static_cast<std::uint8_t>(entries.size())));
    put_u8(b, 8);
    for (const DirectoryEntryFields& e : entries) {
        put_u8(b, e.kind);
        put_u8(b, static_cast<std::uint8_t>(e.widths.size() - 1));
        put_u16(b, 0);
        put_u16(b, e.first_record);
        put_u16(b, e.record_count);
        put_bytes(b, e.widths);
        if (e.widths.size() % 2 == 1) put_u8(b, 0);
    }
    return b;
}

}  // namespace testsupport
