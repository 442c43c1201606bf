// The picture records: tiling, each tile's depth, the prepared copies, the
// table entry, and the records read back by the document reader and checked
// against their store trace.
#include "conv/imgout.h"

#include "conv/palm.h"
#include "picture_planes.h"
#include "read/palm.h"
#include "zuvu/zuvu.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace picture_test;
using Bytes = std::vector<std::uint8_t>;
namespace imgout = conv::imgout;

// Option bits that ask for depths 16, 8 and 2, the same bits depth_bit gives.
constexpr std::uint32_t kDepth16 = 0x800, kDepth8 = 0x400, kDepth2 = 0x100;

// Any depth other than 1, 2, 4 or 8 gets the depth 16 bit.
std::uint32_t depth_bit(std::uint32_t depth) {
    switch (depth) {
    case 1: return 0x80;
    case 2: return 0x100;
    case 4: return 0x200;
    case 8: return 0x400;
    default: return 0x800;
    }
}

TEST(ImageRecords, Tilings) {
    struct Case {
        std::uint32_t w, h, depth;
        bool tiled;
        std::uint32_t tile_w, tile_h, across, down;
    };
    // The noted sizes put the one-record limit between 32 624 and 32 824 bytes: 100 × 163 at two
    // bytes a pixel is 32 600 plus 24; past it the tile size giving the fewest tiles is taken.
    const Case cases[] = {
        {100, 100, 16, false, 100, 100, 1, 1},  // 20 024 bytes
        {100, 163, 16, false, 100, 163, 1, 1},  // 32 624 bytes
        {100, 164, 16, true, 128, 128, 1, 2},   // 32 824 bytes
        {300, 300, 16, true, 128, 128, 3, 3},   // 9 tiles beat 10 of 256, 64 and 32
        {4096, 8, 8, true, 256, 128, 16, 1},
        {16000, 16000, 1, true, 128, 2048, 125, 8},  // 1000 tiles beat 1008 of 256
    };
    for (const Case& c : cases) {
        const imgout::Tiling t = imgout::choose_tiling(c.w, c.h, c.depth);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " depth " << c.depth);
        EXPECT_EQ(t.tiled, c.tiled);
        EXPECT_EQ(t.tile_width, c.tile_w);
        EXPECT_EQ(t.tile_height, c.tile_h);
        EXPECT_EQ(t.across, c.across);
        EXPECT_EQ(t.down, c.down);
    }
}

// natural_depth finds the smallest depth whose levels hold every sample: black and white gives 1,
// greys 85 and 170 give 2, a grey plane of 0, 17, 255 gives 4, while 16 or a colour off the
// palette forces 16.
TEST(ImageRecords, NaturalDepths) {
    PictureBudget budget;
    struct Case {
        const char* what;
        PixelPlanes picture;
        std::uint32_t depth;
    };
    std::vector<Case> cases;
    cases.push_back({"black and white colour", colour(budget, 2, 1, {0, 0, 0, 255, 255, 255}), 1});
    cases.push_back({"grey levels of depth 2", colour(budget, 2, 1, {85, 85, 85, 170, 170, 170}), 2});
    cases.push_back({"palette colours", colour(budget, 3, 1, {0, 0, 0, 0, 128, 128, 17, 17, 17}), 8});
    cases.push_back({"one colour off the palette", colour(budget, 2, 1, {0, 0, 0, 1, 2, 3}), 16});
    cases.push_back({"grey plane 0, 17, 255", grey(budget, 3, 1, {0, 17, 255}), 4});
    cases.push_back({"grey plane with 16", grey(budget, 4, 1, {0, 17, 255, 16}), 16});
    cases.push_back({"colour greys with 16", colour(budget, 2, 1, {16, 16, 16, 17, 17, 17}), 16});
    for (const Case& c : cases)
        EXPECT_EQ(imgout::natural_depth(c.picture, 0, 0, c.picture.width, c.picture.height), c.depth) << c.what;
}

// The small picture fits one record, so its entry has kOneRecord tiling and no depth bits; the 300
// × 300 one needs 3 × 3 tiles of 128, which makes ten records counting from first_record 5.
TEST(ImageRecords, EntryOfOneRecordAndOfTiles) {
    PictureBudget budget;
    std::mt19937 rng(3);
    imgout::ImageOutput out;
    out.first_record = 5;
    const PixelPlanes small = filled(budget, 10, 4, 0, 0, 0);
    ASSERT_TRUE(imgout::write_image_records(out, kDepth16 | 0x40, 40, 7, small).ok());
    PixelPlanes big = random_picture(budget, rng, 300, 300, true, 0);
    ASSERT_TRUE(imgout::write_image_records(out, kDepth16 | 0x40, 1000, 122, big).ok());

    ASSERT_EQ(out.entries.size(), 2u);
    const css::builder::ImageTableEntry& one = out.entries[0];
    EXPECT_EQ(one.key, 40u);
    EXPECT_EQ(one.first_record, 5);
    EXPECT_EQ(one.tiling, imgout::kOneRecord);
    EXPECT_EQ(one.depth_bits, 0);
    EXPECT_EQ(one.tiled, 0);
    EXPECT_EQ(one.tag, 7);
    const css::builder::ImageTableEntry& tiles = out.entries[1];
    EXPECT_EQ(tiles.first_record, 6);
    EXPECT_EQ(tiles.tiling, 9);
    EXPECT_EQ(tiles.depth_bits, 0x0707);
    EXPECT_EQ(tiles.tiled, 1);
    EXPECT_EQ(tiles.width, 300);
    EXPECT_EQ(tiles.tag, 122);
    ASSERT_EQ(out.records.size(), 10u);
    EXPECT_EQ(out.depths_used, 1 | 16);
    // The last column and row are 44 pixels.
    for (const auto& [index, w, h] : {std::tuple{1u, 128u, 128u}, {3u, 44u, 128u}, {9u, 44u, 44u}}) {
        auto decoded = qr::read::palm::decode_tile(out.records[index]);
        ASSERT_TRUE(decoded.ok()) << index;
        EXPECT_EQ(decoded->width, w);
        EXPECT_EQ(decoded->height, h);
    }
}

TEST(ImageRecords, TileDepthsUnderTheRequestedOne) {
    PictureBudget budget;
    // Two 256-wide tiles at depth 2 (rows of 64 bytes, 512 rows a tile): the
    // left one black and white, the right one full of colour.
    std::vector<std::uint8_t> rgb;
    const std::uint32_t w = 512, h = 70;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The left half alternates black and white like a chessboard with green equal to red
            // and blue, so it stays at depth 1; the right varies red and blue with green fixed at
            // 3, which needs 16.
            const std::uint8_t v = x < 256 ? ((x + y) % 2 ? 255 : 0) : static_cast<std::uint8_t>(x * 7 + y);
            rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(x < 256 ? v : 3), v});
        }
    const PixelPlanes p = colour(budget, w, h, rgb);
    imgout::ImageOutput out;
    out.first_record = 1;
    // Asked for depth 2 the picture fits one record, its natural depth 16 capped at the requested
    // 2.
    ASSERT_TRUE(imgout::write_image_records(out, kDepth2, 0, 0, p).ok());
    EXPECT_EQ(out.depths_used, 2);  // one record, natural depth 16, written at 2
    imgout::ImageOutput tiled;
    tiled.first_record = 1;
    // Asked for depth 16 the picture is tiled, and each tile takes its own natural depth.
    ASSERT_TRUE(imgout::write_image_records(tiled, kDepth16, 0, 0, p).ok());
    ASSERT_EQ(tiled.entries.size(), 1u);
    EXPECT_EQ(tiled.entries[0].tiled, 1);
    EXPECT_EQ(tiled.depths_used, 1 | 16);
    auto left = qr::read::palm::read_tile(tiled.records[0]);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->header.depth, 1);
    auto right = qr::read::palm::read_tile(tiled.records[1]);
    ASSERT_TRUE(right.ok());
    EXPECT_EQ(right->header.depth, 16);
}

// One plane whose levels need depth 16 or 8 cannot be written as colour and gives
// STATUS_NOT_COLOUR; adding dithering turns that into a refusal.
TEST(ImageRecords, GreyPicturesThatCannotBeColour) {
    PictureBudget budget;
    const PixelPlanes g = grey(budget, 4, 1, {0, 17, 255, 16});
    imgout::ImageOutput out;
    auto r = imgout::write_image_records(out, kDepth16, 0, 0, g);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().status_code(), conv::pix::STATUS_NOT_COLOUR);
    r = imgout::write_image_records(out, kDepth8, 0, 0, g);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().status_code(), conv::pix::STATUS_NOT_COLOUR);
    r = imgout::write_image_records(out, kDepth8 | imgout::kDither, 0, 0, g);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is_refusal());
    EXPECT_EQ(r.error().refusal().text, conv::kTextBuilderSlot);
    // The same greys on three planes are written at depth 16.
    EXPECT_TRUE(imgout::write_image_records(out, kDepth16, 0, 0, colour(budget, 4, 1, {0, 0, 0, 17, 17, 17, 255, 255,
                                                                                       255, 16, 16, 16}))
                    .ok());
}

TEST(ImageRecords, PreparedLevels) {
    PictureBudget budget;
    // grey_level rounds to the nearest of the depth's evenly spaced levels: at depth 2 (0, 85,
    // 170, 255) 127 lies 42 from 85 and 43 from 170; cube_level rounds to the nearest multiple of
    // 51.
    EXPECT_EQ(imgout::grey_level(169, 2), 170);
    EXPECT_EQ(imgout::grey_level(127, 2), 85);
    EXPECT_EQ(imgout::grey_level(255, 1), 255);
    EXPECT_EQ(imgout::grey_level(127, 1), 0);
    const std::pair<int, int> cube[] = {{25, 0}, {26, 51}, {76, 51}, {77, 102}, {177, 153}, {178, 204}, {230, 255}};
    for (const auto& [v, level] : cube) EXPECT_EQ(imgout::cube_level(static_cast<std::uint8_t>(v)), level) << v;

    const PixelPlanes c = colour(budget, 2, 1, {255, 0, 0, 251, 253, 3});
    auto p16 = imgout::prepare(c, 16, 0);
    ASSERT_TRUE(p16.ok());
    // Depth 16 keeps 5, 6 and 5 bits: 251 becomes 248, 253 becomes 252, 3 becomes 0.
    EXPECT_EQ((std::array{p16->plane(0)[1], p16->plane(1)[1], p16->plane(2)[1]}), (std::array<std::uint8_t, 3>{248, 252, 0}));
    // Grey: (77 r + 150 g + 28 b) / 255, then the contrast table, then the level.
    auto p4 = imgout::prepare(c, 4, imgout::kGreyContrast);
    ASSERT_TRUE(p4.ok());
    EXPECT_EQ(p4->plane_count(), 1u);
    // Pure red weighs 77 × 255 / 255 = 77 before the contrast table.
    EXPECT_EQ(p4->plane(0)[0], imgout::grey_level(imgout::kGreyContrastTable[77], 4));
    // Dithering keeps the mean: half grey becomes about half black and half white.
    const PixelPlanes mid = grey(budget, 32, 32, std::vector<std::uint8_t>(32 * 32, 128));
    auto dithered = imgout::prepare(mid, 1, imgout::kDither);
    ASSERT_TRUE(dithered.ok());
    int white = 0;
    for (std::uint32_t i = 0; i < 32 * 32; ++i) white += dithered->plane(0)[i] == 255;
    EXPECT_GT(white, 32 * 32 * 4 / 10);
    EXPECT_LT(white, 32 * 32 * 6 / 10);
    // Without dithering 128 rounds to the nearer of 0 and 255, which is 255 by 127 against 128.
    auto flat = imgout::prepare(mid, 1, 0);
    ASSERT_TRUE(flat.ok());
    for (std::uint32_t i = 0; i < 32 * 32; ++i) ASSERT_EQ(flat->plane(0)[i], 255);
}

// What the reader shows for a sample already on its depth's levels.
std::array<std::uint8_t, 3> shown(const PixelPlanes& p, std::uint32_t i, std::uint32_t depth) {
    // Depths up to 4 show plane 0 as grey; depth 16 repeats the top bits in the low ones, e.g. 248
    // | 7 = 255 for red and 252 | 3 = 255 for green.
    if (depth <= 4) return {p.plane(0)[i], p.plane(0)[i], p.plane(0)[i]};
    const std::uint8_t r = p.plane(0)[i], g = p.plane(1)[i], b = p.plane(2)[i];
    if (depth == 8) return {r, g, b};
    return {static_cast<std::uint8_t>(r | (r >> 3 & 7)), static_cast<std::uint8_t>(g | (g >> 2 & 3)),
            static_cast<std::uint8_t>(b | (b >> 3 & 7))};
}

// Random pictures at every depth and option: the reader decodes every record
// to the quantised copy, and the store trace reproduces the records.
TEST(ImageRecords, RoundTripThroughTheReaderAndTheStore) {
    std::mt19937 rng(5);
    PictureBudget budget;
    for (int round = 0; round < 60; ++round) {
        // Depth follows round % 5 and the options round % 2, 3 and 4; widths under 91 and heights
        // under 41 keep every picture in one record.
        const std::uint32_t depth = std::array{1u, 2u, 4u, 8u, 16u}[round % 5];
        const std::uint32_t options =
            depth_bit(depth) | (round % 2 ? imgout::kCompress : 0) | (round % 3 == 0 ? imgout::kDither : 0) |
            (round % 4 == 0 ? imgout::kGreyContrast : 0);
        const std::uint32_t w = 1 + rng() % 90, h = 1 + rng() % 40;
        const PixelPlanes p = random_picture(budget, rng, w, h, true, round % 7 == 0 ? 0 : 2 + rng() % 5);
        SCOPED_TRACE(testing::Message() << "round " << round << " " << w << "x" << h << " options " << options);

        imgout::ImageOutput out;
        out.first_record = 1;
        ASSERT_TRUE(imgout::write_image_records(out, options, 0, 0, p).ok());
        ASSERT_EQ(out.records.size(), 1u);
        // The record uses the smaller of the natural and the requested depth, so the reference is
        // prepared at that depth.
        const std::uint32_t used = std::min(imgout::natural_depth(p, 0, 0, w, h), depth);
        auto expected = imgout::prepare(p, used, options);
        ASSERT_TRUE(expected.ok());
        auto decoded = qr::read::palm::decode_tile(out.records[0]);
        ASSERT_TRUE(decoded.ok());
        for (std::uint32_t i = 0; i < w * h; ++i) {
            // The reader gives four bytes a pixel and only the first three are compared.
            const std::uint8_t* got = &decoded->pixels[4 * i];
            ASSERT_EQ((std::array{got[0], got[1], got[2]}), shown(*expected, i, used)) << "pixel " << i;
        }

        store::Store s;
        // Each check starts from a fresh store made by the same single create operation.
        ASSERT_TRUE(s.replay({store::TraceOp::create(212)}).ok());
        EXPECT_TRUE(zuvu::check_store_trace(s, "image records", out.trace, out.records, 1).ok());
        // One byte of one write changed: the check refuses the trace.
        store::StoreTrace edited = out.trace;
        for (store::TraceOp& op : edited)
            if (op.kind == store::TraceOp::Kind::Write) {
                // Flipping the low bit of the first byte of the first write must make the replay
                // no longer match the records.
                op.bytes.front() ^= 1;
                break;
            }
        store::Store s2;
        ASSERT_TRUE(s2.replay({store::TraceOp::create(212)}).ok());
        EXPECT_FALSE(zuvu::check_store_trace(s2, "image records", edited, out.records, 1).ok());
    }
}

}  // namespace
