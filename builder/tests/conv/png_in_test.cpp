// The PNG reader: the header and chunk walk before the image data, the refused
// forms, what libpng is asked to ignore and to refuse, and the samples taken
// from raw rows.
#include "image_fixtures.h"
#include "image_support.h"

namespace {

using namespace image_fixtures;
using image_test::outcome;
using image_test::Rgb;

// A single function-local budget is made on first call and handed to every decode through this
// helper, so all cases in the file draw on the same PictureBudget.
conv::Result<conv::pix::PixelPlanes> decode(const Bytes& file) {
    static conv::pix::PictureBudget budget;
    return conv::png_in::decode(file, budget);
}

// A file of the given chunks between the header and IEND.
Bytes chunks(const Bytes& header_data, const Bytes& middle, bool good_header_crc = true) {
    // The IHDR chunk can be written with a wrong CRC; the "a bad IHDR CRC" case expects planes, so
    // the reader decodes despite it.
    Bytes f = png_signature();
    append(f, png_chunk("IHDR", header_data, good_header_crc));
    append(f, middle);
    append(f, png_chunk("IEND", {}));
    return f;
}

// Each row gets a leading 0, the PNG filter type None, before the whole stream is zlib-compressed;
// for example, {{10, 20}} becomes the raw bytes 0, 10, 20.
Bytes idat_of(const std::vector<Bytes>& rows) {
    Bytes raw;
    for (const Bytes& r : rows) {
        raw.push_back(0);
        append(raw, r);
    }
    return zlib_compress(raw);
}

// A zlib stream for a 2x1 grey image at 8 bits. Its first two bytes (CMF, FLG) and last byte (part
// of the Adler-32) are altered below to make the zlib cases.
const Bytes kGrey2x1 = idat_of({{10, 20}});

// Copies the first n bytes; n must be at most b.size(), since nothing checks it.
Bytes first_bytes(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(PngInput, HeaderAndChunkOutcomes) {
    // Width 2, height 1, depth 8, colour type 0. Within the IHDR data, byte 8 is the depth, byte 9
    // the colour type, and bytes 10, 11 and 12 the compression, filter and interlace methods.
    // with_header_byte patches these offsets.
    const Bytes grey8 = ihdr(2, 1, 8, 0);
    const Bytes image = png_chunk("IDAT", kGrey2x1);
    const Bytes palette_image = png_chunk("IDAT", idat_of({{0, 1}}));
    Bytes bad_signature = chunks(grey8, image);
    // Byte 1 of the PNG signature is 'P'; replacing it is enough to fail the signature check.
    bad_signature[1] = 'Q';
    Bytes short_header = png_signature();
    // Drops the last of the 13 IHDR bytes, so the chunk holds 12.
    append(short_header, png_chunk("IHDR", Bytes(grey8.begin(), grey8.end() - 1)));
    auto with_header_byte = [&](std::size_t at, std::uint8_t v) {
        Bytes h = grey8;
        h[at] = v;
        return chunks(h, image);
    };
    // Keeps the zlib header and a few deflate bytes. The walk before the image data accepts this,
    // and the case expects the refusal to come from libpng.
    Bytes cut_idat = chunks(grey8, png_chunk("IDAT", Bytes(kGrey2x1.begin(), kGrey2x1.begin() + 5)));
    Bytes bad_adler = kGrey2x1;
    // Corrupts the Adler-32 trailer. The case expects planes, so the zlib checksum is not
    // enforced.
    bad_adler.back() ^= 0x55;
    Bytes no_iend = png_signature();
    append(no_iend, png_chunk("IHDR", grey8));
    // A length of 9 followed by only three type letters, so the file ends inside a chunk header.
    append(no_iend, Bytes{0, 0, 0, 9, 't', 'E', 'X'});
    Bytes many;
    // "zzZz" starts with a lowercase letter, which makes it an ancillary chunk that can be
    // skipped. 31999 of them still decode; one more gives the 32000-chunk refusal.
    for (int i = 0; i < 31999; ++i) append(many, png_chunk("zzZz", {}));
    Bytes too_many = many + png_chunk("zzZz", {});
    Bytes with_preset = kGrey2x1;
    with_preset[1] = 0x20 | 0x1F;  // FDICT set; the check bits no longer matter here
    Bytes window_79 = kGrey2x1;
    // The low nibble of CMF is the compression method: 8 is deflate, and 0x79 makes it 9.
    window_79[0] = 0x79;
    // The same raw bytes as kGrey2x1 at level 9. Only the FLG level bits differ, and the case
    // expects they do not cause a refusal.
    Bytes best = zlib_compress(Bytes{0, 10, 20}, 9);  // 78 DA

    struct Case {
        const char* what;
        Bytes file;
        std::string expected;  // a refusal: its opening words
    } cases[] = {
        {"a plain grey file", chunks(grey8, image), "planes"},
        {"bad signature", bad_signature, "status 84020004"},
        {"IHDR of 12 bytes", short_header, "status 84020004"},
        {"only the signature", png_signature(), "status 84020004"},
        {"colour type 5", with_header_byte(9, 5), "status 84020004"},
        {"RGB at 4 bits", chunks(ihdr(2, 1, 4, 2), image), "status 84020004"},
        {"grey at 3 bits", with_header_byte(8, 3), "status 84020004"},
        {"compression method 1", with_header_byte(10, 1), "status 84020004"},
        {"filter method 1", with_header_byte(11, 1), "status 84020004"},
        {"interlace method 2", with_header_byte(12, 2), "status 84020004"},
        {"a bad IHDR CRC", chunks(grey8, image, false), "planes"},
        {"bad chunk CRCs", chunks(grey8, png_chunk("tEXt", {'a', 0, 'b'}, false) + png_chunk("IDAT", kGrey2x1, false)), "planes"},
        {"a bad zlib checksum", chunks(grey8, png_chunk("IDAT", bad_adler)), "planes"},
        {"no image data", chunks(grey8, png_chunk("tEXt", {'a', 0, 'b'})), "status 84020004"},
        {"a chunk header cut", no_iend, "status 84020004"},
        {"tRNS bytes missing", first_bytes(chunks(grey8, png_chunk("tRNS", {0, 1})), 42), "status 84020004"},
        {"an empty IDAT then the data", chunks(grey8, png_chunk("IDAT", {}) + image), "planes"},
        {"an empty IDAT then IEND", chunks(grey8, png_chunk("IDAT", {})), "status 84020004"},
        {"zlib header split over two IDATs", chunks(grey8, png_chunk("IDAT", {kGrey2x1[0]}) + png_chunk("IDAT", Bytes(kGrey2x1.begin() + 1, kGrey2x1.end()))), "planes"},
        {"zlib header 78 DA", chunks(grey8, png_chunk("IDAT", best)), "planes"},
        {"zlib method 9", chunks(grey8, png_chunk("IDAT", window_79)), "status 84020004"},
        {"a preset dictionary", chunks(grey8, png_chunk("IDAT", with_preset)), "status 84020004"},
        {"image data cut short", cut_idat, "refusal png input: the PNG decoder refused"},
        {"width 0", chunks(ihdr(0, 1, 8, 0), image), "refusal png input: the PNG decoder refused"},
        {"width 16001", chunks(ihdr(16001, 1, 8, 2), image), "status 84010001"},
        {"31999 chunks before the image", chunks(grey8, many + image), "planes"},
        {"32000 chunks before the image", chunks(grey8, too_many + image),
         "refusal png input: 32000 chunks before IDAT: the DLL reads the last one as image data"},
        {"grey at 1 bit", chunks(ihdr(2, 1, 1, 0), image),
         "refusal png input: grey in 1, 2 or 4 bits: the DLL filters the expanded samples again"},
        {"indexed colour", chunks(ihdr(2, 1, 8, 3), png_chunk("PLTE", {1, 2, 3, 4, 5, 6}) + palette_image),
         "refusal png input: palette: the DLL unfilters index by index on a ring of width + 1"},
        {"indexed colour, 20000 wide", chunks(ihdr(20000, 1, 8, 3), png_chunk("PLTE", {1, 2, 3}) + palette_image),
         "status 84010001"},
        {"indexed colour, tRNS before PLTE", chunks(ihdr(2, 1, 8, 3), png_chunk("tRNS", {0}) + png_chunk("PLTE", {1, 2, 3}) + palette_image),
         "refusal png input: type 3: tRNS before PLTE"},
        {"indexed colour, a PLTE longer than the alpha values",
         chunks(ihdr(2, 1, 8, 3), png_chunk("PLTE", {1, 2, 3}) + png_chunk("tRNS", {0}) + png_chunk("PLTE", {1, 2, 3, 4, 5, 6}) + palette_image),
         "refusal png input: type 3: PLTE after tRNS with more entries than the alpha filled"},
        {"indexed colour, a second PLTE as long as the alpha values",
         chunks(ihdr(2, 1, 8, 3), png_chunk("PLTE", {1, 2, 3, 4, 5, 6}) + png_chunk("tRNS", {0, 9}) + png_chunk("PLTE", {1, 2, 3, 4, 5, 6}) + palette_image),
         "refusal png input: palette: the DLL unfilters index by index on a ring of width + 1"},
        {"indexed colour, PLTE entries cut", first_bytes(chunks(ihdr(2, 1, 8, 3), png_chunk("PLTE", {1, 2, 3, 4, 5, 6})), 44),
         "status 84020004"},
    };
    // Each file goes through the shared decode, and its outcome text is checked against the
    // expected one for that case.
    for (const Case& c : cases) image_test::expect_outcome(outcome(decode(c.file)), c.expected, c.what);
}

TEST(PngInput, SamplesAndTransparentColour) {
    struct Case {
        const char* what;
        Bytes file;
        Bytes rgb;                                   // every pixel, row by row
        // This is the expected transparent colour when the Transparent flag should be set; nullopt
        // means the flag must be clear.
        std::optional<std::array<std::uint8_t, 3>> transparent;
    } cases[] = {
        {"RGBA with all alpha 0", png(2, 1, 8, 6, {{1, 2, 3, 0, 4, 5, 6, 0}}), {1, 2, 3, 4, 5, 6}, std::nullopt},
        {"RGB at 16 bits: the high bytes", png(1, 1, 16, 2, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}), {0x12, 0x56, 0x9A}, std::nullopt},
        {"grey with alpha", png(2, 1, 8, 4, {{7, 0, 9, 255}}), {7, 7, 7, 9, 9, 9}, std::nullopt},
        {"grey at 8 bits with tRNS 00 80", png(1, 1, 8, 0, {{5}}, png_chunk("tRNS", {0x00, 0x80})), {5, 5, 5},
         std::array<std::uint8_t, 3>{128, 128, 128}},
        {"grey at 16 bits with tRNS 80 00", png(1, 1, 16, 0, {{5, 6}}, png_chunk("tRNS", {0x80, 0x00})), {5, 5, 5},
         std::array<std::uint8_t, 3>{128, 128, 128}},
        {"RGB with tRNS", png(1, 1, 8, 2, {{1, 2, 3}}, png_chunk("tRNS", {0, 10, 0, 11, 0, 12})), {1, 2, 3},
         std::array<std::uint8_t, 3>{10, 11, 12}},
        {"RGB with a tRNS too short", png(1, 1, 8, 2, {{1, 2, 3}}, png_chunk("tRNS", {0, 10})), {1, 2, 3}, std::nullopt},
        {"RGBA ignores tRNS", png(1, 1, 8, 6, {{1, 2, 3, 4}}, png_chunk("tRNS", {0, 1, 0, 2, 0, 3})), {1, 2, 3}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = decode(c.file);
        ASSERT_TRUE(r) << c.what << ": " << outcome(r);
        EXPECT_EQ(image_test::rgb_of(*r).pixels, c.rgb) << c.what;
        // The tRNS value is taken at the image's depth. 8-bit grey 0x0080 gives 128, 16-bit grey
        // 0x8000 gives its high byte 0x80 = 128, and RGB 0x000A, 0x000B, 0x000C gives 10, 11, 12.
        // A tRNS that is too short, or one on RGBA, leaves the flag clear.
        EXPECT_EQ((r->image_flags & conv::pix::image_flag::Transparent) != 0, c.transparent.has_value()) << c.what;
        if (c.transparent) {
            EXPECT_EQ(r->transparent, *c.transparent) << c.what;
        }
    }
}

// Adam7 through libpng's whole-image read: a 16-bit grey-alpha image, each pixel its high grey byte.
TEST(PngInput, InterlacedThroughTheWholeImage) {
    // 11 and 9 are not multiples of 8, so several Adam7 passes have partial rows and columns.
    const std::uint32_t w = 11, h = 9;
    std::vector<std::uint8_t> grey(w * h);
    // The values wrap modulo 256, which gives every pixel a value that differs from its
    // neighbours.
    for (std::uint32_t i = 0; i < w * h; ++i) grey[i] = static_cast<std::uint8_t>(i * 37 + 5);
    // Adam7 passes: start column/row and steps.
    const int sx[7] = {0, 4, 0, 2, 0, 1, 0}, sy[7] = {0, 0, 4, 0, 2, 0, 1};
    const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    Bytes raw;
    for (int p = 0; p < 7; ++p) {
        for (std::uint32_t y = sy[p]; y < h; y += dy[p]) {
            // A pass that starts past the width has no pixels and so no filter byte. With w = 11
            // every start column is at most 4, so this skip is never taken here.
            if (static_cast<std::uint32_t>(sx[p]) >= w) continue;
            raw.push_back(0);
            // Each 16-bit grey-alpha pixel is the grey high byte, a low byte of 0x77, and alpha
            // 0x1234. Only the high byte should survive into the planes.
            for (std::uint32_t x = sx[p]; x < w; x += dx[p]) append(raw, {grey[y * w + x], 0x77, 0x12, 0x34});
        }
    }
    Bytes f = png_signature();
    // The fifth argument, 1, sets interlace method 1 (Adam7).
    append(f, png_chunk("IHDR", ihdr(w, h, 16, 4, 1)));
    append(f, png_chunk("IDAT", zlib_compress(raw)));
    append(f, png_chunk("IEND", {}));
    const auto r = decode(f);
    ASSERT_TRUE(r) << outcome(r);
    const Rgb rgb = image_test::rgb_of(*r);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // Only the first and third channel of each pixel are compared with the grey high byte.
        ASSERT_EQ(rgb.pixels[3 * i], grey[i]) << i;
        ASSERT_EQ(rgb.pixels[3 * i + 2], grey[i]) << i;
    }
}

// An interlaced image whose raw form passes libpng's 64 MiB is refused before
// the buffer for it is made: the budget saw only the planes.
TEST(PngInput, InterlacedImagePastTheDecoderMemory) {
    // 4096 × 2100 × 8 = 68,812,800 bytes, which is more than 64 MiB (67,108,864 bytes).
    const std::uint32_t w = 4096, h = 2100;  // RGBA at 16 bits: 8 bytes a pixel, 68.8 MB raw
    Bytes f = png_signature();
    append(f, png_chunk("IHDR", ihdr(w, h, 16, 6, 1)));
    // The image data does not matter here, because the refusal comes from the raw size.
    append(f, png_chunk("IDAT", zlib_compress(Bytes(64, 0))));
    append(f, png_chunk("IEND", {}));
    conv::pix::PictureBudget budget;
    const auto r = conv::png_in::decode(f, budget);
    EXPECT_TRUE(outcome(r).starts_with("refusal png input: the PNG decoder refused")) << outcome(r);
    // The peak is one byte a pixel in each of three planes: 3 × 4096 × 2100 = 25,804,800.
    EXPECT_EQ(budget.peak(), 3ull * w * h);
}

TEST(PngInput, SampleAt) {
    // 0b10110100 is 0xB4. Samples are read from the most significant bits first, 16-bit samples
    // are big-endian, and positions past the row give 0. For example, depth 2 n 1 reads bits 11 =
    // 3, depth 4 n 3 reads the low nibble of 0x5A = 0xA, and depth 16 n 0 gives 0xB45A.
    const Bytes row = {0b10110100, 0x5A, 0xFF, 0x01};
    struct Case {
        std::uint32_t depth, n, value;
    } cases[] = {
        {1, 0, 1}, {1, 1, 0}, {1, 5, 1}, {1, 7, 0}, {2, 0, 2}, {2, 1, 3}, {2, 3, 0}, {4, 0, 0xB}, {4, 1, 4},
        {4, 3, 0xA}, {8, 1, 0x5A}, {8, 3, 1}, {8, 4, 0}, {16, 0, 0xB45A}, {16, 1, 0xFF01}, {16, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conv::png_in::sample_at(row, c.depth, c.n), c.value) << "depth " << c.depth << " n " << c.n;
    }
}

TEST(PngInput, RowsIntoPlanes) {
    conv::pix::PictureBudget budget;
    // Both pictures are 2x1. Only the second is created with the Colour flag.
    auto grey = conv::pix::PixelPlanes::create(budget, 2, 1, 0);
    auto colour = conv::pix::PixelPlanes::create(budget, 2, 1, conv::pix::plane_flag::Colour);
    ASSERT_TRUE(grey && colour);
    const conv::png_in::Header rgb{2, 1, 8, 2, false}, grey_alpha{2, 1, 16, 4, false};
    const Bytes rgb_row = {1, 2, 3, 4, 5, 6};
    // Writing an RGB row into planes without colour gives STATUS_NOT_COLOUR.
    EXPECT_EQ(conv::png_in::row_to_planes(rgb, rgb_row, 0, 3, *grey), conv::pix::STATUS_NOT_COLOUR);
    EXPECT_EQ(conv::png_in::row_to_planes(rgb, rgb_row, 1, 3, *colour), conv::pix::STATUS_OUTSIDE);
    EXPECT_EQ(conv::png_in::row_to_planes(rgb, rgb_row, 0, 3, *colour), 0u);
    // The last byte of the RGB row, 6, is read back for the second pixel.
    EXPECT_EQ(colour->sample(2, 1, 0).value, 6);
    // At 16 bits, grey-alpha takes 4 bytes a pixel, so the second pixel's grey high byte, 0x12,
    // sits at offset 4.
    const Bytes ga_row = {0xAB, 0xCD, 0, 0, 0x12, 0x34, 0, 0};
    EXPECT_EQ(conv::png_in::row_to_planes(grey_alpha, ga_row, 0, 2, *grey), 0u);
    EXPECT_EQ(grey->grey_sample(0, 0), 0xAB);
    EXPECT_EQ(grey->grey_sample(1, 0), 0x12);
    // Grey rows past the picture are written nowhere, without a status.
    EXPECT_EQ(conv::png_in::row_to_planes(grey_alpha, ga_row, 5, 2, *grey), 0u);
    // The whole-image form takes the same 6-byte RGB row and also returns 0.
    EXPECT_EQ(conv::png_in::image_to_planes(rgb, rgb_row, 6, *colour), 0u);
}

}  // namespace
