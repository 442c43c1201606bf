#include "conv/bmp_in.h"

#include "read/bytes.h"
#include "store/store.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace conv::bmp_in {

namespace {

using qr::read::le16;
using qr::read::le32;
using pix::PixelPlanes;

constexpr std::size_t kHeaderSize = 54;
constexpr std::uint32_t kChunkPixels = 512;

struct Palette {
    std::array<std::array<std::uint8_t, 3>, 256> rgb{};
    std::uint32_t count = 0;
};

// Writes palette colours into the three planes; indices past the palette stay black.
struct Painter {
    PixelPlanes& planes;
    const Palette& palette;
    std::uint8_t* r = planes.plane(0);
    std::uint8_t* g = planes.plane(1);
    std::uint8_t* b = planes.plane(2);

    void put(std::uint64_t at, std::uint32_t index) {
        if (index >= palette.count) return;
        r[at] = palette.rgb[index][0];
        g[at] = palette.rgb[index][1];
        b[at] = palette.rgb[index][2];
    }
};

void uncompressed_palette_rows(std::span<const std::uint8_t> window, std::uint32_t bits, Painter& paint) {
    const std::uint32_t width = paint.planes.width, height = paint.planes.height;
    const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 7) / 8;
    const std::uint64_t stride = (row_bytes + 3) & ~std::uint64_t{3};
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint64_t start = stride * (height - 1 - r);
        if (start >= window.size()) continue;
        const std::span<const std::uint8_t> row = window.subspan(start, std::min(row_bytes, window.size() - start));
        // Pixels whose byte lies past the window stay black.
        const std::uint32_t columns =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(width, row.size() * 8 / bits));
        const std::uint64_t at = std::uint64_t{r} * width;
        for (std::uint32_t c = 0; c < columns; ++c) {
            std::uint32_t index;
            if (bits == 8) index = row[c];
            else if (bits == 4) index = (row[c >> 1] >> ((~c & 1) * 4)) & 0x0F;
            else index = (row[c >> 3] >> (7 - (c & 7))) & 1;
            paint.put(at + c, index);
        }
    }
}

void uncompressed_24_bit_rows(std::span<const std::uint8_t> file, std::uint32_t offset, PixelPlanes& planes) {
    const std::uint32_t width = planes.width, height = planes.height;
    const std::uint64_t stride = (std::uint64_t{width} * 3 + 3) & ~std::uint64_t{3};
    // The file's rows in their order, so the reads go forward; plane row r is file row height - 1 - r.
    for (std::uint32_t file_row = 0; file_row < height; ++file_row) {
        const std::uint32_t r = height - 1 - file_row;
        const std::uint64_t row = offset + stride * file_row;
        const std::size_t at = std::size_t{r} * width;
        if (row <= file.size() && 3 * std::uint64_t{width} <= file.size() - row) {
            // The whole row is there: every chunk of it is.
            pix::split_pixels(file.data() + row, width, 3, true, planes.plane(0) + at, planes.plane(1) + at,
                              planes.plane(2) + at);
            continue;
        }
        for (std::uint32_t x = 0; x < width; x += kChunkPixels) {
            const std::uint32_t n = std::min(kChunkPixels, width - x);
            const std::uint64_t from = row + 3 * std::uint64_t{x};
            // A chunk the file ends inside is left black with the rest of its row.
            if (from > file.size() || 3 * std::uint64_t{n} > file.size() - from) break;
            pix::split_pixels(file.data() + from, n, 3, true, planes.plane(0) + at + x, planes.plane(1) + at + x,
                              planes.plane(2) + at + x);
        }
    }
}

// Run-length encoded pixels. Positions are row × width + x in 32-bit unsigned
// arithmetic, so runs continue past the row's end and deltas below row 0 wrap;
// a run is cut to the sample count arithmetically rather than walked.
class RleDecoder {
public:
    RleDecoder(std::span<const std::uint8_t> window, bool nibbles, Painter& paint)
        : w_(window), nibbles_(nibbles), paint_(paint), width_(paint.planes.width),
          count_(paint.planes.sample_count()), row_(paint.planes.height - 1) {}

    void run() {
        if (w_.size() < 2) return;
        for (;;) {
            std::uint32_t n, b;
            if (!next(n) || !next(b)) return;
            if (n > 0) {
                fill(n, b);
                continue;
            }
            if (b == 0) {  // end of line
                if (row_ == 0) return;
                --row_;
                x_ = 0;
            } else if (b == 1) {  // end of bitmap
                return;
            } else if (b == 2) {  // delta
                std::uint32_t dx, dy;
                if (!next(dx) || !next(dy)) return;
                x_ += dx;
                row_ -= dy;
            } else if (!absolute(b)) {
                return;
            }
        }
    }

private:
    bool next(std::uint32_t& v) {
        if (pos_ >= w_.size()) return false;
        v = w_[pos_++];
        return true;
    }

    std::uint32_t base() const { return row_ * width_ + x_; }

    // n pixels of one byte: its index (8 bits) or its nibbles alternating, high first.
    void fill(std::uint32_t n, std::uint32_t b) {
        const std::uint32_t first = nibbles_ ? b >> 4 : b;
        const std::uint32_t second = nibbles_ ? b & 0x0F : b;
        // The positions base .. base + n - 1 modulo 2^32: at most two stretches.
        const std::uint32_t start = base();
        const std::uint64_t to_wrap = (std::uint64_t{1} << 32) - start;
        stretch(start, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(n, to_wrap)), first, second);
        if (n > to_wrap) stretch(0, static_cast<std::uint32_t>(to_wrap), n, first, second);
        x_ += n;
    }

    // Pixels k = from .. to - 1 of a run at positions at + (k - from), cut to the sample count.
    void stretch(std::uint64_t at, std::uint32_t from, std::uint32_t to, std::uint32_t first, std::uint32_t second) {
        if (at >= count_) return;
        to = static_cast<std::uint32_t>(std::min<std::uint64_t>(to, from + (count_ - at)));
        for (std::uint32_t k = from; k < to; ++k) paint_.put(at + (k - from), (k & 1) ? second : first);
    }

    // An absolute run of b pixels; false when the window ends inside it.
    bool absolute(std::uint32_t b) {
        const std::uint32_t bytes = nibbles_ ? (b + 1) / 2 : b;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            std::uint32_t v;
            if (!next(v)) return false;
            if (nibbles_) {
                put(v >> 4);
                if (2 * i + 1 < b) put(v & 0x0F);
            } else {
                put(v);
            }
        }
        if (bytes & 1) ++pos_;  // padding to a 16-bit boundary
        return true;
    }

    void put(std::uint32_t index) {
        const std::uint32_t at = base();
        if (at < count_) paint_.put(at, index);
        ++x_;
    }

    std::span<const std::uint8_t> w_;
    std::size_t pos_ = 0;
    bool nibbles_;
    Painter& paint_;
    std::uint32_t width_, count_;
    std::uint32_t row_, x_ = 0;
};

}  // namespace

Result<PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget) {
    if (file.size() < kHeaderSize || file[0] != 'B' || file[1] != 'M') return Failure::status(pix::STATUS_UNUSABLE);
    const std::uint32_t offset = le32(file, 10), width = le32(file, 18), height = le32(file, 22);
    const std::uint32_t bits = le16(file, 28), compression = le32(file, 30), colours_used = le32(file, 46);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return Failure::status(pix::STATUS_UNUSABLE);

    // The palette sits right after the 54-byte header, whatever size the header declares.
    Palette palette;
    if (bits != 24) {
        const std::uint32_t most = 1u << bits;
        palette.count = colours_used != 0 && colours_used < most ? colours_used : most;
        if (file.size() < kHeaderSize + 4 * std::size_t{palette.count}) return Failure::status(pix::STATUS_UNUSABLE);
        for (std::uint32_t i = 0; i < palette.count; ++i) {
            const std::uint8_t* e = file.data() + kHeaderSize + 4 * i;
            palette.rgb[i] = {e[2], e[1], e[0]};
        }
    }

    auto made = PixelPlanes::create(budget, width, height, pix::plane_flag::Colour);
    if (!made) return made;
    PixelPlanes& planes = *made;
    if (bits == 24) {
        if (compression != 0) return Failure::status(store::kStatusFailed);
        uncompressed_24_bit_rows(file, offset, planes);
        return made;
    }

    const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
    if (offset == file.size() - 1 && height != 0 && (rle || bits != 8 || width != 0)) {
        return Failure::refusal(kRefusalLabel,
                                "a BMP whose bfOffBits is one byte below its size: its pixel data would be a single "
                                "byte, which the converter does not read");
    }
    // Nothing can land in empty planes (this also covers the one-byte window left unrefused).
    if (planes.sample_count() == 0 || offset >= file.size()) return made;
    const std::span<const std::uint8_t> window = file.subspan(offset);
    Painter paint{planes, palette};
    if (rle) {
        RleDecoder(window, bits == 4, paint).run();
    } else {
        uncompressed_palette_rows(window, bits, paint);
    }
    return made;
}

}  // namespace conv::bmp_in
