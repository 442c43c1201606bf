// The JPEG reader on small files made here: the start and marker outcomes and
// refusals, the planes' geometry, upsampling inside each block, restarts, cut
// scan data, and progressive scans that break their parameters.
#include "image_fixtures.h"
#include "image_support.h"

namespace {

using namespace image_fixtures;
using image_test::outcome;
using image_test::Rgb;
using Block = std::array<std::int16_t, 64>;

conv::Result<conv::pix::PixelPlanes> decode(const Bytes& file) {
    static conv::pix::PictureBudget budget;
    return conv::jpeg_in::decode(file, budget);
}

Block dc(std::int16_t v) {
    Block b{};
    b[0] = v;
    return b;
}

// A grey file of DC-only blocks: block k holds k × 8 (sample 128 + k).
Jpeg grey_steps(std::uint32_t width, std::uint32_t height) {
    Jpeg j;
    j.width = width;
    j.height = height;
    const std::uint32_t columns = (width + 7) / 8;
    j.block = [columns](std::uint32_t, std::uint32_t bx, std::uint32_t by) {
        return dc(static_cast<std::int16_t>(8 * (by * columns + bx)));
    };
    return j;
}

// The file with its first segment after the start marker replaced by `segments`.
Bytes starting_with(const Bytes& segments, const Bytes& rest_of) {
    Bytes f = {0xFF, 0xD8};
    append(f, segments);
    // Skip the start marker and the APP0 segment of rest_of.
    const std::size_t app0 = 4 + (std::size_t{rest_of[4]} << 8 | rest_of[5]);
    f.insert(f.end(), rest_of.begin() + static_cast<std::ptrdiff_t>(app0), rest_of.end());
    return f;
}

Bytes segment(std::uint8_t marker, const Bytes& data) {
    Bytes f;
    Jpeg::segment(f, marker, data);
    return f;
}

// The bytes of a file up to (not including) the first segment with this marker.
Bytes before_marker(const Bytes& f, std::uint8_t marker) {
    std::size_t at = 2;
    while (at + 4 <= f.size() && !(f[at] == 0xFF && f[at + 1] == marker)) at += 2 + (std::size_t{f[at + 2]} << 8 | f[at + 3]);
    return Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(at));
}
Bytes from_marker(const Bytes& f, std::uint8_t marker) {
    const Bytes head = before_marker(f, marker);
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(head.size()), f.end());
}

TEST(JpegInput, StartAndMarkerOutcomes) {
    const Bytes good = grey_steps(16, 8).build();
    const Bytes app1 = segment(0xE1, {'E', 'x', 'i', 'f', 0, 0});
    const Bytes comment = segment(0xFE, {'h', 'i'});
    Jpeg lossless = grey_steps(8, 8);
    lossless.frame_marker = 0xC3;
    Jpeg hierarchical = grey_steps(8, 8);
    hierarchical.frame_marker = 0xCF;
    Jpeg arithmetic = grey_steps(8, 8);
    arithmetic.frame_marker = 0xC9;
    Jpeg wide = grey_steps(8, 8);
    wide.width = 16001;
    Bytes twelve_bit = good;
    twelve_bit[before_marker(good, 0xC0).size() + 4] = 12;

    // Huffman tables: counts summing to 257, and 256 symbols of 15 and 16 bits, which need more
    // than 255 internal nodes.
    Bytes counts_257 = {0x01};
    for (int len = 1; len <= 16; ++len) counts_257.push_back(len == 16 ? 255 : len == 15 ? 2 : 0);
    counts_257.resize(counts_257.size() + 257, 0);
    Bytes deep = {0x01};
    for (int len = 1; len <= 16; ++len) deep.push_back(0);
    deep[15] = 1;
    deep[16] = 255;
    for (int s = 0; s < 256; ++s) deep.push_back(static_cast<std::uint8_t>(s));
    const Bytes sof_on = before_marker(good, 0xDA);
    const Bytes scan_on = from_marker(good, 0xDA);

    Jpeg colour;
    colour.width = 8;
    colour.height = 8;
    colour.components = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    const Bytes colour_file = colour.build();
    Bytes two_of_three = before_marker(colour_file, 0xDA) + segment(0xDA, {2, 1, 0x00, 2, 0x00, 0, 63, 0}) + Bytes{0, 0xFF, 0xD9};

    struct Case {
        const char* what;
        Bytes file;
        std::string expected;  // a refusal: its opening words
    } cases[] = {
        {"a plain file", good, "planes"},
        {"five bytes", Bytes(good.begin(), good.begin() + 5), "status 84020004"},
        {"a table right after the start", starting_with(segment(0xDB, Bytes(65, 1)), good), "status 84020004"},
        {"APP1 first", starting_with(app1, good), "planes"},
        {"a comment, then APP1", starting_with(comment + app1, good), "planes"},
        {"a comment, then a table", starting_with(comment + segment(0xDB, Bytes(65, 1)), good), "status 84020004"},
        {"lossless frame", lossless.build(), "status 84020004"},
        {"hierarchical arithmetic frame", hierarchical.build(), "status 84020004"},
        {"arithmetic frame read as Huffman", arithmetic.build(), "planes"},
        {"12-bit samples", twelve_bit, "status 84020004"},
        {"width 16001", wide.build(), "status 84010001"},
        {"cut before any scan", before_marker(good, 0xDA), "status 84020004"},
        {"end of image before any scan", before_marker(good, 0xDA) + Bytes{0xFF, 0xD9},
         "refusal jpeg input: no SOS: the DLL reads the component record of scan slot 0 (+0x894) that no SOS wrote"},
        {"Huffman counts summing to 257", sof_on + segment(0xC4, counts_257) + scan_on, "status 84020004"},
        {"a Huffman table needing 256 nodes", sof_on + segment(0xC4, deep) + scan_on,
         "refusal jpeg input: a Huffman table past its 256 nodes: the DLL writes beyond +0x114/+0x314"},
        {"a Huffman segment with 16 bytes left over", sof_on + segment(0xC4, Bytes(16, 0)) + scan_on, "status 84020004"},
        {"a quantisation table numbered 4", sof_on + segment(0xDB, Bytes{4} + Bytes(64, 1)) + scan_on, "status 84020004"},
        {"a restart interval segment of 3 bytes", sof_on + segment(0xDD, {0, 1, 0}) + scan_on, "status 84020004"},
        {"arithmetic conditioning checked", sof_on + segment(0xCC, {0x00, 0x21, 0x10, 5}) + scan_on, "planes"},
        {"arithmetic conditioning with a bad DC pair", sof_on + segment(0xCC, {0x00, 0x12}) + scan_on, "status 84020004"},
        {"a scan selecting no frame component", sof_on + segment(0xDA, {1, 9, 0x00, 0, 63, 0}) + Bytes{0xFF, 0xD9}, "status 84020004"},
        {"a sequential scan of 2 of 3 components", two_of_three,
         "refusal jpeg input: a scan of Ns >= 2 components out of Nf: the DLL reads the planes +0x3394.. that no code wrote"},
    };
    for (const Case& c : cases) image_test::expect_outcome(outcome(decode(c.file)), c.expected, c.what);
}

TEST(JpegInput, GreyPlanesAndGeometry) {
    const auto r = decode(grey_steps(17, 9).build());
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(r->width, 17u);
    EXPECT_EQ(r->height, 9u);
    EXPECT_EQ(r->stride(), 24u);
    EXPECT_EQ(r->sample_count(), 24u * 16);
    EXPECT_EQ(r->plane_count(), 3u);
    EXPECT_EQ(r->image_flags, conv::pix::image_flag::Lossy);
    // Block k is sample 128 + k; the three planes are equal.
    for (std::uint32_t y = 0; y < 9; ++y) {
        for (std::uint32_t x = 0; x < 17; ++x) {
            const std::int32_t want = 128 + static_cast<std::int32_t>((y / 8) * 3 + x / 8);
            for (std::uint32_t k = 0; k < 3; ++k) ASSERT_EQ(r->sample(k, x, y).value, want) << x << "," << y << " plane " << k;
        }
    }
}

// Chroma blocks of +40 and -40 side by side: upsampled inside each block, the two
// sides never blend across the boundary.
TEST(JpegInput, ChromaUpsampledInsideEachBlock) {
    struct Case {
        const char* what;
        std::uint8_t yh, yv;
        std::uint32_t width, height;
    } cases[] = {
        {"4:2:0", 2, 2, 32, 16},
        {"4:2:2", 2, 1, 32, 8},
    };
    for (const Case& c : cases) {
        Jpeg j;
        j.width = c.width;
        j.height = c.height;
        j.components = {{1, c.yh, c.yv}, {2, 1, 1}, {3, 1, 1}};
        j.block = [](std::uint32_t k, std::uint32_t bx, std::uint32_t) {
            if (k == 0) return dc(0);
            return dc(static_cast<std::int16_t>(bx == 0 ? 8 * 40 : -8 * 40));
        };
        const auto r = decode(j.build());
        ASSERT_TRUE(r) << c.what << ": " << outcome(r);
        const Rgb rgb = image_test::rgb_of(*r);
        std::uint8_t left[3], right[3];
        conv::jpeg_in::detail::ycc_to_rgb_plain(128, 168, 168, left);
        conv::jpeg_in::detail::ycc_to_rgb_plain(128, 88, 88, right);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint8_t* want = x < 16 ? left : right;
                ASSERT_EQ(std::vector<std::uint8_t>(rgb.at(x, y), rgb.at(x, y) + 3), std::vector<std::uint8_t>(want, want + 3))
                    << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST(JpegInput, SamplingWithoutAnUpsamplingRuleLeavesChromaAtZero) {
    Jpeg j;
    j.width = 8;
    j.height = 16;
    j.components = {{1, 1, 2}, {2, 1, 1}, {3, 1, 1}};
    j.block = [](std::uint32_t k, std::uint32_t, std::uint32_t) { return dc(k == 0 ? 0 : 200); };
    const auto r = decode(j.build());
    ASSERT_TRUE(r) << outcome(r);
    std::uint8_t want[3];
    conv::jpeg_in::detail::ycc_to_rgb_plain(128, 0, 0, want);
    const Rgb rgb = image_test::rgb_of(*r);
    for (std::uint32_t i = 0; i < 8 * 16; ++i) {
        ASSERT_EQ(std::vector<std::uint8_t>(rgb.pixels.begin() + 3 * i, rgb.pixels.begin() + 3 * i + 3),
                  std::vector<std::uint8_t>(want, want + 3));
    }
}

// Four grey blocks in a row, sample 128 + k, restarting after every block.
TEST(JpegInput, Restarts) {
    Jpeg j = grey_steps(32, 8);
    j.restart_interval = 1;
    const auto all = decode(j.build());
    ASSERT_TRUE(all) << outcome(all);
    EXPECT_EQ(all->grey_sample(31, 0), 131);
    j.drop_restart_markers = true;
    const auto first = decode(j.build());
    ASSERT_TRUE(first) << outcome(first);
    EXPECT_EQ(first->grey_sample(7, 7), 128) << "the block before the missing marker";
    EXPECT_EQ(first->grey_sample(8, 0), 0) << "decoding ended at the missing marker";
    EXPECT_EQ(first->grey_sample(31, 7), 0);
}

// Scan data cut after the third of eight blocks (16 bits for the first, 20 for
// the others: a DC code, four value bits, the end-of-block code): the blocks
// before the cut are whole, and the rest come from the last byte read again
// until a block fails or the image ends.
TEST(JpegInput, CutScanData) {
    const Jpeg j = grey_steps(64, 8);
    Bytes f = j.headers();
    const Bytes data = j.entropy();
    f.insert(f.end(), data.begin(), data.begin() + 7);
    const auto r = decode(f);
    ASSERT_TRUE(r) << outcome(r);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(r->grey_sample(8 * k + 4, 4), static_cast<std::int32_t>(128 + k));
    // With nothing but FF bytes to read after the start, every block fails: black.
    Bytes ff = j.headers();
    ff.insert(ff.end(), 4, 0xFF);
    const auto none = decode(ff);
    ASSERT_TRUE(none) << outcome(none);
    EXPECT_EQ(none->grey_sample(0, 0), 0);
}

// A marker inside the scan data fails the block that needs its bits.
TEST(JpegInput, MarkerInsideScanData) {
    const Jpeg j = grey_steps(64, 8);
    Bytes f = j.headers();
    const Bytes data = j.entropy();
    f.insert(f.end(), data.begin(), data.begin() + 5);
    append(f, {0xFF, 0xD3});
    append(f, Bytes(data.begin() + 5, data.end()));
    const auto r = decode(f);
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(r->grey_sample(4, 4), 128);
    EXPECT_EQ(r->grey_sample(63, 7), 0);
}

// A run of sixteen zeros (ZRL) read at zigzag position 49 ends the block; read at
// 50 it is damage: the block fails and decoding ends before the second one.
TEST(JpegInput, ZeroRunNearTheBlockEnd) {
    const struct {
        std::uint8_t run;  // of the coefficient before the last ZRL, which moves it to 35 + run
        std::int32_t second;
    } cases[] = {{14, 129}, {15, 0}};
    for (const auto& c : cases) {
        const Jpeg j = grey_steps(16, 8);
        Bytes f = j.headers();
        // Every code is 8 bits, its value the symbol's place in the table.
        std::uint64_t acc = 0;
        std::uint32_t bits = 0;
        const auto put = [&](std::uint32_t v, std::uint32_t n) {
            for (std::uint32_t i = n; i-- > 0;) {
                acc = acc << 1 | ((v >> i) & 1);
                if (++bits == 8) {
                    f.push_back(static_cast<std::uint8_t>(acc));
                    if (acc == 0xFF) f.push_back(0);
                    acc = bits = 0;
                }
            }
        };
        const auto ac = [](std::uint32_t run, std::uint32_t size) { return 2 + 10 * run + size - 1; };
        constexpr std::uint32_t kZrl = 1, kEnd = 0;
        put(0, 8);                // DC of size 0
        put(ac(0, 1), 8);         // +1 at position 1
        put(1, 1);
        put(kZrl, 8);             // 2 to 18
        put(kZrl, 8);             // 18 to 34
        put(ac(c.run, 1), 8);     // +1 at 34 + run
        put(1, 1);
        put(kZrl, 8);             // at 35 + run
        put(4, 8);                // the second block: DC +8
        put(8, 4);
        put(kEnd, 8);
        while (bits != 0) put(1, 1);
        append(f, {0xFF, 0xD9});
        const auto r = decode(f);
        ASSERT_TRUE(r) << outcome(r);
        EXPECT_EQ(r->grey_sample(12, 4), c.second) << "ZRL at " << 35 + c.run;
    }
}

TEST(JpegInput, ProgressiveScanParameters) {
    // A progressive frame of three components whose first scan is an AC scan of two:
    // nothing reaches the output stage, so every pixel is Y, Cb, Cr of 0.
    Jpeg j;
    j.width = 16;
    j.height = 16;
    j.components = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}};
    j.frame_marker = 0xC2;
    Bytes f = before_marker(j.build(), 0xDA);
    append(f, segment(0xDA, {2, 1, 0x00, 2, 0x00, 1, 5, 0}));
    append(f, Bytes(16, 0));
    append(f, {0xFF, 0xD9});
    const auto r = decode(f);
    ASSERT_TRUE(r) << outcome(r);
    const Rgb rgb = image_test::rgb_of(*r);
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
        ASSERT_EQ(std::vector<std::uint8_t>(rgb.pixels.begin() + i, rgb.pixels.begin() + i + 3),
                  (std::vector<std::uint8_t>{0, 135, 0}));
    }
}

TEST(JpegInput, FrameHeadersBetweenProgressiveScans) {
    Jpeg grey = grey_steps(16, 16);
    grey.frame_marker = 0xC2;
    const Bytes f = grey.build();
    const Bytes head = before_marker(f, 0xDA);
    // A DC first scan of the one component, then a frame header, then the end.
    const Bytes dc_scan = segment(0xDA, {1, 1, 0x00, 0, 0, 0}) + Bytes(8, 0);
    auto frame = [](std::uint8_t components, std::uint8_t sampling) {
        Bytes sof = {8, 0, 16, 0, 16, components};
        for (std::uint8_t c = 1; c <= components; ++c) append(sof, {c, sampling, 0});
        return segment(0xC2, sof);
    };
    struct Case {
        const char* what;
        Bytes second;
        bool refused;
    } cases[] = {
        {"more components", frame(3, 0x11), true},
        {"a larger sampling factor", frame(1, 0x21), true},
        {"the same frame again", frame(1, 0x11), false},
    };
    for (const Case& c : cases) {
        const auto r = decode(head + dc_scan + c.second + segment(0xDA, {1, 1, 0x00, 0, 0, 0x10}) + Bytes(8, 0) + Bytes{0xFF, 0xD9});
        if (c.refused) {
            EXPECT_TRUE(outcome(r).starts_with("refusal jpeg input: a second SOF past the planes")) << c.what << ": " << outcome(r);
        } else {
            EXPECT_TRUE(r) << c.what << ": " << outcome(r);
        }
    }
}

}  // namespace
