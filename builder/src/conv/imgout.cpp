/*
 * Turns a decoded picture into bitmap records and one image table entry. write_image_records picks
 * the depth from the options and, through choose_tiling, splits the picture into tiles when one
 * record cannot hold it. Each tile's depth is then lowered to the least that natural_depth finds
 * enough for its samples. For each depth in use, prepare builds a quantised copy once: grey
 * levels, the 6-level colour cube or 5-6-5, dithered on request. palm::write_bitmap writes every
 * tile of that depth from the copy, each step is logged in out.trace, and the record is framed.
 */
#include "conv/imgout.h"

#include "conv/palm.h"
#include "deflate/deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace conv::imgout {

namespace {

using pix::PixelPlanes;
using store::TraceOp;

// The record kind passed to the seal step and to deflate::frame_record.
constexpr std::uint8_t kBitmapKind = 4;
// Each record buffer keeps 4 bytes before the bitmap, and write_bitmap writes from that offset on.
constexpr std::uint32_t kRecordHead = 4;
constexpr std::uint32_t kChunk = 512;
constexpr std::uint32_t kStatusRecordNumber = 0x80000000u;
constexpr std::array<std::uint32_t, 5> kDepths = {1, 2, 4, 8, 16};
// Tried widest first, so a tie in tile count keeps the wider tile.
constexpr std::array<std::uint32_t, 5> kTileWidths = {256, 128, 64, 32, 16};

// The 231 colours of the 8-bit palette, sorted by red, green, blue.
constexpr std::array<std::uint32_t, 231> make_palette() {
    std::array<std::uint32_t, 231> p{};
    std::size_t n = 0;
    for (std::uint32_t r = 0; r < 6; ++r)
        for (std::uint32_t g = 0; g < 6; ++g)
            for (std::uint32_t b = 0; b < 6; ++b) p[n++] = (51 * r) << 16 | (51 * g) << 8 | 51 * b;
    for (const std::uint32_t c : {0x008000u, 0x008080u, 0x111111u, 0x222222u, 0x444444u, 0x555555u, 0x777777u,
                                  0x800000u, 0x800080u, 0x888888u, 0xAAAAAAu, 0xBBBBBBu, 0xC0C0C0u, 0xDDDDDDu,
                                  0xEEEEEEu})
        p[n++] = c;
    std::sort(p.begin(), p.end());
    return p;
}
constexpr std::array<std::uint32_t, 231> kPalette = make_palette();

// Exactly one depth bit must be set; no bit or several bits give 0, which write_image_records
// refuses.
std::uint32_t depth_of(std::uint32_t options) {
    switch (options & kDepthMask) {
    case 0x80: return 1;
    case 0x100: return 2;
    case 0x200: return 4;
    case 0x400: return 8;
    case 0x800: return 16;
    default: return 0;
    }
}

std::uint32_t bitmap_size(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    return palm::header_size(depth) + palm::row_bytes(width, depth) * height;
}

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// Each sample v of `plane` becomes level(v), the error v - level(v) diffused
// first when dithering; rows in the serpentine order of the error step.
template <class Level>
void quantise_plane(PixelPlanes& p, std::uint32_t plane, bool dither, Level level) {
    const std::uint32_t w = p.width, h = p.height, stride = p.stride();
    std::uint8_t* s = p.plane(plane);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = s + std::size_t{y} * stride;
        if (!dither) {
            for (std::uint32_t x = 0; x < w; ++x) row[x] = level(row[x]);
            continue;
        }
        // Even rows run from right to left and odd rows from left to right.
        const bool rightward = (y & 1) != 0;
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::uint32_t x = rightward ? i : w - 1 - i;
            const std::int32_t v = row[x];
            const std::int32_t error = v - level(static_cast<std::uint8_t>(v));
            if (error != 0) {
                if (plane == 0) pix::diffuse_error(p, x, y, error);
                else pix::diffuse_error_in_plane(p, plane, x, y, error);
            }
        }
    }
    // Every share went to a sample not yet visited: replacing afterwards sees what the dithering saw.
    if (dither)
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint8_t* row = s + std::size_t{y} * stride;
            for (std::uint32_t x = 0; x < w; ++x) row[x] = level(row[x]);
        }
}

}  // namespace

const std::array<std::uint8_t, 256> kGreyContrastTable = {
    0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
    0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x20, 0x21, 0x22, 0x23, 0x23, 0x24, 0x25, 0x27, 0x27, 0x28,
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
    0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x69, 0x6A, 0x6B,
    0x6C, 0x6E, 0x70, 0x72, 0x73, 0x74, 0x76, 0x78, 0x7A, 0x7C, 0x7E, 0x80, 0x82, 0x84, 0x86, 0x88,
    0x8A, 0x8C, 0x8F, 0x91, 0x93, 0x95, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA4, 0xA6, 0xA9, 0xAB, 0xAE,
    0xB0, 0xB2, 0xB3, 0xB5, 0xB7, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA,
    0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD9, 0xDB, 0xDD, 0xE0, 0xE3, 0xE6, 0xE8, 0xEB, 0xED, 0xEF,
    0xF2, 0xF5, 0xF8, 0xFB, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE,
    0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE,
    0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFF,
};

// Keeps the top depth bits and spreads them back over 0..255. At depth 2, 200 gives 3, which is
// 255, and 100 gives 1, which is 85; natural_depth tests for these multiples.
std::uint8_t grey_level(std::uint8_t value, std::uint32_t depth) {
    const std::uint32_t top = value >> (8 - depth);
    return static_cast<std::uint8_t>(255 * top / ((1u << depth) - 1));
}

// Nearest of 0, 51, …, 255, with ties at the midpoints going down: 25 gives 0 and 26 gives 51.
std::uint8_t cube_level(std::uint8_t v) {
    if (v <= 25) return 0;
    if (v <= 76) return 51;
    if (v <= 127) return 102;
    if (v <= 177) return 153;
    if (v <= 229) return 204;
    return 255;
}

// Everything goes in one tile when the header plus all rows fit in kRecordLimit. Otherwise each
// tile width gets the tallest tile of at most kTileBits bits, and the width needing the fewest
// tiles is kept.
Tiling choose_tiling(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    Tiling t;
    if (std::uint64_t{palm::row_bytes(width, depth)} * height + palm::header_size(depth) <= kRecordLimit) {
        t.tile_width = width;
        t.tile_height = height;
        return t;
    }
    std::uint64_t best = 0;
    for (const std::uint32_t tw : kTileWidths) {
        const std::uint32_t th = kTileBits / (tw * depth);
        const std::uint32_t across = ceil_div(width, tw), down = ceil_div(height, th);
        const std::uint64_t count = std::uint64_t{across} * down;
        // Equal counts keep the wider tile.
        if (best != 0 && count >= best) continue;
        best = count;
        t = Tiling{true, tw, th, across, down};
    }
    return t;
}

// Returns the least depth the tile's samples fit exactly. Any colour outside the palette gives 16
// at once. Otherwise any palette colour gives 8, and greys alone give 1, 2 or 4 when every grey is
// a level of that depth, else 16. An empty tile gives 1.
std::uint32_t natural_depth(const PixelPlanes& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                            std::uint32_t height) {
    std::array<bool, 256> seen{};
    bool colour = false;
    const std::uint32_t stride = p.stride();
    const std::uint32_t step = p.sample_bytes();
    const bool three = p.plane_count() >= 3;
    for (std::uint32_t y = y0; y < y0 + height; ++y) {
        const std::size_t row = std::size_t{y} * stride;
        for (std::uint32_t x = x0; x < x0 + width; ++x) {
            const std::size_t at = (row + x) * step;
            // Samples past the sample count are skipped; for two-byte samples the low byte is
            // read.
            if (at / step >= p.sample_count()) continue;
            const std::uint8_t r = p.plane(0)[at];
            if (!three) {
                seen[r] = true;
                continue;
            }
            const std::uint8_t g = p.plane(1)[at], b = p.plane(2)[at];
            if (r == g && g == b) {
                seen[r] = true;
                continue;
            }
            if (!std::binary_search(kPalette.begin(), kPalette.end(), std::uint32_t{r} << 16 | g << 8 | b)) return 16;
            colour = true;
        }
    }
    if (colour) return 8;
    const auto within = [&](auto allowed) {
        for (std::uint32_t v = 0; v < 256; ++v)
            if (seen[v] && !allowed(v)) return false;
        return true;
    };
    if (within([](std::uint32_t v) { return v == 0 || v == 255; })) return 1;
    if (within([](std::uint32_t v) { return v % 85 == 0; })) return 2;
    if (within([](std::uint32_t v) { return v % 17 == 0; })) return 4;
    return 16;
}

// Builds the copy that the tiles of one depth are written from; the source picture itself is left
// untouched.
Result<PixelPlanes> prepare(const PixelPlanes& picture, std::uint32_t depth, std::uint32_t options) {
    const bool dither = (options & kDither) != 0;
    if (depth <= 4) {
        pix::PictureBudget* budget = picture.budget();
        // Without a budget an empty picture is returned as a success.
        if (!budget) return PixelPlanes{};
        auto made = PixelPlanes::create(*budget, picture.width, picture.height, 0);
        if (!made) return made;
        PixelPlanes& grey = *made;
        const bool colour = picture.plane_count() >= 3;
        const std::uint32_t from_step = picture.sample_bytes();
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const std::size_t at = x + std::size_t{y} * picture.stride();
                if (at >= picture.sample_count()) break;
                std::uint32_t v = picture.plane(0)[at * from_step];
                if (colour)
                    v = (77 * v + 150 * picture.plane(1)[at * from_step] + 28 * picture.plane(2)[at * from_step]) / 255;
                if (options & kGreyContrast) v = kGreyContrastTable[v];
                grey.plane(0)[x + std::size_t{y} * grey.stride()] = static_cast<std::uint8_t>(v);
            }
        }
        grey.image_flags = picture.image_flags;
        grey.transparent = picture.transparent;
        // Single-plane grey is quantised to the target depth's levels, dithered when asked.
        quantise_plane(grey, 0, dither, [depth](std::uint8_t v) { return grey_level(v, depth); });
        return made;
    }
    auto made = picture.duplicate();
    if (!made) return made;
    PixelPlanes& copy = *made;
    if (copy.plane_count() < 3) {
        // One- or two-plane pictures pass through unchanged, except that dithering at depth 8 is
        // refused.
        if (depth == 8 && dither) return refuse(kLabelBuilderSlot, kTextBuilderSlot);
        return made;
    }
    if (depth == 8) {
        // Each colour plane is snapped to the cube independently, so the result is always a
        // palette colour.
        for (std::uint32_t k = 0; k < 3; ++k) quantise_plane(copy, k, dither, cube_level);
        return made;
    }
    // Depth 16 rounds to 5-6-5 and is not dithered.
    std::uint8_t rgb[3 * kChunk];
    for (std::uint32_t y = 0; y < copy.height; ++y)
        for (std::uint32_t x = 0; x < copy.width; x += kChunk) {
            const std::uint32_t n = std::min(kChunk, copy.width - x);
            const pix::Read r = pix::read_row(copy, x, y, n, rgb);
            if (!r.ok()) return Failure::status(r.status);
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(r.value); i += 3) {
                // Rounds to the nearest multiple of 8 (4 for green), capped: red 253 becomes 8 ×
                // 32 = 256 and is capped at 248.
                rgb[i] = static_cast<std::uint8_t>(std::min(248u, 8u * ((rgb[i] + 4u) / 8u)));
                rgb[i + 1] = static_cast<std::uint8_t>(std::min(252u, 4u * ((rgb[i + 1] + 2u) / 4u)));
                rgb[i + 2] = static_cast<std::uint8_t>(std::min(248u, 8u * ((rgb[i + 2] + 4u) / 8u)));
            }
            copy.copy_row(x, y, static_cast<std::uint32_t>(r.value) / 3, rgb);
        }
    return made;
}

Result<void> write_image_records(ImageOutput& out, std::uint32_t options, std::uint32_t key, std::uint8_t tag,
                                 const PixelPlanes& picture) {
    const std::uint32_t requested = depth_of(options);
    if (requested == 0) return refuse(kLabelBuilderSlot, kTextBuilderSlot);
    const std::uint32_t width = picture.width, height = picture.height;
    const Tiling tiling = choose_tiling(width, height, requested);

    struct Tile {
        std::uint32_t x, y, width, height, depth, number, size;
        std::size_t record;  // index in out.records
    };
    std::vector<Tile> tiles;
    const std::uint64_t first = std::uint64_t{out.first_record} + out.records.size();
    // Every tile needs its own record number, so too many tiles gives a status instead of a
    // partial write.
    if (first + std::uint64_t{tiling.across} * tiling.down > store::kMaxRecords)
        return Failure::status(kStatusRecordNumber);
    for (std::uint32_t ty = 0; ty < tiling.down; ++ty)
        for (std::uint32_t tx = 0; tx < tiling.across; ++tx) {
            Tile t{};
            t.x = tx * tiling.tile_width;
            t.y = ty * tiling.tile_height;
            // The last column and the last row take whatever width and height remain.
            t.width = tx + 1 == tiling.across ? width - t.x : tiling.tile_width;
            t.height = ty + 1 == tiling.down ? height - t.y : tiling.tile_height;
            t.depth = std::min(natural_depth(picture, t.x, t.y, t.width, t.height), requested);
            // Depths are single bits (1, 2, 4, 8, 16), so the OR records which depths appear.
            out.depths_used |= static_cast<std::uint8_t>(t.depth);
            tiles.push_back(t);
        }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        Tile& t = tiles[i];
        // The bitmap size is rounded up to a multiple of 4, plus the 4-byte head: 37 bytes give
        // 44.
        t.size = kRecordHead + ((bitmap_size(t.width, t.height, t.depth) + 3) & ~3u);
        t.number = static_cast<std::uint32_t>(first + i);
        t.record = out.records.size();
        // Every record is created, zero-filled, before any is written, so tile i gets record
        // number first + i.
        out.trace.push_back(TraceOp::create(t.size));
        out.records.emplace_back(t.size, 0);
    }

    const bool compress = (options & kCompress) != 0;
    // Depths go in ascending order, and a prepared copy is only built for depths some tile uses.
    for (const std::uint32_t d : kDepths) {
        if (std::none_of(tiles.begin(), tiles.end(), [d](const Tile& t) { return t.depth == d; })) continue;
        auto prepared = prepare(picture, d, options);
        if (!prepared) return prepared.error();
        for (const Tile& t : tiles) {
            if (t.depth != d) continue;
            std::vector<std::uint8_t>& buffer = out.records[t.record];
            out.trace.push_back(TraceOp::reopen(static_cast<std::uint16_t>(t.number), 0));
            out.trace.push_back(TraceOp::zero(0, t.size, 0));
            auto size = palm::write_bitmap(buffer, kRecordHead, *prepared, t.x, t.y, t.width, t.height, d, compress);
            if (!size) return size.error();
            const std::uint32_t raw = bitmap_size(t.width, t.height, d);
            // The trace keeps the uncompressed length of bytes from the buffer, whatever size
            // write_bitmap returned.
            out.trace.push_back(TraceOp::write(
                kRecordHead, std::vector<std::uint8_t>(buffer.begin() + kRecordHead, buffer.begin() + kRecordHead + raw),
                0));
            out.trace.push_back(TraceOp::seal(kRecordHead + *size, kBitmapKind, 0));
            // The record becomes the framed form of the bitmap bytes alone, leaving out the 4-byte
            // head.
            buffer = deflate::frame_record(kBitmapKind, std::span(buffer).subspan(kRecordHead, *size));
            out.trace.push_back(TraceOp::close(0));
        }
    }

    css::builder::ImageTableEntry e;
    e.key = key;
    e.width = static_cast<std::uint16_t>(width);
    e.height = static_cast<std::uint16_t>(height);
    e.first_record = static_cast<std::uint16_t>(first);
    e.tiling = tiling.tiled ? static_cast<std::uint16_t>(tiles.size()) : kOneRecord;
    // Trailing zero counts of the tile sides, height in the high byte: 64-wide, 32-high tiles give
    // 0x0506.
    e.depth_bits = tiling.tiled ? static_cast<std::uint16_t>(std::countr_zero(tiling.tile_height) << 8 |
                                                             std::countr_zero(tiling.tile_width))
                                : 0;
    e.tag = tag;
    e.tiled = tiling.tiled ? 1 : 0;
    out.entries.push_back(e);
    return {};
}

}  // namespace conv::imgout
