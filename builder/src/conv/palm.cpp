/*
 * Writes rectangles of a PixelPlanes picture as bitmap records: a 16-byte header, plus an 8-byte
 * block at depth 16, then rows padded to even lengths. packer_for picks a packer per depth, and
 * each packer reads a chunk of one row. Depths 1, 2 and 4 read through grey_row with inverted
 * levels. Depth 8 reads through colour_row and a 6 by 6 by 6 index table, and depth 16 writes
 * big-endian words. write_bitmap fills the header and copies the rows with copy_tile. When asked,
 * it measures scanline, RLE and PackBits forms and puts the smallest in place of the raw rows if
 * that saves bytes.
 */
#include "conv/palm.h"

#include <algorithm>
#include <cstring>

namespace conv::palm {

namespace {

using pix::PixelPlanes;

constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint32_t kDirectColourSize = 8;
constexpr std::uint8_t kVersion = 2;
constexpr std::uint32_t kMaxPackRun = 127;
constexpr std::uint32_t kMaxRleRun = 255;
constexpr std::uint32_t kScanlineGroup = 8;

// Maps each red, green and blue level from 0 to 5 to one byte. The all-zero combination takes 255,
// and every other one is computed by the formula below: levels 5, 5, 5 give h 0, p 0 and index 0.
constexpr std::array<std::uint8_t, 216> make_cube_table() {
    std::array<std::uint8_t, 216> t{};
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t g = 0; g < 6; ++g)
            for (std::uint32_t b = 0; b < 6; ++b) {
                std::uint32_t v = 255;
                if (r != 0 || g != 0 || b != 0) {
                    const std::uint32_t h = b >= 3 ? 0 : 1;
                    const std::uint32_t p = b >= 3 ? 5 - b : 2 - b;
                    v = h * 108 + (5 - r) * 18 + p * 6 + (5 - g);
                }
                t[r * 36 + g * 6 + b] = static_cast<std::uint8_t>(v);
            }
    return t;
}
constexpr std::array<std::uint8_t, 216> kCube = make_cube_table();

void put_be16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace

// Rows are padded to whole 16-bit words. Width 10 gives 2 bytes at depth 1 and 10 at depth 8;
// width 3 at depth 4 gives 2.
std::uint32_t row_bytes(std::uint32_t width, std::uint32_t depth) {
    return static_cast<std::uint32_t>(2 * ((std::uint64_t{width} * depth + 15) / 16));
}

// Depth 16 adds the 8-byte block that write_bitmap places after the 16-byte header.
std::uint32_t header_size(std::uint32_t depth) { return depth == 16 ? kHeaderSize + kDirectColourSize : kHeaderSize; }

std::uint8_t cube_index(std::uint32_t red_level, std::uint32_t green_level, std::uint32_t blue_level) {
    return kCube[red_level * 36 + green_level * 6 + blue_level];
}

// Reads the first byte of each sample of plane 0, starting at x + y * stride. The read stops at
// the picture's last sample, not at the row's end, and the rest of `out` up to count is filled
// with zeros.
std::uint32_t grey_row(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                       std::uint8_t* out) {
    if (picture.plane_count() == 0) return pix::STATUS_NO_PLANE;
    if (x >= picture.width || y >= picture.height) return pix::STATUS_OUTSIDE;
    const std::uint64_t start = x + std::uint64_t{y} * picture.stride();
    const std::uint64_t end = std::min<std::uint64_t>(start + count, picture.sample_count());
    const std::uint8_t* plane = picture.plane(0);
    const std::uint32_t step = picture.sample_bytes();  // the low byte comes first
    std::uint32_t i = 0;
    for (std::uint64_t at = start; at < end; ++at) out[i++] = plane[at * step];
    std::fill(out + i, out + count, std::uint8_t{0});
    return 0;
}

// Fills three bytes per pixel through pix::read_row and zeroes the bytes past those it reports, so
// `out` needs 3 * count bytes.
std::uint32_t colour_row(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                         std::uint8_t* out) {
    const pix::Read r = pix::read_row(picture, x, y, count, out);
    if (!r.ok()) return r.status;
    std::fill(out + r.value, out + 3 * count, std::uint8_t{0});
    return 0;
}

// Packs eight pixels per byte with the leftmost in the high bit. A set bit marks a grey of exactly
// 0; every other grey leaves the bit clear.
std::uint32_t pack_1bit(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out) {
    std::uint8_t grey[kChunkPixels];
    if (const std::uint32_t s = grey_row(picture, x, y, count, grey)) return s;
    std::memset(out, 0, (count + 7) / 8);
    for (std::uint32_t i = 0; i < count; ++i)
        if (grey[i] == 0) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return 0;
}

std::uint32_t pack_2bit(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out) {
    std::uint8_t grey[kChunkPixels];
    if (const std::uint32_t s = grey_row(picture, x, y, count, grey)) return s;
    // Missing places of a partial last byte read as level 3.
    std::memset(out, 0xFF, (count + 3) / 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Levels are inverted and placed from bit 6 down to bit 0: grey 255 gives 0, grey 0 gives
        // 3, and grey 128 gives 3 - 2 = 1.
        const std::uint32_t shift = 6 - 2 * (i % 4);
        const std::uint32_t v = 3 - (grey[i] >> 6);
        out[i / 4] = static_cast<std::uint8_t>((out[i / 4] & ~(3u << shift)) | v << shift);
    }
    return 0;
}

std::uint32_t pack_4bit(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out) {
    std::uint8_t grey[kChunkPixels];
    if (const std::uint32_t s = grey_row(picture, x, y, count, grey)) return s;
    // Packs two pixels per byte, high nibble first, inverted the same way: grey 255 gives 0 and
    // grey 0 gives 15. An odd last pixel gets 0xF as its low nibble.
    for (std::uint32_t i = 0; i < count; i += 2) {
        const std::uint32_t hi = 15 - (grey[i] >> 4);
        const std::uint32_t lo = i + 1 < count ? 15 - (grey[i + 1] >> 4) : 0xF;
        out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return 0;
}

std::uint32_t pack_8bit(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out) {
    std::uint8_t rgb[3 * kChunkPixels];
    if (const std::uint32_t s = colour_row(picture, x, y, count, rgb)) return s;
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = cube_index(rgb[3 * i] / 51u, rgb[3 * i + 1] / 51u, rgb[3 * i + 2] / 51u);
    return 0;
}

std::uint32_t pack_16bit(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                         std::uint8_t* out) {
    std::uint8_t rgb[3 * kChunkPixels];
    if (const std::uint32_t s = colour_row(picture, x, y, count, rgb)) return s;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Keeps the top five red bits, six green bits and five blue bits: white gives 0xF800 |
        // 0x07E0 | 0x001F = 0xFFFF, stored high byte first.
        const std::uint32_t v = (rgb[3 * i] & 0xF8u) << 8 | (rgb[3 * i + 1] & 0xFCu) << 3 | rgb[3 * i + 2] >> 3;
        put_be16(out + 2 * i, v);
    }
    return 0;
}

// Any depth other than 1, 2, 4, 8 or 16 gives nullptr, which write_bitmap refuses.
Packer packer_for(std::uint32_t depth) {
    switch (depth) {
    case 1: return pack_1bit;
    case 2: return pack_2bit;
    case 4: return pack_4bit;
    case 8: return pack_8bit;
    case 16: return pack_16bit;
    default: return nullptr;
    }
}

// The bytes that count pixels fill, rounded up: 5 pixels at depth 2 give 2 bytes.
std::uint32_t packed_length(std::uint32_t count, std::uint32_t depth) {
    return static_cast<std::uint32_t>((std::uint64_t{count} * depth + 7) / 8);
}

Result<std::uint32_t> copy_tile(std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::uint32_t pitch,
                                std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height,
                                const PixelPlanes& picture, Packer packer) {
    // The depth is recovered by matching the packer against packer_for, so packed_length knows how
    // many bytes each chunk fills.
    std::uint32_t depth = 0;
    for (const std::uint32_t d : {1u, 2u, 4u, 8u, 16u})
        if (packer_for(d) == packer) depth = d;
    std::uint8_t packed[2 * kChunkPixels];
    std::uint64_t end = offset;
    for (std::uint32_t r = 0; r < height; ++r) {
        // Row r starts at offset + r * pitch whatever its packed length, so a row's padding keeps
        // what the buffer held there. Each row is packed in chunks of at most kChunkPixels.
        std::uint64_t at = offset + std::uint64_t{r} * pitch;
        for (std::uint32_t done = 0; done < width;) {
            const std::uint32_t n = std::min(kChunkPixels, width - done);
            if (const std::uint32_t s = packer(picture, x0 + done, y0 + r, n, packed)) return Failure::status(s);
            // A chunk's position must be at most 0x7FFFFFFF and lie within the buffer as it
            // stands; the buffer then grows just enough to take the chunk.
            if (at > 0x7FFFFFFF || at > buffer.size()) return Failure::status(STATUS_OUTSIDE_BUFFER);
            const std::uint32_t len = packed_length(n, depth);
            if (at + len > buffer.size()) buffer.resize(at + len, 0);
            std::memcpy(buffer.data() + at, packed, len);
            at += len;
            done += n;
        }
        end = at;
    }
    // Returns the end of the last row's packed bytes, or `offset` when height is 0.
    return static_cast<std::uint32_t>(end);
}

// Predicts the scanline stream's length without building it. It counts one flag byte per group of
// eight bytes in every row, every byte of the first row, and each later byte that differs from the
// byte above. Pitch 10 and height 3 give 2 * 3 + 10 plus the differing bytes.
std::uint32_t scanline_size(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t height) {
    const std::uint64_t groups = (pitch + kScanlineGroup - 1) / kScanlineGroup;
    std::uint64_t differing = 0;
    for (std::uint64_t i = pitch; i < std::uint64_t{pitch} * height; ++i) differing += rows[i] != rows[i - pitch];
    return static_cast<std::uint32_t>(groups * height + pitch + differing);
}

std::vector<std::uint8_t> scanline_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch,
                                          std::uint32_t height) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = rows.data() + std::size_t{r} * pitch;
        for (std::uint32_t g = 0; g < pitch; g += kScanlineGroup) {
            const std::uint32_t n = std::min(kScanlineGroup, pitch - g);
            // Each group's flag byte has one bit per byte, high bit first, set when that byte is
            // written. The first row writes every byte; later rows write only bytes unlike the one
            // above.
            const std::size_t flag_at = out.size();
            out.push_back(0);
            for (std::uint32_t i = 0; i < n; ++i) {
                if (r > 0 && row[g + i] == (row - pitch)[g + i]) continue;
                out[flag_at] |= static_cast<std::uint8_t>(0x80u >> i);
                out.push_back(row[g + i]);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> rle_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = rows.data() + std::size_t{r} * pitch;
        for (std::uint32_t i = 0; i < pitch;) {
            // Each run is a count from 1 to 255 followed by its byte, and no run crosses a row's
            // end: bytes A A A B give 3 A, 1 B.
            std::uint32_t n = 1;
            while (i + n < pitch && n < kMaxRleRun && row[i + n] == row[i]) ++n;
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(row[i]);
            i += n;
        }
    }
    return out;
}

std::vector<std::uint8_t> packbits_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch,
                                          std::uint32_t height, std::uint32_t unit) {
    std::vector<std::uint8_t> out;
    // Units are 2 bytes at depth 16 and 1 byte otherwise, so a 16-bit pixel is never split. Pitch
    // is always even, so the division is exact.
    const std::uint32_t units = pitch / unit;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = rows.data() + std::size_t{r} * pitch;
        const auto same = [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(row + a * unit, row + b * unit, unit) == 0;
        };
        // Whether three equal units begin at i.
        const auto run_at = [&](std::uint32_t i) { return i + 2 < units && same(i, i + 1) && same(i, i + 2); };
        for (std::uint32_t i = 0; i < units;) {
            if (run_at(i)) {
                // A run of 3 to 127 equal units is written as the byte 1 - n (n = 3 gives 0xFE),
                // followed by one unit.
                std::uint32_t n = 3;
                while (i + n < units && n < kMaxPackRun && same(i, i + n)) ++n;
                out.push_back(static_cast<std::uint8_t>(1 - static_cast<std::int32_t>(n)));
                out.insert(out.end(), row + i * unit, row + (i + 1) * unit);
                i += n;
                continue;
            }
            // A literal stretch of up to 127 units stops where a run of three begins. It is
            // written as n - 1, followed by the n units.
            std::uint32_t n = 1;
            while (i + n < units && n < kMaxPackRun && !run_at(i + n)) ++n;
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), row + i * unit, row + (i + n) * unit);
            i += n;
        }
    }
    return out;
}

Result<std::uint32_t> write_bitmap(std::vector<std::uint8_t>& record, std::uint32_t cursor, const PixelPlanes& picture,
                                   std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t depth, bool compress) {
    const Packer packer = packer_for(depth);
    if (!packer) return Failure::status(STATUS_OUTSIDE_BUFFER);
    const std::uint32_t pitch = row_bytes(width, depth);
    const std::uint32_t head = header_size(depth);
    // The record grows to hold the header at cursor; it is never shrunk.
    if (record.size() < std::uint64_t{cursor} + head) record.resize(std::uint64_t{cursor} + head, 0);
    std::uint8_t* h = record.data() + cursor;
    put_be16(h, width);
    put_be16(h + 2, height);
    put_be16(h + 4, pitch);
    put_be16(h + 6, depth == 16 ? kFlagDirectColour : 0);
    h[8] = static_cast<std::uint8_t>(depth);
    h[9] = kVersion;
    // Bytes 10 to 15 are zeroed here; byte 13 and the flags at byte 6 are rewritten below when a
    // compressed form is kept.
    std::memset(h + 10, 0, 6);
    if (depth == 16) {
        const std::uint8_t block[kDirectColourSize] = {5, 6, 5, 0, 0, 0, 0, 0};
        std::memcpy(h + kHeaderSize, block, kDirectColourSize);
    }
    auto copied = copy_tile(record, cursor + head, pitch, x0, y0, width, height, picture, packer);
    if (!copied) return copied.error();
    const std::uint32_t raw = pitch * height;
    // The raw rows fill pitch * height bytes after the header, zero-padded when the copy ended
    // short.
    if (record.size() < std::uint64_t{cursor} + head + raw) record.resize(std::uint64_t{cursor} + head + raw, 0);
    // Without compression, or with no rows, the bitmap is the header plus the raw rows.
    if (!compress || height == 0) return head + raw;

    const std::span<const std::uint8_t> rows(record.data() + cursor + head, raw);
    // The scanline form is only measured here and is built later if it wins. The other two forms
    // are built in full so they can be measured.
    const std::uint32_t s = scanline_size(rows, pitch, height);
    std::vector<std::uint8_t> rle = rle_stream(rows, pitch, height);
    std::vector<std::uint8_t> pack = packbits_stream(rows, pitch, height, depth == 16 ? 2 : 1);
    // Ties go to the earlier form: scanline, then RLE, then PackBits.
    Compression chosen = Compression::Scanline;
    std::uint64_t best = s;
    if (rle.size() < best) chosen = Compression::Rle, best = rle.size();
    if (pack.size() < best) chosen = Compression::PackBits, best = pack.size();
    // A compressed form is kept only if it is smaller than the raw rows together with its 2-byte
    // length: with raw 40 and best 38, the raw rows stay.
    if (best + 2 >= raw) return head + raw;

    std::vector<std::uint8_t> stream;
    switch (chosen) {
    case Compression::Scanline: stream = scanline_stream(rows, pitch, height); break;
    case Compression::Rle: stream = std::move(rle); break;
    case Compression::PackBits: stream = std::move(pack); break;
    }
    // The compressed data overwrites the raw rows in place, which has room because it is shorter.
    // Its leading length counts its own 2 bytes. Raw bytes beyond it stay in the record, outside
    // the returned length.
    std::uint8_t* block = record.data() + cursor + head;
    put_be16(block, static_cast<std::uint32_t>(stream.size() + 2));
    std::memcpy(block + 2, stream.data(), stream.size());
    // The header pointer is taken again because the resizes in copy_tile may have moved the
    // record's storage.
    h = record.data() + cursor;
    put_be16(h + 6, (depth == 16 ? kFlagDirectColour : 0) | kFlagCompressed);
    // Byte 13 names the chosen form by its Compression value.
    h[13] = static_cast<std::uint8_t>(chosen);
    return head + static_cast<std::uint32_t>(stream.size()) + 2;
}

}  // namespace conv::palm
