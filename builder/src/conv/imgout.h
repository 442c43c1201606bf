// The document's picture records: one stored picture becomes Palm bitmap
// records (kind 4), one per tile, each tile at the smallest depth its pixels
// need up to the requested one, with the store operations that reproduce them
// and one image-table entry.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"
#include "css/builder.h"
#include "store/store.h"

#include <array>
#include <cstdint>
#include <vector>

namespace conv::imgout {

// Bits of the image option word read here.
inline constexpr std::uint32_t kGreyContrast = 0x2;
inline constexpr std::uint32_t kDither = 0x4;
inline constexpr std::uint32_t kCompress = 0x40;
inline constexpr std::uint32_t kDepthMask = 0xF80;

// A picture whose bitmap takes more than this is cut into tiles.
inline constexpr std::uint32_t kRecordLimit = 32768;
// A tile's packed pixels take at most kTileBits / 8 bytes.
inline constexpr std::uint32_t kTileBits = 262144;
// The tiling word of a picture of one record.
inline constexpr std::uint16_t kOneRecord = 4;

// The pictures written so far, for every picture of the conversion.
struct ImageOutput {
    std::vector<std::vector<std::uint8_t>> records;  // framed, in record-number order
    store::StoreTrace trace;
    std::vector<css::builder::ImageTableEntry> entries;
    std::uint16_t first_record = 0;
    std::uint8_t depths_used = 0;  // the depths themselves as bits: 1, 2, 4, 8, 16
};

// How a picture is cut: one record, or tiles of tile_width × tile_height.
struct Tiling {
    bool tiled = false;
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::uint32_t across = 1;
    std::uint32_t down = 1;
};
Tiling choose_tiling(std::uint32_t width, std::uint32_t height, std::uint32_t depth);

// The depth a rectangle's pixels need: 1, 2, 4, 8 or 16.
std::uint32_t natural_depth(const pix::PixelPlanes& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                            std::uint32_t height);

// The 256-byte grey contrast table and the level a value takes at a depth.
extern const std::array<std::uint8_t, 256> kGreyContrastTable;
std::uint8_t grey_level(std::uint8_t value, std::uint32_t depth);
std::uint8_t cube_level(std::uint8_t value);

// A copy of `picture` prepared for `depth` under the option word: grey and
// its levels for depths 1 to 4, cube levels for 8, 5-6-5 rounding for 16.
Result<pix::PixelPlanes> prepare(const pix::PixelPlanes& picture, std::uint32_t depth, std::uint32_t options);

// Appends the records, trace operations and table entry of one picture; a
// failure leaves what was appended before it.
Result<void> write_image_records(ImageOutput& output, std::uint32_t options, std::uint32_t key, std::uint8_t tag,
                                 const pix::PixelPlanes& picture);

}  // namespace conv::imgout
