// Palm bitmaps: the unpackers of their three compressions, one bitmap decoded
// into RGBA pixels, and the family of bitmaps a 04 04 tile record holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/bytes.h"
#include "read/error.h"

namespace qr::read::image {

// RGBA pixels, rows top to bottom, 4 bytes per pixel; alpha is 0 or 255 and the
// colours are not premultiplied. An image with a zero side has no pixels.
struct DecodedImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace qr::read::image

namespace qr::read::palm {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The 256 colours of 8-bit bitmaps: the Palm OS standard system palette.
extern const std::array<Rgb, 256> PALM_SYSTEM_PALETTE;


// Bitmaps larger than these are refused before any buffer is made.
constexpr std::uint64_t kMaxPixels = 0x1000000;     // 16 777 216 pixels: 64 MiB of RGBA
constexpr std::uint64_t kMaxRowBytes = 0x4000000;   // 64 MiB of packed rows

// The unpackers append to `out` until it has grown by the size asked for, and
// stop there with success; a failure leaves a partly grown `out`.
// Scanline: rows of `row_bytes`, each byte either new or repeated from the row above.
Result<void> unpack_scanline(ByteSpan in, std::size_t row_bytes, std::size_t rows, std::vector<std::uint8_t>& out);
// RLE: (count, value) pairs.
Result<void> unpack_rle(ByteSpan in, std::size_t size, std::vector<std::uint8_t>& out);
// PackBits over units of `unit` bytes (2 for 16-bit bitmaps, else 1).
Result<void> unpack_packbits(ByteSpan in, std::size_t size, std::size_t unit, std::vector<std::uint8_t>& out);

// The header fields of a bitmap that passed every check.
struct BitmapHeader {
    std::uint32_t width = 0, height = 0, row_bytes = 0;
    std::uint16_t flags = 0;
    std::uint8_t depth = 0, transparent_index = 0, compression = 0;
    std::uint16_t transparent_565 = 0;  // 16-bit bitmaps
};

// A bitmap checked and unpacked: all that can fail has been done, and its pixels
// can be written anywhere. Borrows the record's bytes when it is not compressed.
struct Bitmap {
    BitmapHeader header;
    ByteSpan rows;                       // the record's rows of an uncompressed bitmap
    std::vector<std::uint8_t> unpacked;  // the rows of a compressed one

    std::uint32_t width() const { return header.width; }
    std::uint32_t height() const { return header.height; }
    // height × row_bytes bytes.
    ByteSpan packed_rows() const { return unpacked.empty() ? rows : ByteSpan(unpacked); }
};

// Checks and unpacks the one bitmap whose 16-byte header starts at `offset` of
// `record`; its data may reach to the record's end and no further.
Result<Bitmap> read_bitmap(ByteSpan record, std::size_t offset);

// Checks and unpacks the bitmap of a 04 04 tile record: the deepest of its family
// that succeeds, or the failure of the deepest one when none does.
Result<Bitmap> read_tile(ByteSpan record);

// Writes the bitmap's RGBA rows to `dst`, `stride` bytes apart.
void write_pixels(const Bitmap& bitmap, std::uint8_t* dst, std::size_t stride);

// read_bitmap / read_tile with the pixels in a buffer of their own.
Result<image::DecodedImage> decode_bitmap(ByteSpan record, std::size_t offset);
Result<image::DecodedImage> decode_tile(ByteSpan record);

}  // namespace qr::read::palm
