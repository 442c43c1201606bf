// Windows bitmap files: the 54-byte header, 1-, 4- and 8-bit palettes (also
// run-length encoded at 4 and 8 bits) and uncompressed 24-bit pixels, into
// three colour planes with the file's bottom-up rows turned top-down.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"

#include <cstdint>
#include <span>

namespace conv::bmp_in {

// The header field the refusal names: the pixel data starts one byte before the end.
inline constexpr const char* kRefusalLabel = "bmp input";

// The picture, or a status (pix::STATUS_UNUSABLE for a header it cannot use,
// pix::STATUS_TOO_LARGE, 0x80000000 for compressed 24-bit pixels), or the
// refusal of a palette file whose pixel data would be its last byte. Pixel
// data that ends early leaves the rest black.
Result<pix::PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget);

}  // namespace conv::bmp_in
