/*
 * Decodes Palm bitmaps into RGBA pixels, four bytes each. read_bitmap checks a version-2 header.
 * It then either points at the rows in the record when they are uncompressed, or unpacks them
 * through a Sink with the scanline, RLE or PackBits scheme into the bitmap's own buffer.
 * write_pixels maps the packed rows through the system palette for depth 8, the 5-6-5 tables for
 * depth 16, or inverted grey levels for depths 1, 2 and 4. read_tile walks a chain of headers in
 * one record and keeps the deepest one that reads, and decode_bitmap and decode_tile pair each
 * reader with write_pixels.
 */
#include "read/palm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qr::read::palm {
namespace {

// Fills 256 entries: 215 cube colours (six levels per channel, the all-zero corner skipped), ten
// greys, five fixed colours, then black from index 230 to 255. Index 0 is (255, 255, 255) and
// index 1 is (255, 204, 255), since green advances first.
constexpr std::array<Rgb, 256> make_palette() {
    std::array<Rgb, 256> p{};
    constexpr std::uint8_t levels[6] = {255, 204, 153, 102, 51, 0};
    std::size_t i = 0;
    // Two halves of the cube: blue 255..153, then blue 102..0; green varies fastest.
    for (int half = 0; half < 2; ++half) {
        for (int r = 0; r < 6; ++r) {
            for (int b = 3 * half; b < 3 * half + 3; ++b) {
                for (int g = 0; g < 6; ++g) {
                    if (r == 5 && b == 5 && g == 5) continue;  // black lives at the end
                    p[i++] = Rgb{levels[r], levels[g], levels[b]};
                }
            }
        }
    }
    constexpr std::uint8_t greys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
    for (std::uint8_t v : greys) p[i++] = Rgb{v, v, v};
    p[i++] = Rgb{192, 192, 192};
    p[i++] = Rgb{128, 0, 0};
    p[i++] = Rgb{128, 0, 128};
    p[i++] = Rgb{0, 128, 0};
    p[i++] = Rgb{0, 128, 128};
    while (i < 256) p[i++] = Rgb{0, 0, 0};
    return p;
}

constexpr std::uint16_t kCompressed = 0x8000;
constexpr std::uint16_t kColourTable = 0x4000;
constexpr std::uint16_t kTransparent = 0x2000;
constexpr std::uint16_t kIndirect = 0x1000;
constexpr std::uint16_t kDirectColour = 0x0400;

// Families chain one bitmap per depth; a longer chain is crafted, and each link
// could otherwise cost a full unpack before it fails.
constexpr std::size_t kMaxCandidates = 16;

FormatError rows_truncated() { return FormatError::truncated("Palm bitmap rows"); }

// 5-6-5 words widened by repeating their low bits (0x3800 gives red 63), as RGBA
// in memory order: the high byte gives red and green's top bits, the low byte
// green's low bits and blue, so two 256-entry tables OR together.
struct Direct565 {
    std::array<std::uint32_t, 256> high, low;
};

// Goes through a byte array so the channels sit in r, g, b, a memory order whatever the host's
// byte order.
std::uint32_t pack_rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    const std::uint8_t bytes[4] = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Built once, on the first call. With the high byte rrrrrggg and the low byte gggbbbbb, 0xFFFF
// gives red 255 and green 224 from the high table, and green 31, blue 255 and alpha 255 from the
// low one, so the OR is opaque white. Alpha comes only from the low table.
const Direct565& direct565() {
    static const Direct565 t = [] {
        Direct565 d{};
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t r = byte >> 3, g_high = byte & 7;
            d.high[byte] = pack_rgba((r << 3) | (r & 7), g_high << 5, 0, 0);
            const std::uint32_t g_low = byte >> 5, b = byte & 31;
            d.low[byte] = pack_rgba(0, (g_low << 2) | (g_low & 3), (b << 3) | (b & 7), 255);
        }
        return d;
    }();
    return t;
}

void write_row_indexed(const std::uint8_t* row, std::size_t w, const std::array<std::uint32_t, 256>& lut,
                       std::uint8_t* out) {
    for (std::size_t x = 0; x < w; ++x, out += 4) std::memcpy(out, &lut[row[x]], 4);
}

}  // namespace

// dst must hold height rows stride bytes apart, each with room for width pixels; source rows are
// row_bytes apart, so any padding past the pixels is skipped.
void write_pixels(const Bitmap& bitmap, std::uint8_t* dst, std::size_t stride) {
    const BitmapHeader& h = bitmap.header;
    const std::uint8_t* rows = bitmap.packed_rows().data();
    const bool has_transparency = (h.flags & kTransparent) != 0;
    const std::size_t w = h.width;
    if (w == 0 || h.height == 0) return;
    if (h.depth == 8) {
        std::array<std::uint32_t, 256> lut;
        for (std::size_t i = 0; i < 256; ++i) {
            const Rgb c = PALM_SYSTEM_PALETTE[i];
            lut[i] = pack_rgba(c.r, c.g, c.b, has_transparency && i == h.transparent_index ? 0 : 255);
        }
        for (std::uint32_t y = 0; y < h.height; ++y) {
            write_row_indexed(rows + std::size_t(y) * h.row_bytes, w, lut, dst + y * stride);
        }
    } else if (h.depth == 16) {
        const Direct565& t = direct565();
        // Keeps the colour bytes and zeroes the alpha byte, in memory order.
        const std::uint32_t clear_alpha = ~pack_rgba(0, 0, 0, 255);
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * h.row_bytes;
            std::uint8_t* out = dst + y * stride;
            if (!has_transparency) {
                for (std::size_t x = 0; x < w; ++x, out += 4) {
                    const std::uint32_t px = t.high[row[2 * x]] | t.low[row[2 * x + 1]];
                    std::memcpy(out, &px, 4);
                }
                continue;
            }
            for (std::size_t x = 0; x < w; ++x, out += 4) {
                std::uint32_t px = t.high[row[2 * x]] | t.low[row[2 * x + 1]];
                // The word is read with its first byte high, the same order the tables use.
                if (((std::uint32_t(row[2 * x]) << 8) | row[2 * x + 1]) == h.transparent_565) px &= clear_alpha;
                std::memcpy(out, &px, 4);
            }
        }
    } else {
        // Whole bytes at a time: each byte expands to 8 / depth pixels.
        const unsigned depth = h.depth;
        const unsigned mask = (1u << depth) - 1;
        const unsigned per_byte = 8 / depth;
        std::array<std::uint32_t, 16> grey;
        for (unsigned v = 0; v <= mask; ++v) {
            // Levels run from white down to black: with depth 2, 255 / 3 is 85, so values 0 to 3
            // give 255, 170, 85 and 0; with depth 1, value 1 is black.
            const std::uint32_t g = (mask - v) * (255 / mask);
            grey[v] = pack_rgba(g, g, g, has_transparency && v == h.transparent_index ? 0 : 255);
        }
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * h.row_bytes;
            std::uint8_t* out = dst + y * stride;
            for (std::size_t x = 0; x < w; ++x, out += 4) {
                // Pixels come from a byte's high bits first: with depth 2, x = 0 shifts by 6 and x
                // = 3 by 0.
                const unsigned shift = 8 - depth * (unsigned(x % per_byte) + 1);
                std::memcpy(out, &grey[(row[x / per_byte] >> shift) & mask], 4);
            }
        }
    }
}

const std::array<Rgb, 256> PALM_SYSTEM_PALETTE = make_palette();

namespace {

// The unpackers write through a cursor into `out`, grown once by what the input
// can possibly give (no form expands one byte into more than 128), then cut back
// to what was written, on success and failure alike.
class Sink {
public:
    // Output goes after whatever out holds already. The first resize is capped at 128 times the
    // input size, so a small input cannot force a large allocation however large size is.
    Sink(std::vector<std::uint8_t>& out, std::size_t size, std::size_t in_size)
        : out_(out), base_(out.size()), want_(size) {
        out.resize(base_ + static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t(in_size) * 128)));
        at_ = base_;
    }
    // Trims out to what was written, so an early error return leaves no unwritten tail.
    ~Sink() { out_.resize(at_); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    std::size_t room() const { return want_ - (at_ - base_); }
    bool full() const { return room() == 0; }
    // Only with n <= room(): the buffer holds at least that much whenever the input could fill it.
    std::uint8_t* take(std::size_t n) {
        if (at_ + n > out_.size()) out_.resize(at_ + n);
        std::uint8_t* p = out_.data() + at_;
        at_ += n;
        return p;
    }
    // Reads a byte already written, counted from where this Sink began.
    std::uint8_t at(std::size_t i) const { return out_[base_ + i]; }
    std::size_t written() const { return at_ - base_; }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t base_, want_, at_;
};

// Runs in real bitmaps are mostly a few bytes long: a plain loop beats a call.
void fill(std::uint8_t* w, std::uint8_t v, std::size_t n) {
    if (n > 32) {
        std::memset(w, v, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) w[i] = v;
}

void copy_bytes(std::uint8_t* w, const std::uint8_t* from, std::size_t n) {
    if (n > 32) {
        std::memcpy(w, from, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) w[i] = from[i];
}

}  // namespace

// Each row is split into groups of up to eight bytes, each led by a flag byte whose bits, highest
// first, mark literal bytes. An unset bit repeats the byte one row up, or gives 0 on the first
// row. With row_bytes 10 a row takes two flag bytes, and the second uses only its top two bits.
Result<void> unpack_scanline(ByteSpan in, std::size_t row_bytes, std::size_t rows, std::vector<std::uint8_t>& out) {
    const std::uint64_t total = std::uint64_t(row_bytes) * rows;
    // Reachable only where size_t is narrower than 64 bits.
    if (total > SIZE_MAX) return rows_truncated();
    Sink sink(out, static_cast<std::size_t>(total), in.size());
    std::size_t at = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < row_bytes; x += 8) {
            if (at >= in.size()) return rows_truncated();
            const std::uint8_t flags = in[at++];
            const std::size_t group = std::min<std::size_t>(8, row_bytes - x);
            for (std::size_t j = 0; j < group; ++j) {
                std::uint8_t v;
                if (flags & (0x80u >> j)) {
                    if (at >= in.size()) return rows_truncated();
                    v = in[at++];
                } else {
                    v = y == 0 ? 0 : sink.at(sink.written() - row_bytes);
                }
                *sink.take(1) = v;
            }
        }
    }
    return {};
}

// Reads (count, value) pairs until size bytes are out. A count of 0 writes nothing but still
// consumes its pair, and a count past the remaining room is reported as damage rather than
// clipped.
Result<void> unpack_rle(ByteSpan in, std::size_t size, std::vector<std::uint8_t>& out) {
    Sink sink(out, size, in.size());
    std::size_t at = 0;
    while (!sink.full()) {
        if (in.size() - at < 2) return rows_truncated();
        const std::uint8_t count = in[at], value = in[at + 1];
        at += 2;
        if (count > sink.room()) return FormatError::damaged("Palm bitmap RLE run past its rows");
        fill(sink.take(count), value, count);
    }
    return {};
}

// unit is the byte width of one element, 2 for 16-bit pixels, so counts measure elements rather
// than bytes.
Result<void> unpack_packbits(ByteSpan in, std::size_t size, std::size_t unit, std::vector<std::uint8_t>& out) {
    Sink sink(out, size, in.size());
    std::size_t at = 0;
    while (!sink.full()) {
        if (at >= in.size()) return rows_truncated();
        const std::uint8_t c = in[at++];
        // 0x80 is skipped without output.
        if (c == 0x80) continue;
        if (c < 0x80) {
            const std::size_t n = (std::size_t(c) + 1) * unit;
            if (in.size() - at < n) return rows_truncated();
            if (n > sink.room()) return FormatError::damaged("Palm bitmap PackBits run past its rows");
            copy_bytes(sink.take(n), in.data() + at, n);
            at += n;
        } else {
            // Headers 0x81 to 0xFF repeat the next unit 128 down to 2 times; 0xFE with unit 2
            // writes three copies of two bytes, 6 bytes in all.
            const std::size_t repeats = 257 - std::size_t(c);
            if (in.size() - at < unit) return rows_truncated();
            if (repeats * unit > sink.room()) return FormatError::damaged("Palm bitmap PackBits run past its rows");
            std::uint8_t* w = sink.take(repeats * unit);
            if (unit == 1) {
                fill(w, in[at], repeats);
            } else {
                for (std::size_t k = 0; k < repeats; ++k) std::memcpy(w + k * unit, in.data() + at, unit);
            }
            at += unit;
        }
    }
    return {};
}

// offset counts from the record's start; an offset past its end gives an empty span and a
// truncation error.
Result<Bitmap> read_bitmap(ByteSpan record, std::size_t offset) {
    const ByteSpan b = offset <= record.size() ? record.subspan(offset) : ByteSpan{};
    if (b.size() < 16) return FormatError::truncated("Palm bitmap header");
    ByteReader r(b);  // the 16 header bytes are present: no read below fails
    BitmapHeader h{};
    h.width = r.u16(0);
    h.height = r.u16(2);
    h.row_bytes = r.u16(4);
    h.flags = r.u16(6);
    h.depth = r.u8(8);
    const std::uint8_t version = r.u8(9);
    h.transparent_index = r.u8(12);
    h.compression = r.u8(13);
    std::size_t data_offset = 16;

    if (version != 2) return FormatError::unsupported("Palm bitmap version other than 2");
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16) {
        return FormatError::unsupported("Palm bitmap depth other than 1, 2, 4, 8, 16");
    }
    if (h.flags & (kColourTable | kIndirect)) {
        return FormatError::unsupported("Palm bitmap with a colour table or indirect rows");
    }
    if (((h.flags & kDirectColour) != 0) != (h.depth == 16)) {
        return FormatError::unsupported("Palm bitmap direct colour other than 16-bit");
    }
    if (h.depth == 16) {
        if (b.size() < 24) return FormatError::truncated("Palm bitmap direct colour info");
        if (b[16] != 5 || b[17] != 6 || b[18] != 5) {
            return FormatError::unsupported("Palm bitmap 16-bit format other than 5-6-5");
        }
        // Bytes 21 to 23 hold the transparent colour as 8-bit red, green and blue, cut to 5, 6 and
        // 5 bits: FF 00 FF gives 0xF81F.
        h.transparent_565 = static_cast<std::uint16_t>(((b[21] >> 3) << 11) | ((b[22] >> 2) << 5) | (b[23] >> 3));
        data_offset = 24;
    }
    const bool compressed = (h.flags & kCompressed) != 0;
    // The compression byte is checked only when the compressed flag is set; without the flag the
    // rows are raw.
    if (compressed && h.compression > 2) return FormatError::unsupported("Palm bitmap compression other than 0, 1, 2");
    // The rows must hold every pixel: depth 4 and width 13 need at least (52 + 7) / 8 = 7 bytes.
    if (h.row_bytes < (std::uint32_t(h.depth) * h.width + 7) / 8) {
        return FormatError::damaged("Palm bitmap row bytes below its width");
    }
    const std::uint64_t pixel_count = std::uint64_t(h.width) * h.height;
    const std::uint64_t packed = std::uint64_t(h.height) * h.row_bytes;
    // Both products are formed in 64 bits before any allocation, so a header alone cannot request
    // an oversized buffer.
    if (pixel_count > kMaxPixels || packed > kMaxRowBytes) return FormatError::unsupported("Palm bitmap above 64 MiB");

    // Both sizes are now bounded; the packed rows are also bounded by the data present.
    Bitmap bitmap;
    bitmap.header = h;
    if (!compressed) {
        if (b.size() - data_offset < packed) return rows_truncated();
        // Uncompressed rows stay a view into record, which must outlive the Bitmap.
        bitmap.rows = b.subspan(data_offset, static_cast<std::size_t>(packed));
        return bitmap;
    }
    // The size word is skipped; a header ending at the record's end leaves no data at all.
    const std::size_t start = data_offset + 2;
    const std::uint64_t available = b.size() > start ? b.size() - start : 0;
    // Matches the Sink's 128-to-1 bound: 1000 packed bytes with 7 data bytes give 896 < 1000,
    // rejected before any unpacking.
    if (available * 128 < packed) return rows_truncated();
    const ByteSpan data = b.size() > start ? b.subspan(start) : ByteSpan{};
    const auto size = static_cast<std::size_t>(packed);
    Result<void> done;
    switch (h.compression) {
        // Compression 0 is the scanline scheme, 1 is RLE and 2 is PackBits.
        case 0: done = unpack_scanline(data, h.row_bytes, h.height, bitmap.unpacked); break;
        case 1: done = unpack_rle(data, size, bitmap.unpacked); break;
        default: done = unpack_packbits(data, size, h.depth == 16 ? 2 : 1, bitmap.unpacked); break;
    }
    if (!done) return done.error();
    return bitmap;
}

namespace {

// Output rows are width * 4 bytes apart with no padding; a bitmap with no width or height gives no
// pixels.
image::DecodedImage pixels_of(const Bitmap& bitmap) {
    image::DecodedImage img;
    img.width = bitmap.width();
    img.height = bitmap.height();
    if (img.width != 0 && img.height != 0) {
        img.pixels.resize(std::size_t(img.width) * img.height * 4);
        write_pixels(bitmap, img.pixels.data(), std::size_t(img.width) * 4);
    }
    return img;
}

}  // namespace

Result<image::DecodedImage> decode_bitmap(ByteSpan record, std::size_t offset) {
    auto bitmap = read_bitmap(record, offset);
    if (!bitmap) return bitmap.error();
    return pixels_of(*bitmap);
}

Result<image::DecodedImage> decode_tile(ByteSpan record) {
    auto bitmap = read_tile(record);
    if (!bitmap) return bitmap.error();
    return pixels_of(*bitmap);
}

// Headers start at byte 4, and each gives its depth at +8, its version at +9 and the distance to
// the next header, in 4-byte units, at +10. The walk stops at a version other than 1 or 2, a zero
// distance, 16 headers, or a next header with fewer than 16 bytes left. Candidates are tried
// deepest first, with the stable sort keeping chain order among equal depths. The first one
// read_bitmap accepts is returned, and if none is accepted, the first failure in that order is.
Result<Bitmap> read_tile(ByteSpan record) {
    struct Candidate {
        std::size_t offset;
        std::uint8_t depth;
    };
    std::vector<Candidate> candidates;
    // 20 bytes cover the first header's 16 from byte 4, so the reads at +8 to +11 are in range.
    if (record.size() >= 20) {
        std::size_t at = 4;
        while (true) {
            candidates.push_back({at, record[at + 8]});
            const std::uint8_t version = record[at + 9];
            const std::size_t next = std::size_t(*u16_at(record, at + 10)) * 4;
            if ((version != 1 && version != 2) || next == 0 || candidates.size() == kMaxCandidates) break;
            if (record.size() - at < next || record.size() - at - next < 16) break;
            at += next;
        }
    }
    // Only a record under 20 bytes leaves no candidate.
    if (candidates.empty()) return FormatError::truncated("04 04 bitmap header");
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth > b.depth; });
    std::optional<FormatError> first_failure;
    for (const Candidate& c : candidates) {
        auto decoded = read_bitmap(record, c.offset);
        if (decoded) return decoded;
        if (!first_failure) first_failure = decoded.error();
    }
    return *first_failure;
}

}  // namespace qr::read::palm
