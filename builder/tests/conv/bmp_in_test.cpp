// The BMP reader: header outcomes, the pixel forms on small files, and the
// run-length decoding held to a pixel-by-pixel walk of the same stream.
#include "image_fixtures.h"
#include "image_support.h"

#include <random>

namespace {

using namespace image_fixtures;
using image_test::outcome;
using image_test::Rgb;
// Checks the BMP reader through a wrapper that passes one shared budget to every decode. Header
// and size cases are compared as outcome strings. The pixel forms are compared as rows of colours,
// read top first through rows_of. A file whose pixel data starts one byte before its end must give
// either a labelled refusal or an all-black plane. walk_rle is a reference that writes run-length
// streams pixel by pixel in 32-bit unsigned positions, and a seeded random test requires the
// reader's plane to match it for thousands of RLE8 and RLE4 streams.
conv::Result<conv::pix::PixelPlanes> decode(const Bytes& file) {
    // Being static, the same budget object serves every decode in this file, so anything it
    // accumulates carries over from one test to the next.
    static conv::pix::PictureBudget budget;
    return conv::bmp_in::decode(file, budget);
}

// Rows from the top, as colours.
std::vector<std::vector<Colour>> rows_of(const Bytes& file) {
    const auto r = decode(file);
    // A failed decode gives no rows; PixelForms asserts success first, so an empty result can only
    // match the height 0 case.
    if (!r) return {};
    const Rgb rgb = image_test::rgb_of(*r);
    std::vector<std::vector<Colour>> rows(rgb.height);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        // Each pixel's first three samples become a Colour; y counts from the top of the plane,
        // while the file stores its rows bottom up.
        for (std::uint32_t x = 0; x < rgb.width; ++x) rows[y].push_back({rgb.at(x, y)[0], rgb.at(x, y)[1], rgb.at(x, y)[2]});
    }
    return rows;
}

std::vector<Colour> grey_ramp(int n) {
    std::vector<Colour> p;
    // Entry i is grey i, so with this palette a pixel's red sample equals the index it was written
    // with.
    for (int i = 0; i < n; ++i) p.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
    return p;
}

TEST(BmpInput, HeaderOutcomes) {
    // A 2 x 1 eight-bit file whose palette has the given number of white entries; the four zero
    // bytes are the row of two indices padded to four.
    auto eight = [](std::uint32_t colours_used, std::size_t entries) {
        Bmp b{2, 1, 8};
        b.colours_used = colours_used;
        b.palette.assign(entries, W);
        b.pixels = {0, 0, 0, 0};
        return b;
    };
    Bmp wide{16001, 1, 24};
    // 0xFFFFFFFF in the signed height field is -1, and it gets the same status as the over-wide
    // width.
    Bmp negative{1, 0xFFFFFFFF, 24};
    Bmp rle24{1, 1, 24};
    // Compression 1 on 24-bit pixels; the over-wide copy below gets the width status instead, so
    // the size check comes before this one.
    rle24.compression = 1;
    rle24.pixels = {1, 2, 3, 0};
    Bmp rle24_wide = rle24;
    rle24_wide.width = 16001;
    Bmp zero_bits{1, 1, 0};
    Bmp sixteen{1, 1, 16};
    sixteen.pixels = {0, 0, 0, 0};
    Bmp thirty_two{1, 1, 32};
    thirty_two.pixels = {0, 0, 0, 0};
    Bytes not_bm = eight(0, 256).build();
    // Only the second signature byte changes; the rest of the file stays whole.
    not_bm[1] = 'A';
    const Bytes whole = eight(0, 256).build();

    // The palette rows pin how colours_used sizes the palette read: 0 reads 256 entries, so ten
    // present fall short; 10 reads exactly the ten written; 300 is read as 256, refused with ten
    // entries and accepted with 256.
    struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"empty", {}, "status 84020004"},
        {"the signature alone", {'B', 'M'}, "status 84020004"},
        {"53 bytes", Bytes(whole.begin(), whole.begin() + 53), "status 84020004"},
        {"not BM", not_bm, "status 84020004"},
        {"0 bits", zero_bits.build(), "status 84020004"},
        {"16 bits", sixteen.build(), "status 84020004"},
        {"32 bits", thirty_two.build(), "status 84020004"},
        {"palette cut (256 entries read)", eight(0, 10).build(), "status 84020004"},
        {"10 colours used, 10 entries", eight(10, 10).build(), "planes"},
        {"300 colours used read as 256", eight(300, 10).build(), "status 84020004"},
        {"300 colours used, 256 entries", eight(300, 256).build(), "planes"},
        {"width 16001", wide.build(), "status 84010001"},
        {"negative height", negative.build(), "status 84010001"},
        {"compressed 24-bit pixels", rle24.build(), "status 80000000"},
        {"compressed 24-bit pixels too wide", rle24_wide.build(), "status 84010001"},
    };
    // Each decode is reduced to an outcome string (planes, a status code, or a refusal label and
    // text) and compared with the expectation, with c.what naming the failing case.
    for (const Case& c : cases) image_test::expect_outcome(outcome(decode(c.file)), c.expected, c.what);
}

TEST(BmpInput, PixelDataOneByteBeforeTheEnd) {
    // Every case puts a single pixel byte at the file's last byte. The indexed forms, the RLE ones
    // and 1-bit at width 0 are refused. Uncompressed 8-bit at width 0 or height 0 and 24-bit are
    // accepted and decode all black.
    struct Case {
        std::uint32_t bits, compression, width, height;
        bool refused;
    } cases[] = {
        {1, 0, 2, 2, true},  {4, 0, 2, 2, true}, {8, 0, 2, 2, true}, {8, 1, 2, 2, true}, {4, 2, 2, 2, true},
        {8, 0, 0, 2, false},  // uncompressed 8-bit, width 0
        {1, 0, 0, 2, true},   {8, 1, 0, 2, true}, {8, 0, 2, 0, false}, {24, 0, 2, 2, false},
    };
    for (const Case& c : cases) {
        Bmp b{c.width, c.height, c.bits, c.compression};
        // Indexed forms get a full palette of 2^bits white entries, e.g. 16 for 4 bits; 24-bit
        // files carry none.
        if (c.bits != 24) b.palette.assign(std::size_t{1} << c.bits, W);
        b.pixels = {0x11};
        const Bytes file = b.build();
        // The first build only measures the file; the rebuild sets the offset to its size minus
        // one, the case the refusal text below describes.
        b.offset = static_cast<std::int64_t>(file.size() - 1);
        const auto r = decode(b.build());
        SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression << ", " << c.width << " x "
                                        << c.height);
        if (c.refused) {
            ASSERT_FALSE(r);
            ASSERT_TRUE(r.error().is_refusal());
            EXPECT_EQ(r.error().refusal().label, conv::bmp_in::kRefusalLabel);
            // Only the start of the refusal text is checked, along with the reader's label.
            EXPECT_TRUE(r.error().refusal().text.starts_with("a BMP whose bfOffBits is one byte below its size"));
            continue;
        }
        ASSERT_TRUE(r) << outcome(r);
        const Rgb rgb = image_test::rgb_of(*r);
        // An accepted file shows nothing of the 0x11 byte: every sample is zero.
        EXPECT_EQ(rgb.pixels, Bytes(rgb.pixels.size(), 0)) << "black";
    }
}

TEST(BmpInput, PixelForms) {
    auto bmp = [](std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t compression,
                  std::vector<Colour> palette, Bytes pixels, std::uint32_t colours_used = 0) {
        Bmp b{w, h, bits, compression, colours_used};
        b.palette = std::move(palette);
        b.pixels = std::move(pixels);
        return b.build();
    };
    const auto ramp = grey_ramp(256);
    auto grey = [](int v) { return Colour{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)}; };
    Bytes pal_at_length = bmp(2, 1, 8, 0, ramp, {});
    {  // the pixel data offset at the end of the file: all black
        Bmp b{2, 1, 8};
        b.palette = ramp;
        // The first build, with no pixel bytes, gives the length the offset is set to, so the
        // pixel data starts exactly at the end.
        b.offset = static_cast<std::int64_t>(b.build().size());
        pal_at_length = b.build();
    }
    // Worked rows: at 1 bit the bottom row comes first, so 0x80 gives W,K at the bottom and 0x40
    // gives K,W on top. 0x15 at 4 bits holds indices 1 and 5; 5 is past the three colours used and
    // shows black. In 8 bits cut short, {1,2,3,0} fill the bottom row with its pad, and the lone 4
    // starts the top row. 24-bit bytes are blue, green, red, so 1,2,3 reads as {3,2,1}.
    struct Case {
        const char* what;
        Bytes file;
        // Rows top first, missing pixels black. At width 4 and 24 bits a row takes 12 bytes; the
        // six bytes of 9 given for the top row leave it all black, unlike the 8-bit row cut short.
        std::vector<std::vector<Colour>> rows;
    } cases[] = {
        {"1 bit, rows bottom up", bmp(2, 2, 1, 0, {K, W}, {0x80, 0, 0, 0, 0x40, 0, 0, 0}), {{K, W}, {W, K}}},
        {"1 bit, compression ignored", bmp(2, 1, 1, 3, {K, W}, {0x40, 0, 0, 0}), {{K, W}}},
        {"4 bits, index past 3 colours used", bmp(2, 1, 4, 0, {R, G, B}, {0x15, 0, 0, 0}, 3), {{G, K}}},
        {"4 bits, compression 1 read uncompressed", bmp(2, 1, 4, 1, grey_ramp(16), {0x2F, 0, 0, 0}), {{grey(2), grey(15)}}},
        {"8 bits, compression 2 read uncompressed", bmp(3, 1, 8, 2, ramp, {7, 8, 9, 0}), {{grey(7), grey(8), grey(9)}}},
        {"8 bits, rows cut short", bmp(3, 2, 8, 0, ramp, {1, 2, 3, 0, 4}), {{grey(4), K, K}, {grey(1), grey(2), grey(3)}}},
        {"8 bits, offset at the end", pal_at_length, {{K, K}}},
        {"24 bits", bmp(2, 1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}), {{{3, 2, 1}, {6, 5, 4}}}},
        {"24 bits, top row cut inside its chunk",
         bmp(4, 2, 24, 0, {}, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 9, 9, 9, 9, 9, 9}),
         {{K, K, K, K}, {grey(1), grey(2), grey(3), grey(4)}}},
        {"height 0", bmp(3, 0, 8, 0, ramp, {}), {}},
        {"RLE8 runs and end of line", bmp(3, 2, 8, 1, ramp, {3, 5, 0, 0, 3, 7, 0, 1}),
         {{grey(7), grey(7), grey(7)}, {grey(5), grey(5), grey(5)}}},
        {"RLE8 run past the width", bmp(3, 2, 8, 1, ramp, {5, 1}), {{K, K, K}, {grey(1), grey(1), grey(1)}}},
        {"RLE8 absolute run with padding", bmp(4, 1, 8, 1, ramp, {0, 3, 10, 11, 12, 99, 1, 13}),
         {{grey(10), grey(11), grey(12), grey(13)}}},
        {"RLE8 delta", bmp(3, 2, 8, 1, ramp, {0, 2, 1, 1, 1, 9}), {{K, grey(9), K}, {K, K, K}}},
        {"RLE8 end of line on row 0 stops", bmp(2, 1, 8, 1, ramp, {1, 4, 0, 0, 2, 6}), {{grey(4), K}}},
        {"RLE8 end of bitmap", bmp(2, 1, 8, 1, ramp, {1, 4, 0, 1, 1, 6}), {{grey(4), K}}},
        {"RLE8 cut inside an absolute run", bmp(4, 1, 8, 1, ramp, {0, 4, 10, 11}), {{grey(10), grey(11), K, K}}},
        {"RLE4 run of alternating nibbles", bmp(5, 1, 4, 2, grey_ramp(16), {5, 0x12}),
         {{grey(1), grey(2), grey(1), grey(2), grey(1)}}},
        {"RLE4 absolute run of 5 with padding", bmp(6, 1, 4, 2, grey_ramp(16), {0, 5, 0x12, 0x34, 0x50, 99, 1, 0x70}),
         {{grey(1), grey(2), grey(3), grey(4), grey(5), grey(7)}}},
        {"RLE4 absolute run of 4 without padding", bmp(5, 1, 4, 2, grey_ramp(16), {0, 4, 0x12, 0x34, 1, 0x70}),
         {{grey(1), grey(2), grey(3), grey(4), grey(7)}}},
        // Below row 0 the row wraps to 2^32 - 1: of a run of five from there, the last two land at the top left.
        {"RLE4 run wrapping past 2^32", bmp(3, 2, 4, 2, grey_ramp(16), {0, 2, 0, 2, 5, 0x12}),
         {{grey(2), grey(1), K}, {K, K, K}}},
        {"RLE window of no bytes", bmp(2, 1, 8, 1, ramp, {}), {{K, K}}},
    };
    // RLE traces: {3,5,0,0,3,7,0,1} fills the bottom row with 5, ends the line, fills the top row
    // with 7 and ends the bitmap. {5,1} at width 3 writes three 1s and drops the two past the
    // width. {0,2,1,1,1,9} moves one right and one up before writing 9. In RLE4,
    // {0,5,0x12,0x34,0x50} is five nibbles in three bytes, then pad 99, then {1,0x70} writes 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = decode(c.file);
        ASSERT_TRUE(r) << outcome(r);
        EXPECT_EQ(rows_of(c.file), c.rows);
    }
}

// The run-length forms as a walk pixel by pixel, positions in 32-bit unsigned
// arithmetic: what the reader's arithmetic cutting of runs must reproduce.
// Each pixel's last written index, or -1.
std::vector<int> walk_rle(const Bytes& w, bool nibbles, std::uint32_t width, std::uint32_t height) {
    // Entries stay -1 for pixels never written; the plane is top first, indexed row * width + x.
    std::vector<int> out(std::size_t{width} * height, -1);
    const std::uint32_t count = width * height;
    // Decoding starts on the bottom row, height - 1, at the left.
    std::uint32_t row = height - 1, x = 0;
    std::size_t pos = 0;
    // Reads one byte and returns false once the stream is used up, which ends the walk wherever
    // that happens.
    auto next = [&](std::uint32_t& v) {
        if (pos >= w.size()) return false;
        v = w[pos++];
        return true;
    };
    auto put = [&](std::uint32_t index) {
        // In uint32 arithmetic a row wrapped below 0 wraps this index too. For width 3 and row
        // 2^32 - 1, at is x - 3 mod 2^32, so x 0 to 2 are dropped and x 3 and 4 land on pixels 0
        // and 1. An x past the width writes into the next plane row down, or is dropped on the
        // bottom row.
        const std::uint32_t at = row * width + x;
        if (at < count) out[at] = static_cast<int>(index);
        ++x;
    };
    // A stream shorter than one command writes nothing; the random test clears one-byte streams to
    // match.
    if (w.size() < 2) return out;
    for (;;) {
        std::uint32_t n, b;
        if (!next(n) || !next(b)) break;
        if (n > 0) {
            // An encoded run of n pixels; RLE4 alternates the high nibble then the low, so
            // {5,0x12} gives 1,2,1,2,1.
            for (std::uint32_t k = 0; k < n; ++k) put(nibbles ? ((k & 1) ? b & 15 : b >> 4) : b);
        } else if (b == 0) {
            // End of line on the top row stops decoding instead of moving above it.
            if (row == 0) break;
            --row;
            x = 0;
        } else if (b == 1) {
            break;
        } else if (b == 2) {
            std::uint32_t dx, dy;
            // A delta missing its two operand bytes ends the walk; the moves are unsigned, so row
            // may wrap below 0.
            if (!next(dx) || !next(dy)) break;
            x += dx;
            row -= dy;
        } else {
            // An absolute run of b pixels; nibble runs pack two per byte, so b = 5 reads 3 bytes.
            const std::uint32_t bytes = nibbles ? (b + 1) / 2 : b;
            bool cut = false;
            for (std::uint32_t i = 0; i < bytes && !cut; ++i) {
                std::uint32_t v;
                if (!next(v)) {
                    cut = true;
                    break;
                }
                if (nibbles) {
                    put(v >> 4);
                    // For an odd count the final byte gives only its high nibble.
                    if (2 * i + 1 < b) put(v & 15);
                } else {
                    put(v);
                }
            }
            // Running out inside an absolute run ends the walk, keeping the pixels already put.
            if (cut) break;
            // Absolute data is padded to an even byte count; if this skips past the end, the next
            // read fails and the walk stops.
            if (bytes & 1) ++pos;
        }
    }
    return out;
}

TEST(BmpInput, RunLengthDecodingMatchesAPixelWalk) {
    // A fixed seed keeps the 3000 rounds the same on every run.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const bool nibbles = round % 2 == 1;
        const std::uint32_t width = 1 + rng() % 6, height = 1 + rng() % 5;
        Bytes w;
        const int pairs = 1 + static_cast<int>(rng() % 12);
        for (int p = 0; p < pairs; ++p) {
            switch (rng() % 6) {
                // A delta: dx is any byte, dy is 0 to 2 or, one time in four, any byte, so rows
                // often wrap.
                case 0: append(w, {0, 2, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3)}); break;
                // An end of line, an end of bitmap, or a delta whose operands come from whatever
                // bytes follow.
                case 1: append(w, {0, static_cast<std::uint8_t>(rng() % 3)}); break;
                case 2: {
                    const std::uint8_t n = static_cast<std::uint8_t>(3 + rng() % 9);
                    append(w, {0, n});
                    // Writes one byte more than the run's data: the pad when the byte count is
                    // odd, otherwise the first byte of the next command.
                    for (std::uint32_t i = 0; i < (nibbles ? (n + 1u) / 2 : n) + 1u; ++i) w.push_back(static_cast<std::uint8_t>(rng()));
                    break;
                }
                // An encoded run of random count and value; a zero count turns it into an escape.
                default: append(w, {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
            }
        }
        // One round in four cuts the stream at a random length, possibly to nothing.
        if (rng() % 4 == 0) w.resize(rng() % (w.size() + 1));
        if (w.size() == 1) w.clear();  // a one-byte window is refused
        // Palette entry i is grey i, so each pixel shows the index written.
        Bmp b{width, height, nibbles ? 4u : 8u, nibbles ? 2u : 1u};
        b.palette = grey_ramp(nibbles ? 16 : 256);
        b.pixels = w;
        const auto r = decode(b.build());
        // Every stream, cut or not, must decode.
        ASSERT_TRUE(r) << outcome(r);
        const Rgb rgb = image_test::rgb_of(*r);
        const auto want = walk_rle(w, nibbles, width, height);
        for (std::size_t i = 0; i < want.size(); ++i) {
            // Unwritten pixels are expected black; the first mismatch stops the test and reports
            // its round and pixel.
            ASSERT_EQ(rgb.pixels[3 * i], want[i] < 0 ? 0 : want[i]) << "round " << round << ", pixel " << i;
        }
    }
}

}  // namespace
