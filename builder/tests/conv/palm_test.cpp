// The Palm bitmap encoder: packed rows, the three compressed forms and the
// choice between them, each checked against the document reader's decoder.
#include "conv/palm.h"

#include "deflate/deflate.h"
#include "picture_planes.h"
#include "read/palm.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace picture_test;
using Bytes = std::vector<std::uint8_t>;
namespace palm = conv::palm;

Bytes pack(palm::Packer packer, const PixelPlanes& p, std::uint32_t count) {
    Bytes out(2 * count, 0xAA);
    EXPECT_EQ(packer(p, 0, 0, count, out.data()), 0u);
    out.resize(palm::packed_length(count, packer == palm::pack_1bit   ? 1
                                          : packer == palm::pack_2bit ? 2
                                          : packer == palm::pack_4bit ? 4
                                          : packer == palm::pack_8bit ? 8
                                                                      : 16));
    return out;
}

TEST(PalmBitmap, RowBytesPerDepth) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 2}, {2, 4}, {4, 6}, {8, 10}, {16, 20}};
    for (const auto& [depth, bytes] : cases) EXPECT_EQ(palm::row_bytes(10, depth), bytes) << depth;
    EXPECT_EQ(palm::row_bytes(17, 1), 4u);  // whole 16-bit words
}

TEST(PalmBitmap, PackersOfEachDepth) {
    PictureBudget budget;
    EXPECT_EQ(pack(palm::pack_1bit, grey(budget, 3, 1, {0, 255, 0}), 3), (Bytes{0xA0}));
    EXPECT_EQ(pack(palm::pack_2bit, grey(budget, 3, 1, {0, 85, 170}), 3), (Bytes{0xE7}));
    EXPECT_EQ(pack(palm::pack_4bit, grey(budget, 3, 1, {0, 17, 34}), 3), (Bytes{0xFE, 0xDF}));
    EXPECT_EQ(pack(palm::pack_1bit, grey(budget, 9, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}), 9), (Bytes{0xFF, 0x80}));

    const PixelPlanes c = colour(budget, 4, 1, {255, 255, 255, 0, 0, 0, 0, 0, 153, 50, 50, 50});
    EXPECT_EQ(pack(palm::pack_8bit, c, 4), (Bytes{0, 255, 107, 255}));
    EXPECT_EQ(palm::cube_index(0, 0, 1), 209);
    const PixelPlanes d = colour(budget, 2, 1, {255, 255, 255, 8, 4, 8});
    EXPECT_EQ(pack(palm::pack_16bit, d, 2), (Bytes{0xFF, 0xFF, 0x08, 0x21}));

    // Colour packers read colour rows only; grey reads need a plane and a start inside.
    Bytes out(16);
    const PixelPlanes g = grey(budget, 3, 1, {1, 2, 3});
    EXPECT_EQ(palm::pack_8bit(g, 0, 0, 3, out.data()), conv::pix::STATUS_NOT_COLOUR);
    EXPECT_EQ(palm::pack_16bit(g, 0, 0, 3, out.data()), conv::pix::STATUS_NOT_COLOUR);
    EXPECT_EQ(palm::grey_row(g, 3, 0, 1, out.data()), conv::pix::STATUS_OUTSIDE);
    EXPECT_EQ(palm::grey_row(PixelPlanes{}, 0, 0, 1, out.data()), conv::pix::STATUS_NO_PLANE);
}

TEST(PalmBitmap, CopyTileChecksItsStart) {
    PictureBudget budget;
    const PixelPlanes g = grey(budget, 4, 2, {0, 255, 0, 255, 255, 0, 255, 0});
    Bytes buffer(6, 0);
    auto end = palm::copy_tile(buffer, 4, 2, 0, 0, 4, 2, g, palm::pack_1bit);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, 7u);  // the second row starts at 6 and takes one byte
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0, 0xA0, 0, 0x50}));
    Bytes short_buffer(2, 0);
    auto past = palm::copy_tile(short_buffer, 3, 2, 0, 0, 4, 1, g, palm::pack_1bit);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().status_code(), palm::STATUS_OUTSIDE_BUFFER);
    auto negative = palm::copy_tile(short_buffer, 0x80000000u, 2, 0, 0, 4, 1, g, palm::pack_1bit);
    ASSERT_FALSE(negative.ok());
    EXPECT_EQ(negative.error().status_code(), palm::STATUS_OUTSIDE_BUFFER);
}

TEST(PalmBitmap, CompressedStreams) {
    const Bytes eight(8, 0x42);
    EXPECT_EQ(palm::rle_stream(eight, 8, 1), (Bytes{8, 0x42}));
    EXPECT_EQ(palm::packbits_stream(eight, 8, 1, 1), (Bytes{0xF9, 0x42}));
    const Bytes three = {1, 2, 3};
    EXPECT_EQ(palm::packbits_stream(three, 3, 1, 1), (Bytes{2, 1, 2, 3}));
    // A literal stops before three equal units; runs never cross rows.
    const Bytes mixed = {1, 2, 7, 7, 7, 7, 3, 3};
    EXPECT_EQ(palm::packbits_stream(mixed, 8, 1, 1), (Bytes{1, 1, 2, 0xFD, 7, 1, 3, 3}));
    EXPECT_EQ(palm::rle_stream(Bytes{5, 5, 5, 5}, 2, 2), (Bytes{2, 5, 2, 5}));
    // Two-byte units at depth 16.
    EXPECT_EQ(palm::packbits_stream(Bytes{1, 2, 1, 2, 1, 2}, 6, 1, 2), (Bytes{0xFE, 1, 2}));
    // A run longer than a count byte holds.
    const Bytes long_row(300, 9);
    EXPECT_EQ(palm::rle_stream(long_row, 300, 1), (Bytes{255, 9, 45, 9}));
    EXPECT_EQ(palm::scanline_size(Bytes(10, 1), 10, 1), 2u + 10u);
    const Bytes two_rows = {1, 2, 3, 4, 1, 2, 9, 4};
    EXPECT_EQ(palm::scanline_size(two_rows, 4, 2), 1u * 2 + 4 + 1);
    EXPECT_EQ(palm::scanline_stream(two_rows, 4, 2), (Bytes{0xF0, 1, 2, 3, 4, 0x20, 9}));
}

// Each stream unpacks with the reader's own unpacker to the rows it came from.
TEST(PalmBitmap, StreamsRoundTripThroughTheReader) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        const std::uint32_t pitch = 2 * (1 + rng() % 40), height = 1 + rng() % 12, levels = 1 + rng() % 4;
        Bytes rows(std::size_t{pitch} * height);
        for (std::uint8_t& b : rows) b = static_cast<std::uint8_t>(rng() % levels * 60);
        // Repeat some rows so the scanline form has work.
        for (std::uint32_t r = 1; r < height; ++r)
            if (rng() % 2) std::copy_n(rows.begin() + (r - 1) * pitch, pitch, rows.begin() + r * pitch);
        SCOPED_TRACE(round);
        Bytes out;
        ASSERT_TRUE(qr::read::palm::unpack_scanline(palm::scanline_stream(rows, pitch, height), pitch, height, out).ok());
        EXPECT_EQ(out, rows);
        out.clear();
        ASSERT_TRUE(qr::read::palm::unpack_rle(palm::rle_stream(rows, pitch, height), rows.size(), out).ok());
        EXPECT_EQ(out, rows);
        for (const std::uint32_t unit : {1u, 2u}) {
            out.clear();
            ASSERT_TRUE(qr::read::palm::unpack_packbits(palm::packbits_stream(rows, pitch, height, unit), rows.size(),
                                                        unit, out)
                            .ok());
            EXPECT_EQ(out, rows);
        }
        EXPECT_EQ(palm::scanline_size(rows, pitch, height), palm::scanline_stream(rows, pitch, height).size());
    }
}

struct Written {
    Bytes record;  // framed
    std::uint32_t size = 0;
};

Written write(const PixelPlanes& p, std::uint32_t depth, bool compress) {
    const std::uint32_t raw = palm::header_size(depth) + palm::row_bytes(p.width, depth) * p.height;
    Bytes buffer(4 + raw, 0);
    auto size = palm::write_bitmap(buffer, 4, p, 0, 0, p.width, p.height, depth, compress);
    EXPECT_TRUE(size.ok());
    Written w;
    w.size = size.ok() ? *size : 0;
    w.record = deflate::frame_record(4, std::span(buffer).subspan(4, w.size));
    return w;
}

std::uint16_t be16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

TEST(PalmBitmap, ChoiceOfForm) {
    PictureBudget budget;
    // Every byte the same, rows of at most 127 bytes: RLE and PackBits tie, RLE wins.
    const PixelPlanes flat = filled(budget, 20, 6, 0, 0, 153);
    Written w = write(flat, 8, true);
    EXPECT_EQ(be16_at(w.record, 4 + 6), palm::kFlagCompressed);
    EXPECT_EQ(w.record[4 + 13], 1);
    EXPECT_EQ(w.size, 16u + 2 + 6 * 2);

    // Stripes running down: the scanline form.
    std::vector<std::uint8_t> stripes;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) stripes.push_back(x % 3 == 0 ? 0 : x % 3 == 1 ? 85 : 170);
    w = write(grey(budget, 16, 8, stripes), 2, true);
    EXPECT_EQ(w.record[4 + 13], 0);
    EXPECT_EQ(be16_at(w.record, 4 + 6), palm::kFlagCompressed);

    // Without the option, or when nothing is saved, the rows stay as they are.
    w = write(flat, 8, false);
    EXPECT_EQ(be16_at(w.record, 4 + 6), 0);
    EXPECT_EQ(w.size, 16u + 20 * 6);
    // One row of four different bytes: every form costs at least the row plus 2.
    w = write(colour(budget, 4, 1, {0, 0, 0, 255, 255, 255, 0, 0, 153, 0, 0, 51}), 8, true);
    EXPECT_EQ(be16_at(w.record, 4 + 6), 0);
    // Depth 16 carries the direct-colour block.
    w = write(flat, 16, false);
    EXPECT_EQ(be16_at(w.record, 4 + 6), palm::kFlagDirectColour);
    EXPECT_EQ(Bytes(w.record.begin() + 20, w.record.begin() + 28), (Bytes{5, 6, 5, 0, 0, 0, 0, 0}));
}

// The best size + 2 equal to the raw rows keeps them raw.
TEST(PalmBitmap, TieWithTheRawRowsStaysRaw) {
    PictureBudget budget;
    // Depth 1, 16 px wide (2 bytes a row), 2 rows of 0x00 0xFF: RLE 4 + 4 = 8, PackBits 3 + 3 = 6,
    // scanline 1 × 2 + 2 + 0 = 4: 4 + 2 = 6 > 4 raw bytes.
    std::vector<std::uint8_t> v;
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 16; ++x) v.push_back(x < 8 ? 255 : 0);
    Written w = write(grey(budget, 16, 2, v), 1, true);
    EXPECT_EQ(be16_at(w.record, 4 + 6), 0);
    // Four such rows: scanline 1 × 4 + 2 = 6, + 2 = 8 = the raw 8 bytes: still raw.
    v.insert(v.end(), v.begin(), v.end());
    w = write(grey(budget, 16, 4, v), 1, true);
    EXPECT_EQ(be16_at(w.record, 4 + 6), 0);
    // Five rows save a byte: scanline.
    v.insert(v.end(), v.begin(), v.begin() + 16);
    w = write(grey(budget, 16, 5, v), 1, true);
    EXPECT_EQ(be16_at(w.record, 4 + 6), palm::kFlagCompressed);
    EXPECT_EQ(w.record[4 + 13], 0);
}

// What the reader shows for a sample already on its depth's levels.
std::array<std::uint8_t, 3> shown(const PixelPlanes& p, std::uint32_t i, std::uint32_t depth) {
    if (depth <= 4) return {p.plane(0)[i], p.plane(0)[i], p.plane(0)[i]};
    const std::uint8_t r = p.plane(0)[i], g = p.plane(1)[i], b = p.plane(2)[i];
    if (depth == 8) return {r, g, b};
    return {static_cast<std::uint8_t>((r & 0xF8) | (r >> 3 & 7)), static_cast<std::uint8_t>((g & 0xFC) | (g >> 2 & 3)),
            static_cast<std::uint8_t>((b & 0xF8) | (b >> 3 & 7))};
}

// Random pictures already on their depth's levels decode to themselves, compressed or not.
TEST(PalmBitmap, RandomPicturesDecodeToThemselves) {
    std::mt19937 rng(11);
    PictureBudget budget;
    for (int round = 0; round < 80; ++round) {
        const std::uint32_t depth = std::array{1u, 2u, 4u, 8u, 16u}[round % 5];
        const std::uint32_t w = 1 + rng() % 300, h = 1 + rng() % 9;
        const bool compress = (round / 5) % 2 == 0;
        PixelPlanes p = random_picture(budget, rng, w, h, depth >= 8, depth <= 4 ? (1u << depth) : 6);
        if (depth == 16)
            for (std::uint32_t k = 0; k < 3; ++k)
                for (std::uint32_t i = 0; i < w * h; ++i) p.plane(k)[i] &= k == 1 ? 0xFC : 0xF8;
        SCOPED_TRACE(testing::Message() << "depth " << depth << " " << w << "x" << h << " compress " << compress);
        const Written written = write(p, depth, compress);
        auto decoded = qr::read::palm::decode_tile(written.record);
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded->width, w);
        ASSERT_EQ(decoded->height, h);
        for (std::uint32_t i = 0; i < w * h; ++i) {
            const auto want = shown(p, i, depth);
            const std::uint8_t* got = &decoded->pixels[4 * i];
            ASSERT_EQ((std::array{got[0], got[1], got[2]}), want) << "pixel " << i;
        }
    }
}

}  // namespace
