// PNG files: grey, grey with alpha, RGB and RGBA at 8 or 16 bits, interlaced or
// not, into three colour planes (the high byte of 16-bit samples; alpha left
// out). The header and the chunks before the image data are checked here; the
// image data is inflated and unfiltered by libpng into raw rows.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace conv::png_in {

inline constexpr const char* kRefusalLabel = "png input";

// What libpng may hold at once for one file, the interlaced image included.
inline constexpr std::size_t kDecoderMemoryLimit = std::size_t{64} << 20;

// The header's fields as this reader uses them.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bit_depth = 0;
    std::uint32_t colour_type = 0;
    bool interlaced = false;
};

// The n-th sample of a raw row: a byte at depth 8, a big-endian 16-bit value at
// depth 16, else bits from the most significant end of a byte. 0 past the row.
std::uint32_t sample_at(std::span<const std::uint8_t> row, std::uint32_t bit_depth, std::uint32_t n);

// One raw row into the planes: grey through put_sample, colour into the three
// planes (the high byte of 16-bit samples). 0, or for colour
// pix::STATUS_NOT_COLOUR (fewer than three planes) or pix::STATUS_OUTSIDE.
std::uint32_t row_to_planes(const Header& header, std::span<const std::uint8_t> row, std::uint32_t row_index,
                            std::uint32_t samples_per_pixel, pix::PixelPlanes& planes);

// Rows 0 .. height - 1 of a whole raw image, each row_length bytes, stopping at the first failure.
std::uint32_t image_to_planes(const Header& header, std::span<const std::uint8_t> image, std::size_t row_length,
                              pix::PixelPlanes& planes);

// The picture, or a status (pix::STATUS_UNUSABLE for a bad header or chunk
// walk, pix::STATUS_TOO_LARGE), or a refusal: indexed colour, grey below 8
// bits, 32000 chunks before the image data, or anything libpng rejects. The
// transparent grey or colour of a tRNS chunk is recorded, never applied.
Result<pix::PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget);

}  // namespace conv::png_in
