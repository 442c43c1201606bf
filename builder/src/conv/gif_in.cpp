/*
 * Decodes the first image of a GIF file into three colour planes. decode walks the header, the
 * optional global colour table and the extension blocks, taking a transparent index from a graphic
 * control extension, then reads the image descriptor and any local table.
 * unique_transparent_colour may repaint the transparent entry grey before the planes are made, so
 * the planes' transparent colour picks out transparent pixels. CodeReader pulls variable-width
 * codes out of the data sub-blocks, LzwDecoder unwinds them through a string table into a line
 * buffer, and RowOrder chooses the plane row each full line of indices lands in.
 */
#include "conv/gif_in.h"

#include "read/bytes.h"
#include "store/store.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace conv::gif_in {

namespace {

using qr::read::le16;
using pix::PixelPlanes;

// Codes are at most 12 bits wide, which gives 4096 entries.
constexpr std::uint32_t kCodes = 4096;  // the string table, and the longest string it can unwind

// Which plane row the next full row of pixels goes to. Interlaced images take
// four passes; a pass that starts past the last row is empty.
class RowOrder {
public:
    // With height 0 every pass is empty, so an interlaced RowOrder starts with row_ at the height
    // and done() true.
    RowOrder(std::uint32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {
        if (interlaced_) skip_empty_passes();
    }

    bool done() const { return row_ >= height_; }
    std::uint32_t row() const { return row_; }

    void advance() {
        if (!interlaced_) {
            ++row_;
            return;
        }
        // Example, height 10: pass 0 gives rows 0 and 8, then 16 ends it; pass 1 gives row 4, then
        // 12 ends it; pass 2 gives 2 and 6; pass 3 gives 1, 3, 5, 7 and 9; past pass 3 row_
        // becomes 10 and done() holds.
        row_ += kStep[pass_];
        if (row_ >= height_) {
            ++pass_;
            row_ = pass_ < 4 ? kFirst[pass_] : height_;
            skip_empty_passes();
        }
    }

private:
    // Interlace passes start at rows 0, 4, 2 and 1 and step by 8, 8, 4 and 2.
    static constexpr std::uint32_t kFirst[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};

    // Past the fourth pass no pixel can land: row_ stays at the height.
    void skip_empty_passes() {
        while (pass_ < 4 && row_ >= height_) {
            ++pass_;
            row_ = pass_ < 4 ? kFirst[pass_] : height_;
        }
        if (pass_ >= 4) row_ = height_;
    }

    std::uint32_t height_;
    bool interlaced_;
    std::uint32_t pass_ = 0;
    std::uint32_t row_ = 0;
};

// Codes read least significant bit first across the data sub-blocks.
class CodeReader {
public:
    CodeReader(std::span<const std::uint8_t> file, std::size_t pos) : f_(file), pos_(pos) {}

    // False at a size byte 0 or the end of the file before the code is whole.
    bool read(std::uint32_t width, std::uint32_t& code) {
        // Bytes are added to the accumulator until it holds width bits; width is at most 12 here,
        // so bits_ stays below 20 and fits in 32 bits.
        while (bits_ < width) {
            if (left_ == 0) {
                // At a sub-block boundary the next byte is the block's length; a length of 0 is
                // the terminator, and it or the file's end fails the read.
                if (pos_ >= f_.size() || f_[pos_] == 0) return false;
                left_ = f_[pos_++];
            }
            if (pos_ >= f_.size()) return false;
            // Each new byte goes above the bits already held, which is why codes come out least
            // significant bit first.
            acc_ |= std::uint32_t{f_[pos_++]} << bits_;
            bits_ += 8;
            --left_;
        }
        // Example: acc 0xABCD with 16 bits and width 9 gives code 0x1CD, leaving acc 0x55 with 7
        // bits.
        code = acc_ & ((1u << width) - 1);
        acc_ >>= width;
        bits_ -= width;
        return true;
    }

private:
    std::span<const std::uint8_t> f_;
    std::size_t pos_;
    std::uint32_t left_ = 0;  // bytes left in the current sub-block
    // Bits read but not yet returned, lowest first, and how many of them are valid.
    std::uint32_t acc_ = 0;
    std::uint32_t bits_ = 0;
};

// Each code's string is its prefix code's string followed by last; first and length give a
// string's first byte and size without unwinding it.
struct StringTable {
    std::uint16_t prefix[kCodes];
    std::uint8_t last[kCodes];
    std::uint8_t first[kCodes];
    std::uint16_t length[kCodes];
};

// The LZW pixel stream into the planes, a row at a time. Decoding stops once
// no later pixel can land in the planes; what was written stays.
class LzwDecoder {
public:
    // The palette is split into one table per channel so put_row looks each index up once per
    // plane.
    LzwDecoder(PixelPlanes& planes, const GifPalette& palette, bool interlaced)
        : planes_(planes), rows_(planes.height, interlaced), width_(planes.width) {
        // Indices past the table stay black.
        for (std::uint32_t i = 0; i < palette.count && i < 256; ++i) {
            red_[i] = palette.colours[i][0];
            green_[i] = palette.colours[i][1];
            blue_[i] = palette.colours[i][2];
        }
    }

    // false: the refusal of a string longer than the unwinding stack.
    bool run(CodeReader& in, std::uint32_t min_size) {
        // An empty image needs no string table and leaves the planes as created.
        if (width_ == 0 || rows_.done()) return true;
        // After flush_full_rows fewer than width_ indices stay, and emit with its extra byte adds
        // at most kCodes more, so fill_ never passes width_ + kCodes.
        line_ = std::make_unique<std::uint8_t[]>(width_ + kCodes);  // a row short of full, and one string
        table_ = std::make_unique<StringTable>();
        // The clear and end codes sit right above the literal indices; for min_size 8 they are 256
        // and 257.
        const std::uint32_t clear = 1u << min_size, end = clear + 1;
        // Only the literal codes are preset; entries from clear + 2 up are filled as codes arrive.
        for (std::uint32_t c = 0; c < clear; ++c) {
            table_->last[c] = table_->first[c] = static_cast<std::uint8_t>(c);
            table_->length[c] = 1;
        }
        // Codes start one bit wider than the literal size; next is the first free entry, and limit
        // is the entry count at which the width grows.
        std::uint32_t width = min_size + 1, next = clear + 2, limit = 1u << width;
        // previous -1 marks the first code after the start or a clear: that code adds no entry.
        std::int32_t previous = -1;
        std::uint32_t code;
        while (!rows_.done() && in.read(width, code)) {
            if (code == clear) {
                width = min_size + 1;
                next = clear + 2;
                limit = 1u << width;
                previous = -1;
                continue;
            }
            // The end code, a code past the next free entry, or the next entry with no previous
            // string to build it from all stop decoding; rows placed so far stay.
            if (code == end || code > next || (code == next && previous < 0)) break;
            std::uint8_t head;
            // A known code: its string goes out, and its first byte becomes the last byte of the
            // new entry.
            if (code < next) {
                if (!emit(code, 0)) return false;
                head = table_->first[code];
            } else {
                // The previous string followed by its own first byte.
                if (!emit(static_cast<std::uint32_t>(previous), 1)) return false;
                head = table_->first[previous];
                // The byte that emit left room for with its extra count.
                line_[fill_++] = head;
            }
            // Once all 4096 entries exist no more are added, and codes stay 12 bits wide until a
            // clear.
            if (previous >= 0 && next < kCodes) {
                table_->prefix[next] = static_cast<std::uint16_t>(previous);
                table_->last[next] = head;
                table_->first[next] = table_->first[previous];
                table_->length[next] = static_cast<std::uint16_t>(table_->length[previous] + 1);
                ++next;
                // Example, min_size 8: codes are 9 bits until next reaches 512, then 10 bits until
                // 1024, and so on up to 12.
                if (width < 12 && next == limit) {
                    limit <<= 1;
                    ++width;
                }
            }
            previous = static_cast<std::int32_t>(code);
            // Full rows leave the buffer after every code, so only a partial row and one string
            // are ever held.
            flush_full_rows();
        }
        // A last partial row goes to the start of its plane row; the rest of that row and later
        // rows keep what the planes were created with.
        if (!rows_.done() && fill_ > 0) put_row(fill_);
        return true;
    }

private:
    // The string of code written in order at the end of the line; false when it
    // and the extra bytes that follow it would pass the unwinding stack.
    bool emit(std::uint32_t code, std::uint32_t extra) {
        const std::uint32_t n = table_->length[code];
        if (n + extra > kCodes) return false;
        std::uint8_t* out = line_.get() + fill_;
        // The prefix chain is walked from the string's end, so out[n - 1] gets the code's own last
        // byte and out[0] the string's first.
        for (std::uint32_t i = n; i-- > 0;) {
            out[i] = table_->last[code];
            code = table_->prefix[code];
        }
        fill_ += n;
        return true;
    }

    // Writes as many whole rows as the buffer holds, then moves the leftover indices to the front.
    void flush_full_rows() {
        std::uint32_t used = 0;
        while (fill_ - used >= width_ && !rows_.done()) {
            put_row(width_, used);
            used += width_;
        }
        // With every row placed no later pixel can land, so the leftover is dropped and run's loop
        // stops.
        if (rows_.done()) {
            fill_ = 0;
        } else if (used > 0) {
            std::memmove(line_.get(), line_.get() + used, fill_ - used);
            fill_ -= used;
        }
    }

    // Looks count indices up through the channel tables into the current plane row, then advances
    // RowOrder, so a short row still uses up its row.
    void put_row(std::uint32_t count, std::uint32_t from = 0) {
        const std::size_t at = std::size_t{rows_.row()} * width_;
        std::uint8_t* r = planes_.plane(0) + at;
        std::uint8_t* g = planes_.plane(1) + at;
        std::uint8_t* b = planes_.plane(2) + at;
        const std::uint8_t* index = line_.get() + from;
        for (std::uint32_t c = 0; c < count; ++c) {
            r[c] = red_[index[c]];
            g[c] = green_[index[c]];
            b[c] = blue_[index[c]];
        }
        rows_.advance();
    }

    PixelPlanes& planes_;
    RowOrder rows_;
    std::uint32_t width_;
    std::uint8_t red_[256] = {}, green_[256] = {}, blue_[256] = {};
    std::unique_ptr<std::uint8_t[]> line_;
    std::uint32_t fill_ = 0;
    std::unique_ptr<StringTable> table_;
};

// Every damaged block before the image fails with this one status.
Failure unusable() { return Failure::status(pix::STATUS_UNUSABLE); }

}  // namespace

bool read_colour_table(std::span<const std::uint8_t> file, std::size_t& pos, GifPalette& palette) {
    const std::size_t bytes = 3 * std::size_t{palette.count};
    // Comparing bytes with size - pos keeps pos + bytes from overflowing; moving pos to the end on
    // failure makes every later read there fail too.
    if (pos > file.size() || bytes > file.size() - pos) {
        pos = file.size();
        return false;
    }
    for (std::uint32_t i = 0; i < palette.count; ++i) {
        const std::uint8_t* e = file.data() + pos + 3 * i;
        palette.colours[i] = {e[0], e[1], e[2]};
        // The weights 77, 150 and 28 sum to 255, so white gives grey 255 and black gives 0.
        palette.greys[i] = static_cast<std::uint8_t>((77 * e[0] + 150 * e[1] + 28 * e[2]) / 255);
    }
    // decode refuses an image when no table has set this.
    palette.present = true;
    pos += bytes;
    return true;
}

void unique_transparent_colour(GifPalette& palette) {
    const std::int32_t t = palette.transparent;
    // An index outside the table in use leaves the palette as it is.
    if (t < 0 || static_cast<std::uint32_t>(t) >= palette.count) return;
    // The min keeps both scans inside the 256-entry arrays.
    const std::uint32_t count = std::min<std::uint32_t>(palette.count, 256);
    bool shared = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only an exact match of all three channels with another entry counts as shared.
        shared |= static_cast<std::int32_t>(i) != t && palette.colours[i] == palette.colours[t];
    }
    if (!shared) return;
    static constexpr std::uint8_t kGreys[] = {248, 232, 216, 200, 184, 168, 152, 136, 112, 96, 80, 64, 48, 32, 16, 0};
    // Candidates are tried brightest first; when all 16 are taken, the transparent entry keeps its
    // shared colour.
    for (const std::uint8_t c : kGreys) {
        bool taken = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Example, candidate 248: any other entry with a grey from 248 to 255 takes it, and
            // 232 is tried next.
            taken |= static_cast<std::int32_t>(i) != t && palette.greys[i] >= c && palette.greys[i] <= c + 7;
        }
        if (taken) continue;
        palette.colours[t] = {c, c, c};
        palette.greys[t] = c;
        return;
    }
}

Result<PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget) {
    // 13 bytes cover the 6-byte signature and version and the 7-byte logical screen descriptor;
    // the signature bytes are not looked at.
    if (file.size() < 13) return unusable();
    GifPalette palette;
    std::size_t pos = 13;
    // Bit 7 of the packed byte flags a global table; its low 3 bits n give 2 << n entries, so 7
    // gives 256.
    if (file[10] & 0x80) {
        palette.count = 2u << (file[10] & 7);
        if (!read_colour_table(file, pos, palette)) return unusable();
    }

    // Extensions up to the first image descriptor.
    for (;;) {
        if (pos >= file.size()) return unusable();
        // 0x2C starts an image descriptor and 0x21 an extension; any other byte before the image
        // fails.
        if (file[pos] == 0x2C) break;
        // Three bytes are the introducer, the label and at least the first sub-block size.
        if (file[pos] != 0x21 || file.size() - pos < 3) return unusable();
        const bool graphic_control = file[pos + 1] == 0xF9;
        pos += 2;
        for (;;) {
            if (pos >= file.size()) return unusable();
            const std::size_t n = file[pos++];
            if (n == 0) break;
            if (n > file.size() - pos) return unusable();
            // In a 4-byte graphic control block, bit 0 of the first byte flags a transparent index
            // held in the fourth byte; a later such block overwrites an earlier one.
            if (graphic_control && n == 4 && (file[pos] & 1)) palette.transparent = file[pos + 3];
            pos += n;
        }
    }

    // The descriptor is 10 bytes from its 0x2C: width at +5, height at +7, flags at +9, the 16-bit
    // values little-endian.
    if (file.size() - pos < 10) {
        return Failure::refusal(kRefusalLabel,
                                "a short read of the image descriptor: the file ends inside the first image's "
                                "descriptor");
    }
    const std::uint32_t width = le16(file, pos + 5), height = le16(file, pos + 7), flags = file[pos + 9];
    pos += 10;
    // A local table's count replaces the global one, so the transparent index is then checked
    // against the local size.
    if (flags & 0x80) {
        palette.count = 2u << (flags & 7);
        if (!read_colour_table(file, pos, palette)) {
            return Failure::refusal(kRefusalLabel,
                                    "a short read of the local colour table: the file ends inside the first "
                                    "image's colour table");
        }
    }
    // Runs once both tables are read, so it works on the colours actually in use.
    unique_transparent_colour(palette);
    if (!palette.present) {
        return Failure::refusal(kRefusalLabel,
                                "neither a global nor a local colour table: the palette and the grey table the DLL "
                                "reads are the uninitialised stack of its header");
    }

    // A failed create is returned as it is.
    auto made = PixelPlanes::create(budget, width, height, pix::plane_flag::Colour);
    if (!made) return made;
    PixelPlanes& planes = *made;
    // Only a transparent index inside the table in use marks the image; its colour is the one
    // unique_transparent_colour may have replaced.
    if (palette.transparent >= 0 && static_cast<std::uint32_t>(palette.transparent) < palette.count) {
        planes.image_flags |= pix::image_flag::Transparent;
        const auto& c = palette.colours[palette.transparent];
        planes.transparent = {c[0], c[1], c[2]};
    }

    // The LZW minimum code size byte must be 1 to 8; anything else fails with the generic store
    // status.
    if (pos >= file.size() || file[pos] < 1 || file[pos] > 8) return Failure::status(store::kStatusFailed);
    const std::uint32_t min_size = file[pos];
    // The code reader starts at the first sub-block size byte after the code size.
    CodeReader codes(file, pos + 1);
    // Bit 6 of the descriptor flags marks an interlaced image.
    LzwDecoder lzw(planes, palette, (flags & 0x40) != 0);
    // run is false only for a string too long for the line buffer; data that ends early or holds a
    // bad code still returns the picture.
    if (!lzw.run(codes, min_size)) {
        return Failure::refusal(kRefusalLabel,
                                "a string of more than 0x1000 bytes: the DLL's 0x1000-byte buffer overflows");
    }
    // made owns the planes that lzw filled through its reference.
    return made;
}

}  // namespace conv::gif_in
