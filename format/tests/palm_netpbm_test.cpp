// Palm bitmaps written by an independent encoder (netpbm's pnmtopalm) decode to
// the picture it was given. Skipped when netpbm is not installed.
#include "read/palm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "palm_bitmap.h"

using namespace testsupport;
namespace palm = qr::read::palm;

namespace {

// The shell's command -v exits with 0 only when pnmtopalm is found on the path.
bool have_pnmtopalm() { return std::system("command -v pnmtopalm >/dev/null 2>&1") == 0; }

struct TempDir {
    std::string path;
    // mkdtemp replaces the Xs in place and creates the directory. When it cannot, the test run
    // aborts rather than write elsewhere.
    TempDir() {
        char tmpl[] = "/tmp/qr-palm-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        path = tmpl;
    }
    // Removes the directory and everything written into it.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    bool grey = false;
    // Pixels in row order. A grey picture writes only the first component of each.
    std::vector<std::array<std::uint8_t, 3>> rgb;  // one per pixel
};

void write_pnm(const std::string& path, const Picture& p) {
    std::ofstream out(path, std::ios::binary);
    // P5 is grey with one byte per pixel, P6 is colour with three; both use a maximum value of
    // 255.
    out << (p.grey ? "P5\n" : "P6\n") << p.width << " " << p.height << "\n255\n";
    for (const auto& c : p.rgb) {
        if (p.grey) out.put(static_cast<char>(c[0]));
        else out.write(reinterpret_cast<const char*>(c.data()), 3);
    }
}

// Runs pnmtopalm with fixed options on a file of our own; the bitmap, or nothing.
std::optional<Bytes> pnmtopalm(const TempDir& dir, const Picture& p, const std::string& options) {
    // Each call reuses the same two file names and overwrites the last call's files.
    const std::string in = dir.path + "/in.pnm", out = dir.path + "/out.palm";
    write_pnm(in, p);
    const std::string cmd = "pnmtopalm " + options + " '" + in + "' > '" + out + "' 2>/dev/null";
    // A nonzero exit status gives nothing. The encoder's error text is discarded.
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::ifstream f(out, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Colours the 8-bit palette holds exactly: cube levels and the named extras.
Picture colour_picture() {
    static constexpr std::uint8_t levels[] = {0, 51, 102, 153, 204, 255};
    static constexpr std::array<std::uint8_t, 3> extras[] = {
        {17, 17, 17}, {238, 238, 238}, {192, 192, 192}, {128, 0, 0}, {128, 0, 128}, {0, 128, 0}, {0, 128, 128}};
    Picture p;
    p.width = 37;
    p.height = 9;
    // 37 × 9 pixels. Each pixel with i % 11 == 10 takes the next extra colour. Otherwise, the
    // first 9 pixels of each 37-wide row are red, and the rest walk the cube levels.
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
        if (i % 11 == 10) {
            p.rgb.push_back(extras[(i / 11) % 7]);
        } else if (i % 37 < 9) {
            p.rgb.push_back({255, 0, 0});  // a run
        } else {
            p.rgb.push_back({levels[i % 6], levels[(i / 6) % 6], levels[(i / 36) % 6]});
        }
    }
    return p;
}

// Grey levels a depth holds exactly.
Picture grey_picture(unsigned depth) {
    const unsigned mask = (1u << depth) - 1;
    Picture p;
    p.width = 29;
    p.height = 6;
    p.grey = true;
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
        // Each level is held by 3 pixels in a row. Levels step by 255 / mask: 85 at depth 2 (0,
        // 85, 170, 255) and 17 at depth 4.
        const auto g = static_cast<std::uint8_t>(((i / 3) % (mask + 1)) * (255 / mask));
        p.rgb.push_back({g, g, g});
    }
    return p;
}

void expect_picture(const qr::read::image::DecodedImage& img, const Picture& p, unsigned keep_bits_rb,
                    unsigned keep_bits_g, std::optional<std::array<std::uint8_t, 3>> transparent,
                    const std::string& what) {
    ASSERT_EQ(img.width, p.width) << what;
    ASSERT_EQ(img.height, p.height) << what;
    // The encoder rounds each component to its bits; the decoder's top bits must be those.
    auto stored = [](std::uint8_t v, unsigned bits) { return (v * ((1u << bits) - 1) + 127) / 255; };
    const unsigned drop_rb = 8 - keep_bits_rb, drop_g = 8 - keep_bits_g;
    for (std::size_t i = 0; i < p.rgb.size(); ++i) {
        const std::uint8_t* got = img.pixels.data() + 4 * i;
        const auto& want = p.rgb[i];
        ASSERT_EQ(got[0] >> drop_rb, stored(want[0], keep_bits_rb)) << what << " pixel " << i;
        ASSERT_EQ(got[1] >> drop_g, stored(want[1], keep_bits_g)) << what << " pixel " << i;
        ASSERT_EQ(got[2] >> drop_rb, stored(want[2], keep_bits_rb)) << what << " pixel " << i;
        // Alpha is 0 only where the original colour equals the transparent colour exactly.
        ASSERT_EQ(got[3], transparent && *transparent == want ? 0 : 255) << what << " pixel " << i;
    }
}

TEST(PalmNetpbm, BitmapsOfAnotherEncoderDecodeToTheirPicture) {
    if (!have_pnmtopalm()) GTEST_SKIP() << "netpbm's pnmtopalm is not installed";
    TempDir dir;
    // The empty option leaves the bitmap uncompressed.
    const char* compressions[] = {"", "-scanline_compression", "-rle_compression", "-packbits_compression"};
    struct Case {
        unsigned depth;
        Picture picture;
        std::string extra;
        std::optional<std::array<std::uint8_t, 3>> transparent;
    };
    const std::array<std::uint8_t, 3> red = {255, 0, 0};
    const Case cases[] = {
        {1, grey_picture(1), "", std::nullopt},
        {2, grey_picture(2), "", std::nullopt},
        {4, grey_picture(4), "", std::nullopt},
        {8, colour_picture(), "", std::nullopt},
        {8, colour_picture(), "-transparent=rgb:ff/00/00", red},
    };
    for (const Case& c : cases) {
        for (const char* compression : compressions) {
            const std::string options = "-depth " + std::to_string(c.depth) + " " + compression + " " + c.extra;
            auto bitmap = pnmtopalm(dir, c.picture, options);
            ASSERT_TRUE(bitmap) << options;
            ASSERT_GE(bitmap->size(), 16u) << options;
            (*bitmap)[9] = 2;  // it marks its uncompressed bitmaps as version 1
            // decode_tile reads a whole record, so the bitmap is wrapped the same way as in the
            // other tests.
            auto img = palm::decode_tile(tile_record(*bitmap));
            ASSERT_TRUE(img) << options << ": " << img.error().fmt();
            // Passing 8 and 8 keeps every bit, so components must come back exactly.
            expect_picture(*img, c.picture, 8, 8, c.transparent, options);
        }
    }
}

TEST(PalmNetpbm, SixteenBitBitmapsKeepTheTopBitsOfEachComponent) {
    if (!have_pnmtopalm()) GTEST_SKIP() << "netpbm's pnmtopalm is not installed";
    TempDir dir;
    Picture p;
    p.width = 21;
    p.height = 5;
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
        p.rgb.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 101 + 3),
                         static_cast<std::uint8_t>(255 - i * 13)});
    }
    // Pixel 7 is the transparent colour of the second run. It is also the colour whose red
    // widening is checked below.
    p.rgb[7] = {0x38, 0x00, 0x00};
    for (const auto& [options, transparent] :
         {std::pair<std::string, std::optional<std::array<std::uint8_t, 3>>>{"-depth 16", std::nullopt},
          {"-depth 16 -transparent=rgb:38/00/00", std::array<std::uint8_t, 3>{0x38, 0, 0}}}) {
        auto bitmap = pnmtopalm(dir, p, options);
        ASSERT_TRUE(bitmap) << options;
        ASSERT_GE(bitmap->size(), 24u);
        (*bitmap)[9] = 2;
        auto img = palm::decode_tile(tile_record(*bitmap));
        ASSERT_TRUE(img) << options << ": " << img.error().fmt();
        // Passing 5 and 6 match the 5-6-5 format: only each component's top bits are compared.
        expect_picture(*img, p, 5, 6, transparent, options);
        // Widened by the low bits: 0x38 (red 7) comes back as 63.
        EXPECT_EQ(img->pixels[4 * 7], 63) << options;
    }
}

}  // namespace
