// Palm bitmaps: the palette, the three unpackers, one bitmap of each depth and
// compression against pixels the test wrote itself, the header checks and the
// choice among the bitmaps of a family.
#include "read/palm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "palm_bitmap.h"

using namespace testsupport;
namespace palm = qr::read::palm;
using qr::read::ByteSpan;
using qr::read::FormatError;
using qr::read::Result;
using Kind = FormatError::Kind;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

std::string describe(const FormatError& e) { return e.fmt(); }

template <class T>
std::string outcome(const Result<T>& r) {
    return r ? std::string("ok") : describe(r.error());
}

// The expected error as kind and label.
struct Failure {
    Kind kind;
    std::string_view label;
};

void expect_failure(const FormatError& e, Failure want, const std::string& what) {
    EXPECT_EQ(e.kind(), want.kind) << what << ": " << e.fmt();
    EXPECT_EQ(e.label(), want.label) << what;
}

// Pixels are 4 bytes each (red, green, blue, alpha), row after row with no padding, so (x, y)
// starts at 4 × (y × width + x); in a 13-wide image, (2, 1) starts at byte 60.
Rgba pixel_at(const qr::read::image::DecodedImage& img, std::size_t x, std::size_t y) {
    const std::uint8_t* p = img.pixels.data() + 4 * (y * img.width + x);
    return {p[0], p[1], p[2], p[3]};
}

// The colour a stored value stands for, written out from the format's rules.
Rgba expected_colour(unsigned depth, std::uint32_t v) {
    // Any depth not listed falls to the 16-bit case; the tests pass only 1, 2, 4, 8 and 16.
    switch (depth) {
        // At 1 bit, 1 is black and 0 is white.
        case 1: return v ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
        case 2: {
            // Two-bit values run from white down to black in steps of 85.
            static constexpr std::uint8_t g[] = {255, 170, 85, 0};
            return {g[v], g[v], g[v], 255};
        }
        case 4: {
            // Four-bit values run from white down in steps of 17: 0 gives 255, 14 gives 17 and 15
            // gives 0.
            const auto g = static_cast<std::uint8_t>(255 - 17 * v);
            return {g, g, g, 255};
        }
        case 8: {
            const auto c = palm::PALM_SYSTEM_PALETTE[v];
            return {c.r, c.g, c.b, 255};
        }
        default: {
            // Splits a 5-6-5 value and widens each field to 8 bits by repeating its low bits. For
            // 0x3800, red is 7, and 7 << 3 | 7 gives 63; for green 1, 1 << 2 | 1 gives 5.
            const std::uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            return {std::uint8_t(r << 3 | (r & 7)), std::uint8_t(g << 2 | (g & 3)), std::uint8_t(b << 3 | (b & 7)), 255};
        }
    }
}

// A picture with runs, repeated rows and changes between rows, so that every
// compression meets both its run and its literal forms.
std::vector<std::uint32_t> picture(std::size_t w, std::size_t h, unsigned depth) {
    // The largest value the depth can store, such as 15 at depth 4; stored values are kept below
    // top + 1.
    const std::uint32_t top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    std::vector<std::uint32_t> v(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t value;
            // Only rows with y % 3 == 1 copy, so y is at least 1 and the row above always exists;
            // row 0 is never a copy.
            if (y % 3 == 1) value = v[(y - 1) * w + x];            // a row repeated from above
            else if (x < w / 2) value = static_cast<std::uint32_t>(y * 7 % (top + 1));  // a run
            else value = static_cast<std::uint32_t>((x * 2654435761u + y * 40503u) >> 7) % (top + 1);
            // The left half of each row holds one value per row, giving a run. The right half
            // mixes x and y, so neighbouring values differ and force literal forms.
            v[y * w + x] = value;
        }
    }
    return v;
}

// Checks chosen palette entries against fixed colours, then the structure of the first 215
// entries.
TEST(PalmPalette, HoldsTheSystemColoursAtTheirIndexes) {
    const std::tuple<int, palm::Rgb> cases[] = {
        {0, {255, 255, 255}},   {1, {255, 204, 255}}, {5, {255, 0, 255}},     {6, {255, 255, 204}},
        {18, {204, 255, 255}},  {107, {0, 0, 153}},    {108, {255, 255, 102}}, {214, {0, 51, 0}},
        {215, {17, 17, 17}},    {216, {34, 34, 34}},   {217, {68, 68, 68}},    {224, {238, 238, 238}},
        {225, {192, 192, 192}}, {226, {128, 0, 0}},    {227, {128, 0, 128}},   {228, {0, 128, 0}},
        {229, {0, 128, 128}},   {230, {0, 0, 0}},      {255, {0, 0, 0}},
    };
    for (const auto& [index, want] : cases) {
        const palm::Rgb got = palm::PALM_SYSTEM_PALETTE[index];
        EXPECT_EQ(got, want) << "index " << index << " is " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
    // The first 215 are the whole 6×6×6 cube but black, each colour once.
    std::set<std::tuple<int, int, int>> cube;
    for (int i = 0; i < 215; ++i) {
        const palm::Rgb c = palm::PALM_SYSTEM_PALETTE[i];
        // The three remainders cannot be negative, so a sum of zero means every component is a
        // multiple of 51, that is a cube level.
        EXPECT_EQ(c.r % 51 + c.g % 51 + c.b % 51, 0) << i;
        cube.insert({c.r, c.g, c.b});
    }
    // 215 distinct entries, none of them black, make up the 216-colour cube less black. Black is
    // index 230 in the list above.
    EXPECT_EQ(cube.size(), 215u);
    EXPECT_EQ(cube.count({0, 0, 0}), 0u);
}

TEST(PalmBitmap, DecodesEveryDepthAndCompressionToThePixelsWritten) {
    const unsigned depths[] = {1, 2, 4, 8, 16};
    struct Form {
        const char* name;
        PalmCompression compression;
        bool noop;
    };
    // The last form is the same PackBits stream with the builder's packbits_noop set, so the
    // decoder must also pass over control bytes that write nothing.
    const Form forms[] = {{"raw", PalmCompression::None, false},
                          {"scanline", PalmCompression::Scanline, false},
                          {"rle", PalmCompression::Rle, false},
                          {"packbits", PalmCompression::PackBits, false},
                          {"packbits with no-op controls", PalmCompression::PackBits, true}};
    // 13 × 7 leaves unused bits at each row's end and a short last scanline group;
    // 300 × 3 makes runs longer than one RLE pair or PackBits run can hold.
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{13, 7}, {300, 3}, {1, 1}};
    for (unsigned depth : depths) {
        for (const Form& form : forms) {
            for (auto [w, h] : sizes) {
                PalmBitmap bm;
                bm.width = w;
                bm.height = h;
                bm.depth = static_cast<std::uint8_t>(depth);
                bm.values = picture(w, h, depth);
                // Value 1 is valid at every depth, so the first row of the 300-wide picture
                // becomes one long run whatever the depth.
                if (w == 300) std::fill(bm.values.begin(), bm.values.begin() + 300, 1u);  // one row-long run
                bm.compression = form.compression;
                bm.packbits_noop = form.noop;
                const std::string what = std::to_string(depth) + "-bit " + form.name + " " + std::to_string(w) + "x" +
                                         std::to_string(h);
                // tile_record wraps the bitmap in a record whose bitmap begins 4 bytes in, hence
                // the offset 4 given to decode_bitmap.
                const Bytes record = tile_record(bm.build());
                auto img = palm::decode_bitmap(record, 4);
                ASSERT_TRUE(img) << what << ": " << outcome(img);
                ASSERT_EQ(img->width, w) << what;
                ASSERT_EQ(img->height, h) << what;
                // The decoded buffer holds exactly width × height RGBA pixels. It has no row
                // padding, even where the stored rows had unused bits.
                ASSERT_EQ(img->pixels.size(), std::size_t(w) * h * 4) << what;
                for (std::size_t y = 0; y < h; ++y) {
                    for (std::size_t x = 0; x < w; ++x) {
                        // Each pixel is checked against a colour derived from the stored value by
                        // expected_colour, not against a second decoder.
                        ASSERT_EQ(pixel_at(*img, x, y), expected_colour(depth, bm.values[y * w + x]))
                            << what << " at " << x << "," << y << " value " << bm.values[y * w + x];
                    }
                }
            }
        }
    }
}

// Single 1×1 bitmaps decoded from offset 0, each pinned to a colour worked out by hand. For
// example, green 0x07E0 is field 63, and 63 << 2 | 3 gives 255.
TEST(PalmBitmap, ValuesTheFormatSpellsOut) {
    struct Case {
        const char* what;
        unsigned depth;
        std::uint32_t value;
        Rgba want;
    };
    const Case cases[] = {
        {"16-bit 0x3800 widens by its low bits", 16, 0x3800, {63, 0, 0, 255}},
        {"16-bit 0xFFFF is white", 16, 0xFFFF, {255, 255, 255, 255}},
        {"16-bit green 0x07E0", 16, 0x07E0, {0, 255, 0, 255}},
        {"16-bit green 1", 16, 0x0020, {0, 5, 0, 255}},
        {"2-bit 1 is grey 170", 2, 1, {170, 170, 170, 255}},
        {"2-bit 3 is black", 2, 3, {0, 0, 0, 255}},
        {"4-bit 0 is white", 4, 0, {255, 255, 255, 255}},
        {"4-bit 14 is grey 17", 4, 14, {17, 17, 17, 255}},
        {"1-bit 1 is black", 1, 1, {0, 0, 0, 255}},
        {"8-bit 107", 8, 107, {0, 0, 153, 255}},
    };
    for (const Case& c : cases) {
        PalmBitmap bm;
        bm.width = 1;
        bm.height = 1;
        bm.depth = static_cast<std::uint8_t>(c.depth);
        bm.values = {c.value};
        auto img = palm::decode_bitmap(bm.build(), 0);
        ASSERT_TRUE(img) << c.what << ": " << outcome(img);
        EXPECT_EQ(pixel_at(*img, 0, 0), c.want) << c.what;
    }
}

// Each case is a 2×2 bitmap; alpha lists the expected alpha of the four pixels in row order.
TEST(PalmBitmap, TransparentPixelsHaveZeroAlphaOnlyWhenTheFlagIsSet) {
    struct Case {
        const char* what;
        unsigned depth;
        std::vector<std::uint32_t> values;
        std::optional<std::uint8_t> index;
        std::optional<std::array<std::uint8_t, 3>> rgb;
        // A flags_clear of 0 leaves the built flags word unchanged. 0x2000 removes the
        // transparency flag while the transparent index stays in the header.
        std::uint16_t flags_clear = 0;  // flags removed after building
        std::vector<std::uint8_t> alpha;
    };
    // For 16-bit, the key colour's components are compared by their top bits: 0x3F >> 3 is red 7,
    // 0x03 >> 2 is green 0 and 0x07 >> 3 is blue 0, which gives 0x3800. So 0x3801 differs only in
    // blue and stays opaque.
    const Case cases[] = {
        {"8-bit index 5", 8, {5, 6, 5, 0}, 5, std::nullopt, 0, {0, 255, 0, 255}},
        {"8-bit index without the flag", 8, {5, 6, 5, 0}, 5, std::nullopt, 0x2000, {255, 255, 255, 255}},
        {"1-bit value 0", 1, {0, 1, 1, 0}, 0, std::nullopt, 0, {0, 255, 255, 0}},
        {"2-bit value 2", 2, {2, 1, 3, 2}, 2, std::nullopt, 0, {0, 255, 255, 0}},
        {"4-bit value 15", 4, {15, 14, 15, 0}, 15, std::nullopt, 0, {0, 255, 0, 255}},
        {"16-bit colour from the top bits of its bytes", 16, {0x3800, 0x3801, 0x3800, 0}, std::nullopt,
         std::array<std::uint8_t, 3>{0x3F, 0x03, 0x07}, 0, {0, 255, 0, 255}},
        {"16-bit colour 0xFFFF", 16, {0xFFFF, 0xFFFE, 0, 0xFFFF}, std::nullopt,
         std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}, 0, {0, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        PalmBitmap bm;
        bm.width = 2;
        bm.height = 2;
        bm.depth = static_cast<std::uint8_t>(c.depth);
        bm.values = c.values;
        bm.transparent_index = c.index;
        bm.transparent_rgb = c.rgb;
        Bytes b = bm.build();
        // The flags word sits at bytes 6 and 7 and is read big-endian here. The bits in
        // flags_clear are masked out and the word is written back.
        set_u16(b, 6, static_cast<std::uint16_t>(((b[6] << 8) | b[7]) & ~c.flags_clear));
        auto img = palm::decode_bitmap(b, 0);
        ASSERT_TRUE(img) << c.what << ": " << outcome(img);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(img->pixels[4 * i + 3], c.alpha[i]) << c.what << " pixel " << i;
            const Rgba want = expected_colour(c.depth, c.values[i]);
            // Even where alpha is 0, the colour bytes must still equal the stored value's colour.
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + 3, img->pixels.begin() + 4 * i))
                << c.what << ": colours stay unpremultiplied, pixel " << i;
        }
    }
}

TEST(PalmBitmap, RefusesHeadersItCannotDecodeInTheOrderOfTheChecks) {
    // A 4×2 8-bit bitmap of value 1 that decodes; each case changes one thing in it.
    auto base = [](unsigned depth = 8) {
        PalmBitmap bm;
        bm.width = 4;
        bm.height = 2;
        bm.depth = static_cast<std::uint8_t>(depth);
        bm.values.assign(8, 1);
        return bm;
    };
    struct Case {
        const char* what;
        Bytes bitmap;
        Failure want;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, Bytes b, Failure want) { cases.push_back({what, std::move(b), want}); };
    const Bytes good = base().build();
    // A header needs 16 bytes, so 15 fail before any field is looked at.
    add("15 header bytes", Bytes(good.begin(), good.begin() + 15), {Kind::Truncated, "Palm bitmap header"});
    {
        auto bm = base();
        bm.version = 1;
        Bytes b = bm.build();
        // Byte 8 is the depth field; with both the version and the depth invalid, only the
        // version's error may appear.
        b[8] = 3;  // the version is checked first
        add("version 1", b, {Kind::Unsupported, "Palm bitmap version other than 2"});
    }
    for (std::uint8_t depth : {0, 3, 5, 32}) {
        Bytes b = base().build();
        // Depths 0, 3, 5 and 32 are refused by the same check.
        b[8] = depth;
        add("odd depth", b, {Kind::Unsupported, "Palm bitmap depth other than 1, 2, 4, 8, 16"});
    }
    for (std::uint16_t flag : {0x4000, 0x1000}) {
        auto bm = base();
        bm.extra_flags = flag;
        add("colour table or indirect rows", bm.build(),
            {Kind::Unsupported, "Palm bitmap with a colour table or indirect rows"});
    }
    {
        auto bm = base();
        bm.extra_flags = 0x0400;
        add("8-bit direct colour", bm.build(), {Kind::Unsupported, "Palm bitmap direct colour other than 16-bit"});
        auto bm16 = base(16);
        bm16.values.assign(8, 0x1234);
        // Removing every flag from a 16-bit bitmap drops its direct-colour flag. It is refused
        // with the same label as an 8-bit bitmap that sets the flag.
        bm16.flags_override = 0;
        add("16-bit without direct colour", bm16.build(),
            {Kind::Unsupported, "Palm bitmap direct colour other than 16-bit"});
        Bytes cut = base(16).build();
        // The cut falls inside the direct colour information that follows the 16-byte header.
        cut.resize(23);
        add("16-bit cut in its colour info", cut, {Kind::Truncated, "Palm bitmap direct colour info"});
        auto b555 = base(16);
        b555.bits = {5, 5, 5};
        add("16-bit 5-5-5", b555.build(), {Kind::Unsupported, "Palm bitmap 16-bit format other than 5-6-5"});
    }
    {
        auto bm = base();
        bm.compression = PalmCompression::Rle;
        bm.compression_type_override = 3;
        add("compression 3", bm.build(), {Kind::Unsupported, "Palm bitmap compression other than 0, 1, 2"});
        auto raw = base();
        raw.compression_type_override = 3;  // not read without the compressed flag
        // An empty label marks a case that must decode; the loop below does not check its kind.
        add("type 3 without the flag decodes", raw.build(), {Kind::Truncated, ""});
    }
    {
        auto bm = base(4);
        bm.width = 9;
        bm.values.assign(18, 0);
        // 9 pixels × 4 bits are 36 bits, which round up to 5 bytes.
        bm.row_bytes_override = 4;  // 9 pixels of 4 bits need 5
        add("row bytes below the width", bm.build(), {Kind::Damaged, "Palm bitmap row bytes below its width"});
    }
    {
        // No rows at all follow: the sizes alone are refused, before anything is read or made.
        Bytes wide = base().build();
        // The header alone: width at bytes 0–1, height at 2–3 and row bytes at 4–5. 4097 × 4096 ×
        // 4 output bytes come to 67,125,248, just above the 67,108,864 of 64 MiB.
        wide.resize(16);
        set_u16(wide, 0, 4097);
        set_u16(wide, 2, 4096);
        set_u16(wide, 4, 4098);
        add("4097 x 4096 pixels", wide, {Kind::Unsupported, "Palm bitmap above 64 MiB"});
        Bytes tall = wide;
        set_u16(tall, 0, 1);
        set_u16(tall, 2, 65535);
        set_u16(tall, 4, 65535);
        // The output is only 65535 × 4 bytes, but 65535 rows of 65535 bytes exceed 64 MiB, so the
        // stored rows are limited too.
        add("rows of 65535 x 65535 bytes", tall, {Kind::Unsupported, "Palm bitmap above 64 MiB"});
        Bytes edge = wide;
        set_u16(edge, 0, 4096);
        set_u16(edge, 4, 4096);
        // 4096 × 4096 × 4 is exactly 64 MiB, so the limit allows equality. The failure then comes
        // from the missing rows.
        add("4096 x 4096 passes the limit", edge, {Kind::Truncated, "Palm bitmap rows"});
    }
    {
        Bytes cut = base().build();
        cut.pop_back();
        add("raw rows one byte short", cut, {Kind::Truncated, "Palm bitmap rows"});
        auto bm = base();
        bm.compression = PalmCompression::Rle;
        Bytes b = bm.build();
        b.resize(16);
        // A compressed bitmap carries a 2-byte size word after its 16 header bytes, so its data
        // starts at byte 18.
        add("compressed header without its size word", b, {Kind::Truncated, "Palm bitmap rows"});
        b.push_back(0);
        add("compressed header with half a size word", b, {Kind::Truncated, "Palm bitmap rows"});
    }
    {
        // 128 × 129 rows of 1 byte need at least 129 data bytes; 128 are too few
        // even though RLE would fill them from 2.
        auto bm = base();
        bm.width = 1;
        bm.height = 128 * 129;
        bm.row_bytes_override = 1;
        bm.values.assign(128 * 129, 0);
        bm.compression = PalmCompression::Rle;
        Bytes b = bm.build();
        // 16,512 rows of 1 byte divided by 128 need at least 129 data bytes. With 128 present, the
        // bitmap is refused before any unpacking.
        b.resize(18 + 128, 0);
        add("compressed data below 1/128 of its rows", b, {Kind::Truncated, "Palm bitmap rows"});
        // 2 data bytes may stand for up to 256 row bytes: they are unpacked.
        bm.height = 200;
        bm.values.assign(200, 0);
        Bytes boundary = bm.build();
        boundary.resize(18);
        put_bytes(boundary, Bytes{255, 0});
        add("compressed data of 1/128 of its rows", boundary, {Kind::Damaged, "Palm bitmap RLE run past its rows"});
    }
    for (const Case& c : cases) {
        auto img = palm::decode_bitmap(c.bitmap, 0);
        // An empty label means the case must decode.
        if (c.want.label.empty()) {
            EXPECT_TRUE(img) << c.what << ": " << outcome(img);
            continue;
        }
        ASSERT_FALSE(img) << c.what;
        expect_failure(img.error(), c.want, c.what);
    }
}

// A zero width or height must decode to an image without pixels, even when compressed and with no
// size word or rows at all.
TEST(PalmBitmap, EmptyBitmapsDecodeWithoutPixels) {
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{0, 5}, {7, 0}, {0, 0}};
    for (auto [w, h] : sizes) {
        for (bool compressed : {false, true}) {
            PalmBitmap bm;
            bm.width = w;
            bm.height = h;
            // Width 7 gets a nonzero row size, so for that size only the zero height makes the
            // bitmap empty.
            bm.row_bytes_override = w == 0 ? 0 : 8;
            bm.compression = compressed ? PalmCompression::Rle : PalmCompression::None;
            Bytes b = bm.build();
            b.resize(16);  // not even a size word
            auto img = palm::decode_bitmap(b, 0);
            ASSERT_TRUE(img) << w << "x" << h << " " << compressed << ": " << outcome(img);
            EXPECT_EQ(img->width, w);
            EXPECT_EQ(img->height, h);
            EXPECT_TRUE(img->pixels.empty());
        }
    }
}

TEST(PalmUnpack, RunsStopAtTheSizeAskedForAndReportWhatIsMissing) {
    enum Which { Scan, Rle, Pack1, Pack2 };
    struct Case {
        const char* what;
        Which which;
        Bytes in;
        // The RLE and PackBits cases ask for size bytes in total. For scanline, size is the row
        // size and rows the count of rows.
        std::size_t size;  // bytes asked for (scanline: row bytes, with `rows`)
        std::size_t rows;
        std::optional<Bytes> want;  // the appended bytes, or nothing for a failure
        Failure failure;
    };
    // RLE reads count–value pairs. In PackBits, a control c below 128 copies c + 1 units, 0x80
    // writes nothing and a higher control repeats one unit 257 − c times: 0xFE gives 3 and 0x81
    // gives 128. In scanline, each flag bit says whether the matching byte is read from the data
    // (set) or copied from the row above (clear, and 0 in the first row).
    const Case cases[] = {
        {"rle pairs, a zero count writes nothing", Rle, {2, 7, 0, 9, 1, 8}, 3, 0, Bytes{7, 7, 8}, {}},
        {"rle stops when full, ignoring the rest", Rle, {3, 1, 0xFF}, 3, 0, Bytes{1, 1, 1}, {}},
        {"rle run past the rows by one", Rle, {2, 1, 2, 2}, 3, 0, std::nullopt,
         {Kind::Damaged, "Palm bitmap RLE run past its rows"}},
        {"rle one byte left", Rle, {2, 1, 5}, 3, 0, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"rle nothing", Rle, {}, 1, 0, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"packbits literal, repeat and skipped 0x80", Pack1, {1, 4, 5, 0x80, 0xFE, 6}, 5, 0, Bytes{4, 5, 6, 6, 6}, {}},
        {"packbits 0x81 repeats 128 times", Pack1, {0x81, 3}, 128, 0, Bytes(128, 3), {}},
        {"packbits 2-byte units", Pack2, {0, 1, 2, 0xFF, 3, 4}, 6, 0, Bytes{1, 2, 3, 4, 3, 4}, {}},
        {"packbits repeat past the rows", Pack1, {0xFE, 6}, 2, 0, std::nullopt,
         {Kind::Damaged, "Palm bitmap PackBits run past its rows"}},
        {"packbits literal past the rows", Pack1, {2, 1, 2, 3}, 2, 0, std::nullopt,
         {Kind::Damaged, "Palm bitmap PackBits run past its rows"}},
        {"packbits literal cut short", Pack1, {3, 1, 2}, 4, 0, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"packbits repeat of half a unit", Pack2, {0xFF, 1}, 4, 0, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"packbits data ends early", Pack1, {0, 1, 0x80}, 2, 0, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"scanline repeats the row above, 0 in the first", Scan, {0x80, 9, 0x40, 8}, 2, 2, Bytes{9, 0, 9, 8}, {}},
        {"scanline groups of 8, the last shorter", Scan,
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 9, 0x00, 0x80, 7}, 9, 2,
         Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 7}, {}},
        {"scanline out of flag bytes", Scan, {0x00}, 2, 2, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
        {"scanline out of data bytes", Scan, {0xC0, 1}, 2, 1, std::nullopt, {Kind::Truncated, "Palm bitmap rows"}},
    };
    for (const Case& c : cases) {
        // The unpackers append to out; the two bytes already there must be left as they are after
        // success or failure.
        std::vector<std::uint8_t> out = {0xAA, 0xBB};  // what the caller had is kept
        Result<void> r;
        switch (c.which) {
            case Scan: r = palm::unpack_scanline(c.in, c.size, c.rows, out); break;
            case Rle: r = palm::unpack_rle(c.in, c.size, out); break;
            case Pack1: r = palm::unpack_packbits(c.in, c.size, 1, out); break;
            case Pack2: r = palm::unpack_packbits(c.in, c.size, 2, out); break;
        }
        EXPECT_EQ(out[0], 0xAA) << c.what;
        EXPECT_EQ(out[1], 0xBB) << c.what;
        if (c.want) {
            ASSERT_TRUE(r) << c.what << ": " << r.error().fmt();
            // Only the appended bytes are compared.
            EXPECT_EQ(Bytes(out.begin() + 2, out.end()), *c.want) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            expect_failure(r.error(), c.failure, c.what);
        }
    }
}

// The family tests use 2 × 1 bitmaps: 1-bit (black, white) and 8-bit (index 226, 228).
PalmBitmap family_bitmap(unsigned depth) {
    PalmBitmap bm;
    bm.width = 2;
    bm.height = 1;
    bm.depth = static_cast<std::uint8_t>(depth);
    // 8-bit indexes 226 and 228 are dark red {128, 0, 0} and green {0, 128, 0}. The first pixel is
    // therefore dark red from the 8-bit bitmap and black from the 1-bit one.
    bm.values = depth == 1 ? std::vector<std::uint32_t>{1, 0} : std::vector<std::uint32_t>{226, 228};
    return bm;
}

// In a family, the deepest bitmap that decodes wins, whatever the order. If none decodes, the
// deepest one's error is reported.
TEST(PalmTile, DecodesTheDeepestBitmapThatSucceeds) {
    auto broken8 = family_bitmap(8);
    broken8.compression = PalmCompression::Rle;
    // Type 3 with the compressed flag set is refused.
    broken8.compression_type_override = 3;
    auto broken1 = family_bitmap(1);
    broken1.extra_flags = 0x4000;
    auto v1 = family_bitmap(8);
    // A version-1 bitmap fails to decode, but the chain still continues past it; version 3 stops
    // the chain.
    v1.version = 1;
    auto v3 = family_bitmap(8);
    v3.version = 3;

    struct Case {
        const char* what;
        Bytes record;
        std::optional<unsigned> decoded_depth;
        Failure failure;
    };
    const Case cases[] = {
        {"1-bit then 8-bit: the 8-bit", tile_record(bitmap_family({family_bitmap(1), family_bitmap(8)})), 8, {}},
        {"8-bit then 1-bit: the 8-bit", tile_record(bitmap_family({family_bitmap(8), family_bitmap(1)})), 8, {}},
        {"a failing 8-bit falls back to the 1-bit", tile_record(bitmap_family({family_bitmap(1), broken8})), 1, {}},
        {"both failing: the 8-bit's failure", tile_record(bitmap_family({broken1, broken8})), std::nullopt,
         {Kind::Unsupported, "Palm bitmap compression other than 0, 1, 2"}},
        {"a version-1 header still chains", tile_record(bitmap_family({v1, family_bitmap(1)})), 1, {}},
        {"a version-3 header ends the chain", tile_record(bitmap_family({v3, family_bitmap(1)})), std::nullopt,
         {Kind::Unsupported, "Palm bitmap version other than 2"}},
        {"19 bytes hold no header", Bytes{0x04, 0x04, 0, 0, 0, 2, 0, 1, 0, 2, 0, 0, 8, 2, 0, 0, 0, 0, 0},
         std::nullopt, {Kind::Truncated, "04 04 bitmap header"}},
    };
    for (const Case& c : cases) {
        auto img = palm::decode_tile(c.record);
        if (!c.decoded_depth) {
            ASSERT_FALSE(img) << c.what;
            expect_failure(img.error(), c.failure, c.what);
            continue;
        }
        ASSERT_TRUE(img) << c.what << ": " << outcome(img);
        const Rgba first = pixel_at(*img, 0, 0);
        // The first pixel shows which bitmap was decoded.
        EXPECT_EQ(first, (*c.decoded_depth == 8 ? Rgba{128, 0, 0, 255} : Rgba{0, 0, 0, 255})) << c.what;
    }
}

TEST(PalmTile, NextDepthOffsetsStayInsideTheRecordAndTheChainIsBounded) {
    // A chain of failing 16-byte headers (version 2, depth 3) ending in a good 1-bit
    // bitmap: decoded while it is among the first 16 links, not once it is later.
    auto chain = [](std::size_t failing) {
        Bytes family;
        for (std::size_t i = 0; i < failing; ++i) {
            // Width 2, height 1, row bytes 2, no flags, depth 3 and version 2. The next-depth word
            // of 4 counts 4-byte units, so it points 16 bytes on, to the next header.
            Bytes h = {0, 2, 0, 1, 0, 2, 0, 0, 3, 2, 0, 4, 0, 0, 0, 0};
            put_bytes(family, h);
        }
        put_bytes(family, family_bitmap(1).build());
        return tile_record(family);
    };
    // 15 failing links put the good bitmap 16th, which is still reached.
    auto ok15 = palm::decode_tile(chain(15));
    ASSERT_TRUE(ok15) << outcome(ok15);
    EXPECT_EQ(pixel_at(*ok15, 0, 0), (Rgba{0, 0, 0, 255}));
    // With 16 failing links, the good bitmap is 17th and is not tried. The error is the depth
    // failure of the last header read.
    auto past16 = palm::decode_tile(chain(16));
    ASSERT_FALSE(past16);
    expect_failure(past16.error(), {Kind::Unsupported, "Palm bitmap depth other than 1, 2, 4, 8, 16"}, "17th link");

    // The second header is a candidate while its 16 bytes lie in the record, even
    // when its rows do not; the first bitmap fails, so the failure tells which.
    auto broken = family_bitmap(1);
    broken.extra_flags = 0x4000;
    const Bytes whole = tile_record(bitmap_family({broken, family_bitmap(8)}));
    // The next-depth word is at bytes 10–11 of the first bitmap, which begins 4 bytes into the
    // record. It counts 4-byte units: a word of 5 puts the second bitmap at 4 + 20 = 24.
    const std::size_t second = 4 + std::size_t(whole[4 + 10] << 8 | whole[4 + 11]) * 4;
    const std::pair<std::size_t, Failure> cuts[] = {
        {second + 16, {Kind::Truncated, "Palm bitmap rows"}},
        {second + 15, {Kind::Unsupported, "Palm bitmap with a colour table or indirect rows"}},
    };
    for (const auto& [size, want] : cuts) {
        const Bytes record(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        auto img = palm::decode_tile(record);
        ASSERT_FALSE(img) << size;
        expect_failure(img.error(), want, "record of " + std::to_string(size) + " bytes");
    }
}

}  // namespace
