// Palm bitmaps, version 2, as the document's picture records hold them: one
// tile of a prepared picture packed at depth 1, 2, 4, 8 or 16, its rows
// replaced by the smallest of the scanline, RLE and PackBits forms when that
// pays.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace conv::palm {

inline constexpr std::uint32_t STATUS_OUTSIDE_BUFFER = 0x8007000Bu;

// Packers read at most this many pixels at a time.
inline constexpr std::uint32_t kChunkPixels = 256;
inline constexpr std::uint16_t kFlagCompressed = 0x8000;
inline constexpr std::uint16_t kFlagDirectColour = 0x0400;

enum class Compression : std::uint8_t { Scanline = 0, Rle = 1, PackBits = 2 };

// 2 × ceil(width × depth / 16): a row always takes whole 16-bit words.
std::uint32_t row_bytes(std::uint32_t width, std::uint32_t depth);
// The header, and at depth 16 the direct-colour block after it.
std::uint32_t header_size(std::uint32_t depth);

// The 8-bit palette index of the cube colour of levels 0..5 per component.
std::uint8_t cube_index(std::uint32_t red_level, std::uint32_t green_level, std::uint32_t blue_level);

// `count` samples of plane 0 from (x, y) into `out` (the low byte of 16-bit
// samples): 0, pix::STATUS_NO_PLANE without planes, pix::STATUS_OUTSIDE for a
// start past the width or height.
std::uint32_t grey_row(const pix::PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                       std::uint8_t* out);
// Red, green, blue triples; the statuses of pix::read_row.
std::uint32_t colour_row(const pix::PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                         std::uint8_t* out);

// The row packers: `count` (at most kChunkPixels) pixels from (x, y) packed
// into `out`, which holds at least 2 × count bytes; 0 or the row's status.
using Packer = std::uint32_t (*)(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                 std::uint8_t* out);
std::uint32_t pack_1bit(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out);
std::uint32_t pack_2bit(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out);
std::uint32_t pack_4bit(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out);
std::uint32_t pack_8bit(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        std::uint8_t* out);
std::uint32_t pack_16bit(const pix::PixelPlanes&, std::uint32_t x, std::uint32_t y, std::uint32_t count,
                         std::uint8_t* out);
// The packer of a depth; none for another depth.
Packer packer_for(std::uint32_t depth);
// Bytes `count` pixels take at a depth.
std::uint32_t packed_length(std::uint32_t count, std::uint32_t depth);

// Packs the rectangle (x0, y0, width, height) row by row into `buffer`, row r
// from offset + r × pitch, lengthening the buffer with zeros where a row runs
// past its end: the end offset of the last row, or STATUS_OUTSIDE_BUFFER for a
// start before or past the buffer, or the packer's status.
Result<std::uint32_t> copy_tile(std::vector<std::uint8_t>& buffer, std::uint32_t offset, std::uint32_t pitch,
                                std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height,
                                const pix::PixelPlanes& picture, Packer packer);

// The three compressed streams of `height` rows of `pitch` bytes, `unit` the
// PackBits unit (2 at depth 16, else 1).
std::uint32_t scanline_size(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t height);
std::vector<std::uint8_t> scanline_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch,
                                          std::uint32_t height);
std::vector<std::uint8_t> rle_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t height);
std::vector<std::uint8_t> packbits_stream(std::span<const std::uint8_t> rows, std::uint32_t pitch,
                                          std::uint32_t height, std::uint32_t unit);

// One tile's bitmap written at `cursor` of `record` (already sized for its
// uncompressed form): the bitmap's size, which is smaller than the
// uncompressed one when `compress` chose a compressed form.
Result<std::uint32_t> write_bitmap(std::vector<std::uint8_t>& record, std::uint32_t cursor,
                                   const pix::PixelPlanes& picture, std::uint32_t x0, std::uint32_t y0,
                                   std::uint32_t width, std::uint32_t height, std::uint32_t depth, bool compress);

}  // namespace conv::palm
