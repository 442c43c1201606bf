// Small image files made byte by byte for the readers' tests: BMP headers and
// pixel data, GIF blocks with a literal-only LZW stream, PNG chunks, and JPEG
// files from a tiny baseline encoder whose blocks are given as coefficients.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace image_fixtures {

using Bytes = std::vector<std::uint8_t>;
using Colour = std::array<std::uint8_t, 3>;  // red, green, blue

// Named colours for tests, in the same red, green, blue order as Colour.
inline constexpr Colour K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

// Writes the low n bytes of v, least significant first, growing b with zeros when the field ends
// past its size. For example, v = 0x1234 with n = 2 writes 34 12.
inline void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Appends the low n bytes of v, most significant first. For example, 40 with n = 2 gives 00 28.
inline void append_be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void append(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    append(a, b);
    return a;
}

// ---- BMP -------------------------------------------------------------------------

struct Bmp {
    // `b` is the bit depth and `c` the compression field; a colour count of 0 is written as given.
    Bmp(std::uint32_t w, std::uint32_t h, std::uint32_t b, std::uint32_t c = 0, std::uint32_t used = 0)
        : width(w), height(h), bits(b), compression(c), colours_used(used) {}

    std::uint32_t width, height, bits, compression, colours_used;
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
    Bytes pixels;                                      // as stored, after the palette unless offset says otherwise
    std::int64_t offset = -1;                          // the pixel data offset field; -1: right after the palette

    // A 14-byte file header followed by a 40-byte info header. The default pixel offset is 54 plus
    // 4 per palette entry, so 256 entries give 1078.
    Bytes build() const {
        Bytes b(54, 0);
        b[0] = 'B';
        b[1] = 'M';
        const std::uint32_t start = static_cast<std::uint32_t>(54 + 4 * palette.size());
        put_le(b, 10, offset >= 0 ? static_cast<std::uint32_t>(offset) : start, 4);
        put_le(b, 14, 40, 4);
        put_le(b, 18, width, 4);
        put_le(b, 22, height, 4);
        put_le(b, 26, 1, 2);
        put_le(b, 28, bits, 2);
        put_le(b, 30, compression, 4);
        put_le(b, 46, colours_used, 4);
        // Palette entries are stored blue, green, red and a zero byte.
        for (const auto& c : palette) append(b, {c[2], c[1], c[0], 0});
        append(b, pixels);
        // The file size is written last, so it counts the palette and the pixels.
        put_le(b, 2, static_cast<std::uint32_t>(b.size()), 4);
        return b;
    }
};

// ---- GIF -------------------------------------------------------------------------

// An LZW stream of literal codes only: a clear code whenever the next one would
// widen the codes, so every code is min_size + 1 bits.
inline Bytes lzw_literals(const std::vector<std::uint8_t>& indices, std::uint32_t min_size, bool end_code = true) {
    // With min_size 2: the clear code is 4, the end code 5, the first free code 6, and codes are 3
    // bits until the table would reach 8.
    const std::uint32_t clear = 1u << min_size, width = min_size + 1, limit = 1u << width;
    std::vector<std::uint32_t> codes{clear};
    std::uint32_t next = clear + 2;
    bool first = true;
    for (const std::uint8_t i : indices) {
        // Every literal after the first following a clear makes the decoder add an entry. With
        // min_size 2, next goes 6 to 7 after the second literal. A third literal would add entry 7
        // and widen the codes, so a clear goes first: clear, a, b, clear, c, d and so on.
        if (!first && next + 1 >= limit) {
            codes.push_back(clear);
            next = clear + 2;
            first = true;
        }
        codes.push_back(i);
        if (!first) ++next;
        first = false;
    }
    if (end_code) codes.push_back(clear + 1);
    Bytes packed;
    std::uint32_t acc = 0, bits = 0;
    // Codes are packed least significant bit first, each `width` bits.
    for (const std::uint32_t c : codes) {
        acc |= c << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last partial byte keeps its leftover bits low, with the high bits zero.
    if (bits > 0) packed.push_back(static_cast<std::uint8_t>(acc));
    return packed;
}

// Data sub-blocks of at most 255 bytes and the terminating size byte 0.
inline Bytes sub_blocks(const Bytes& data, bool terminate = true) {
    // For example, 600 bytes become blocks of 255, 255 and 90, then the 0 terminator.
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + at, data.begin() + at + n);
    }
    if (terminate) out.push_back(0);
    return out;
}

// The smallest n with 2^(n+1) >= entries, which is the GIF size field. For example, 2 entries give
// 0, 16 give 3 and 256 give 7.
inline std::uint8_t table_bits(std::size_t entries) {
    std::uint8_t n = 0;
    while ((2u << n) < entries) ++n;
    return n;
}

struct Gif {
    std::uint32_t width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> global, local;  // sizes powers of two, 2 to 256
    bool interlaced = false;
    Bytes extensions;  // whole extension blocks before the image
    std::vector<std::uint8_t> indices;
    std::uint32_t min_size = 8;
    // When false, the end-of-information code is left out of the stream.
    bool end_code = true;

    // A graphic control extension; bit 0 of its flags marks `index` as transparent.
    static Bytes transparency(std::uint8_t index, bool flag = true) {
        return {0x21, 0xF9, 4, static_cast<std::uint8_t>(flag ? 1 : 0), 0, 0, index, 0};
    }

    Bytes header() const {
        Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
        put_le(b, 6, width, 2);
        put_le(b, 8, height, 2);
        // The 0x80 bit says a global table follows, and the low bits give its size. With no table
        // the byte is 0, so no table bytes follow.
        b.push_back(global.empty() ? 0 : static_cast<std::uint8_t>(0x80 | table_bits(global.size())));
        append(b, {0, 0});
        for (const auto& c : global) append(b, {c[0], c[1], c[2]});
        append(b, extensions);
        b.push_back(0x2C);
        // The image's left and top positions, both 0; the image takes the full screen size.
        append(b, {0, 0, 0, 0});
        const std::size_t at = b.size();
        put_le(b, at, width, 2);
        put_le(b, at + 2, height, 2);
        // 0x40 marks the image as interlaced. 0x80 and the size bits announce a local table.
        std::uint8_t flags = interlaced ? 0x40 : 0;
        if (!local.empty()) flags |= static_cast<std::uint8_t>(0x80 | table_bits(local.size()));
        b.push_back(flags);
        for (const auto& c : local) append(b, {c[0], c[1], c[2]});
        return b;
    }

    // After the header come the LZW minimum code size, the literal stream in sub-blocks, and the
    // 0x3B trailer.
    Bytes build() const {
        Bytes b = header();
        b.push_back(static_cast<std::uint8_t>(min_size));
        append(b, sub_blocks(lzw_literals(indices, min_size, end_code)));
        b.push_back(0x3B);
        return b;
    }
};

// ---- PNG -------------------------------------------------------------------------

inline void put_be(Bytes& b, std::size_t at, std::uint32_t v) {
    // Writes v as four bytes, most significant first. Unlike put_le it does not grow b, so at + 4
    // must be within b.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Length, type, data, then a zlib crc32 over type and data. A false good_crc writes the complement
// of the CRC, which never matches.
inline Bytes png_chunk(const std::string& type, const Bytes& data, bool good_crc = true) {
    Bytes c(12 + data.size());
    put_be(c, 0, static_cast<std::uint32_t>(data.size()));
    std::memcpy(&c[4], type.data(), 4);
    if (!data.empty()) std::memcpy(&c[8], data.data(), data.size());
    const auto crc = static_cast<std::uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(4 + data.size())));
    put_be(c, 8 + data.size(), good_crc ? crc : ~crc);
    return c;
}

// compress2 lowers `size` to the bytes it wrote, and out is cut to that length.
inline Bytes zlib_compress(const Bytes& raw, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

inline Bytes png_signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
                  std::uint8_t interlace = 0) {
    Bytes d;
    append_be(d, width, 4);
    append_be(d, height, 4);
    // Depth, colour type, compression 0, filter method 0 and the interlace flag, making a 13-byte
    // IHDR.
    append(d, {depth, colour_type, 0, 0, interlace});
    return d;
}

// A whole file: the header, `before` (chunks), the raw filtered rows (filter byte 0 each) compressed
// into one IDAT, and IEND.
inline Bytes png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
                 const std::vector<Bytes>& rows, const Bytes& before = {}, std::uint8_t interlace = 0) {
    // Each row gets filter byte 0 in front, so its bytes are stored unfiltered. An empty `rows`
    // gives an IDAT holding an empty stream.
    Bytes raw;
    for (const Bytes& r : rows) {
        raw.push_back(0);
        append(raw, r);
    }
    Bytes f = png_signature();
    append(f, png_chunk("IHDR", ihdr(width, height, depth, colour_type, interlace)));
    append(f, before);
    append(f, png_chunk("IDAT", zlib_compress(raw)));
    append(f, png_chunk("IEND", {}));
    return f;
}

// ---- JPEG ------------------------------------------------------------------------
//
// Baseline files with one quantisation table of all ones and one DC and one AC
// table; each block is given as natural-order coefficients.

struct JpegComponent {
    // Component id with horizontal and vertical sampling factors.
    std::uint8_t id, h, v;
};

struct Jpeg {
    std::uint32_t width = 8, height = 8;
    std::vector<JpegComponent> components = {{1, 1, 1}};
    // 0xC0 is a baseline frame. The same headers are written with any other marker.
    std::uint8_t frame_marker = 0xC0;
    // When nonzero, a DRI segment is written and restarts fall every this many MCUs.
    std::uint16_t restart_interval = 0;
    bool drop_restart_markers = false;
    // The coefficients of component k's block (bx, by) in its own block grid.
    std::function<std::array<std::int16_t, 64>(std::uint32_t k, std::uint32_t bx, std::uint32_t by)> block =
        [](std::uint32_t, std::uint32_t, std::uint32_t) { return std::array<std::int16_t, 64>{}; };

    // Maps scan position z to the natural row-major index. For example, z = 2 gives 8, row 1,
    // column 0.
    static constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

    // Huffman tables: DC symbols 0..11 and AC symbols 0x00, 0xF0 and every run/size pair of sizes
    // 1..10: every code 8 bits long, its value the symbol's position in the list.
    static Bytes dc_symbols() {
        Bytes s;
        for (std::uint8_t i = 0; i < 12; ++i) s.push_back(i);
        return s;
    }
    // 2 + 16 × 10 = 162 symbols, all within one length-8 table.
    static Bytes ac_symbols() {
        Bytes s = {0x00, 0xF0};
        for (std::uint8_t r = 0; r < 16; ++r) {
            for (std::uint8_t size = 1; size <= 10; ++size) s.push_back(static_cast<std::uint8_t>(r << 4 | size));
        }
        return s;
    }
    // A class/id byte, then 16 counts with every symbol at length 8. Canonical codes of a single
    // length count up from 0, so a symbol's code is its position. 0x00 is DC table 0 and 0x10 is
    // AC table 0.
    static Bytes table_segment(std::uint8_t kind, const Bytes& symbols) {
        Bytes d = {kind};
        for (int len = 1; len <= 16; ++len) d.push_back(len == 8 ? static_cast<std::uint8_t>(symbols.size()) : 0);
        append(d, symbols);
        return d;
    }

    // The length field counts its own two bytes as well as the data.
    static void segment(Bytes& f, std::uint8_t marker, const Bytes& data) {
        append(f, {0xFF, marker});
        append_be(f, static_cast<std::uint32_t>(data.size() + 2), 2);
        append(f, data);
    }

    // The file up to and including the scan header.
    Bytes headers() const {
        Bytes f = {0xFF, 0xD8};
        segment(f, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
        // Precision 0 and table 0, followed by 64 entries of 1, so coefficients pass unscaled.
        Bytes q = {0};
        q.resize(65, 1);
        segment(f, 0xDB, q);
        // Precision 8, then height before width. Each component names quantisation table 0.
        Bytes sof = {8};
        append_be(sof, height, 2);
        append_be(sof, width, 2);
        sof.push_back(static_cast<std::uint8_t>(components.size()));
        for (const auto& c : components) append(sof, {c.id, static_cast<std::uint8_t>(c.h << 4 | c.v), 0});
        segment(f, frame_marker, sof);
        segment(f, 0xC4, table_segment(0x00, dc_symbols()));
        segment(f, 0xC4, table_segment(0x10, ac_symbols()));
        if (restart_interval) {
            Bytes dri;
            append_be(dri, restart_interval, 2);
            segment(f, 0xDD, dri);
        }
        Bytes sos = {static_cast<std::uint8_t>(components.size())};
        // Every component uses DC table 0 and AC table 0. Ss 0, Se 63 and Ah/Al 0 make one full
        // scan.
        for (const auto& c : components) append(sos, {c.id, 0x00});
        append(sos, {0, 63, 0});
        segment(f, 0xDA, sos);
        return f;
    }

    Bytes build() const {
        Bytes f = headers();
        append(f, entropy());
        append(f, {0xFF, 0xD9});
        return f;
    }

    Bytes entropy() const {
        std::uint32_t hmax = 1, vmax = 1;
        for (const auto& c : components) {
            hmax = std::max<std::uint32_t>(hmax, c.h);
            vmax = std::max<std::uint32_t>(vmax, c.v);
        }
        const bool single = components.size() == 1;
        // A single component is not interleaved and uses 8×8 MCUs. Otherwise the largest factors
        // set the MCU. For example, 48×40 with luma 2×2 gives 16×16 MCUs, 3 columns and 3 rows.
        const std::uint32_t mcu_w = single ? 8 : 8 * hmax, mcu_h = single ? 8 : 8 * vmax;
        const std::uint32_t columns = (width + mcu_w - 1) / mcu_w, rows = (height + mcu_h - 1) / mcu_h;
        const Bytes dcs = dc_symbols(), acs = ac_symbols();
        Bytes out;
        std::uint64_t acc = 0;
        std::uint32_t bits = 0;
        // Writes the low n bits of v, most significant first. Each completed 0xFF byte gets a
        // stuffed 0 after it.
        auto put = [&](std::uint32_t v, std::uint32_t n) {
            for (std::uint32_t i = n; i-- > 0;) {
                acc = acc << 1 | ((v >> i) & 1);
                if (++bits == 8) {
                    out.push_back(static_cast<std::uint8_t>(acc));
                    if (acc == 0xFF) out.push_back(0);
                    acc = 0;
                    bits = 0;
                }
            }
        };
        // Pads with 1 bits up to the next byte boundary.
        auto flush = [&] {
            while (bits != 0) put(1, 1);
        };
        // size is the bit count of |v|, and negatives are stored as v + 2^size − 1. For example, 5
        // gives size 3 and bits 101, −3 gives size 2 and bits 00, and 0 gives size 0.
        auto magnitude = [](std::int32_t v, std::uint32_t& size) {
            const std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
            size = 0;
            while ((a >> size) != 0) ++size;
            return v < 0 ? static_cast<std::uint32_t>(v + (1 << size) - 1) : static_cast<std::uint32_t>(v);
        };
        // A symbol's 8-bit code is its position in the list, matching table_segment.
        auto code_of = [](const Bytes& symbols, std::uint8_t s) {
            for (std::uint32_t i = 0; i < symbols.size(); ++i) {
                if (symbols[i] == s) return i;
            }
            return 0u;
        };
        std::vector<std::int32_t> predictor(components.size(), 0);
        std::uint32_t mcu = 0, restart = 0;
        for (std::uint32_t j = 0; j < rows; ++j) {
            for (std::uint32_t i = 0; i < columns; ++i, ++mcu) {
                // Before every restart_interval-th MCU except the first: pad the bits, write RST0
                // to RST7 in turn, and reset the DC predictors. Dropping markers still pads and
                // resets.
                if (restart_interval && mcu > 0 && mcu % restart_interval == 0) {
                    flush();
                    if (!drop_restart_markers) append(out, {0xFF, static_cast<std::uint8_t>(0xD0 + restart++ % 8)});
                    std::fill(predictor.begin(), predictor.end(), 0);
                }
                for (std::uint32_t k = 0; k < components.size(); ++k) {
                    // An interleaved MCU holds h × v blocks of each component. Block coordinates
                    // count in that component's own grid, as i × bh + bx.
                    const std::uint32_t bh = single ? 1 : components[k].h, bv = single ? 1 : components[k].v;
                    for (std::uint32_t by = 0; by < bv; ++by) {
                        for (std::uint32_t bx = 0; bx < bh; ++bx) {
                            const auto c = block(k, i * bh + bx, j * bv + by);
                            std::uint32_t size;
                            // DC is coded as the difference from the component's previous block: a
                            // size symbol, then the magnitude bits.
                            const std::uint32_t bitsv = magnitude(c[0] - predictor[k], size);
                            predictor[k] = c[0];
                            put(code_of(dcs, static_cast<std::uint8_t>(size)), 8);
                            put(bitsv, size);
                            std::uint32_t run = 0;
                            for (std::uint32_t z = 1; z < 64; ++z) {
                                const std::int16_t v = c[kZigzag[z]];
                                if (v == 0) {
                                    ++run;
                                    continue;
                                }
                                // Each ZRL symbol 0xF0 stands for 16 zeros, so a run of 20 zeros
                                // before a value gives one ZRL and then run 4.
                                while (run > 15) {
                                    put(code_of(acs, 0xF0), 8);
                                    run -= 16;
                                }
                                const std::uint32_t b = magnitude(v, size);
                                put(code_of(acs, static_cast<std::uint8_t>(run << 4 | size)), 8);
                                put(b, size);
                                run = 0;
                            }
                            // Zeros to the end of the block are closed with the end-of-block
                            // symbol 0x00.
                            if (run > 0) put(code_of(acs, 0x00), 8);
                        }
                    }
                }
            }
        }
        // Pads the last byte before the caller appends EOI.
        flush();
        return out;
    }
};

}  // namespace image_fixtures
