// GIF files: the first image only, at its own size, with its colour table
// (local over global), interlace and the transparent colour of a graphic
// control extension, into three colour planes.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace conv::gif_in {

inline constexpr const char* kRefusalLabel = "gif input";

// The colour table in use. A local table overwrites the first entries of the
// global one; entries past the count keep what an earlier table put there.
struct GifPalette {
    std::array<std::array<std::uint8_t, 3>, 256> colours{};  // red, green, blue
    std::array<std::uint8_t, 256> greys{};                     // (77 r + 150 g + 28 b) / 255
    std::uint32_t count = 0;                                   // entries of the table in use
    std::int32_t transparent = -1;                             // -1 when none
    bool present = false;                                      // a table was read whole
};

// Reads 3 × palette.count bytes at pos into the colours and their greys; false,
// leaving the palette as it was, when the file ends first. pos moves past the
// table or to the end of the file either way.
bool read_colour_table(std::span<const std::uint8_t> file, std::size_t& pos, GifPalette& palette);

// When another entry has the transparent entry's colour, gives the transparent
// entry the first grey of 248, 232, ..., 16, 0 that no other entry's grey
// comes within 7 above, so only transparent pixels carry the transparent colour.
void unique_transparent_colour(GifPalette& palette);

// The picture, or a status (pix::STATUS_UNUSABLE for damaged blocks before the
// image, pix::STATUS_TOO_LARGE, 0x80000000 for a bad LZW code size), or a
// refusal (a cut image descriptor or local table, no colour table at all).
// Pixel data that ends early or holds a bad code leaves the rest black.
Result<pix::PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget);

}  // namespace conv::gif_in
