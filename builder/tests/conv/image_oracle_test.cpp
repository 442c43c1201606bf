// Oracles made at test time by Debian's tools from a picture drawn here:
// lossless JPEG transcodes decode bit for bit as their source; cjpeg's
// samplings decode as djpeg does them within the readers' known differences;
// interlaced PNG and GIF files decode as their plain forms and their source;
// ppmtobmp's depths give the source pixels back. Skipped when a tool is missing.
#include "image_support.h"
#include "support/temp_dir.h"

namespace {

using namespace image_test;

// Shading, a texture, sharp edges and grain: enough to make every coefficient and code length show up.
Rgb drawing(std::uint32_t width, std::uint32_t height) {
    Rgb p{width, height, Bytes(3 * std::size_t{width} * height)};
    std::uint32_t seed = 99;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                int v = static_cast<int>((x * (c + 1) * 3 + y * (3 - c) * 2) % 256);
                if ((x / 13 + y / 9) % 3 == 0) v = 255 - v;
                if (x > width / 2 && y > height / 3) v = (v + static_cast<int>(seed >> 27) * 9) & 255;
                p.pixels[3 * (std::size_t{y} * width + x) + c] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return p;
}

class ImageOracles : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"cjpeg", "djpeg", "jpegtran", "pnmtopng", "pnmquant", "pamtogif", "ppmtobmp", "ppmtopgm"}) {
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        ASSERT_FALSE(dir_.path.empty());
        write_file(file("source.ppm"), ppm_of(drawing(227, 149)));
    }

    std::string file(const std::string& name) const { return (dir_.path / name).string(); }

    // Runs a shell command in the folder.
    void sh(const std::string& command) const {
        ASSERT_TRUE(run("cd '" + dir_.path.string() + "' && " + command)) << command;
    }

    Rgb decoded(const std::string& name) const {
        conv::pix::PictureBudget budget;
        const auto r = decode(*kind_of(name), read_file(file(name)), budget);
        EXPECT_TRUE(r) << name << ": " << outcome(r);
        return r ? rgb_of(*r) : Rgb{};
    }

    Rgb pnm(const std::string& name) const {
        const auto p = read_pnm(read_file(file(name)));
        EXPECT_TRUE(p) << name;
        return p.value_or(Rgb{});
    }

    fixtures::TempDir dir_{"qr-image-oracles"};
};

TEST_F(ImageOracles, LosslessJpegTranscodesDecodeAsTheirSource) {
    sh("cjpeg -quality 90 source.ppm > base.jpg && cjpeg -quality 75 -sample 1x1 source.ppm > full.jpg && "
       "cjpeg -grayscale source.ppm > grey.jpg");
    for (const std::string base : {"base", "full", "grey"}) {
        SCOPED_TRACE(base);
        sh("jpegtran -progressive " + base + ".jpg > " + base + "-p.jpg && jpegtran -restart 1 " + base + ".jpg > " +
           base + "-r.jpg && jpegtran -progressive -restart 2 " + base + ".jpg > " + base + "-pr.jpg");
        const Rgb want = decoded(base + ".jpg");
        ASSERT_FALSE(want.pixels.empty());
        EXPECT_TRUE(decoded(base + "-p.jpg") == want) << "progressive";
        EXPECT_TRUE(decoded(base + "-r.jpg") == want) << "a restart after every MCU";
        EXPECT_TRUE(decoded(base + "-pr.jpg") == want) << "progressive with restarts";
    }
}

// Pixels off the outer ring of every w × h block and off the image's last two
// rows and columns within 1 of djpeg's; the others may differ by design.
std::string compare(const Rgb& got, const Rgb& want, std::uint32_t w, std::uint32_t h) {
    if (got.width != want.width || got.height != want.height) return largest_difference(got, want);
    for (std::uint32_t y = 0; y < got.height; ++y) {
        for (std::uint32_t x = 0; x < got.width; ++x) {
            if (w > 1 && (x % w == 0 || x % w == w - 1)) continue;
            if (h > 1 && (y % h == 0 || y % h == h - 1)) continue;
            if ((w > 1 && x + 2 >= got.width) || (h > 1 && y + 2 >= got.height)) continue;
            for (int k = 0; k < 3; ++k) {
                if (std::abs(got.at(x, y)[k] - want.at(x, y)[k]) > 1) {
                    std::ostringstream s;
                    s << "(" << x << ", " << y << "): " << int(got.at(x, y)[k]) << " vs " << int(want.at(x, y)[k]);
                    return s.str();
                }
            }
        }
    }
    return "";
}

TEST_F(ImageOracles, CjpegSamplingsDecodeAsDjpegDoes) {
    struct Case {
        std::string sampling;
        std::uint32_t block_w, block_h;  // the chroma block's size in pixels
    } cases[] = {{"1x1", 1, 1}, {"2x1", 16, 1}, {"2x2", 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampling);
        sh("cjpeg -quality 85 -sample " + c.sampling + " source.ppm > s.jpg && djpeg -dct int -pnm s.jpg > s.ppm");
        const Rgb got = decoded("s.jpg"), want = pnm("s.ppm");
        EXPECT_EQ(compare(got, want, c.block_w, c.block_h), "");
        if (c.sampling == "1x1") {
            // Colour conversion only: a handful of pixels off by one.
            std::size_t off = 0;
            for (std::size_t i = 0; i < got.pixels.size() && got.pixels.size() == want.pixels.size(); ++i) off += got.pixels[i] != want.pixels[i];
            EXPECT_LT(off, got.pixels.size() / 100);
        }
    }
    // Grey: exactly djpeg's.
    sh("cjpeg -grayscale source.ppm > g.jpg && djpeg -dct int -pnm g.jpg > g.pgm");
    EXPECT_TRUE(decoded("g.jpg") == pnm("g.pgm")) << largest_difference(decoded("g.jpg"), pnm("g.pgm"));
    // Luma sampled vertically only: no rule upsamples the chroma, which stays 0.
    sh("cjpeg -sample 1x2 source.ppm > v.jpg && djpeg -dct int -grayscale -pnm v.jpg > v.pgm");
    Rgb luma = pnm("v.pgm");
    for (std::size_t i = 0; i < luma.pixels.size(); i += 3) {
        conv::jpeg_in::detail::ycc_to_rgb_plain(luma.pixels[i], 0, 0, &luma.pixels[i]);
    }
    EXPECT_TRUE(decoded("v.jpg") == luma) << largest_difference(decoded("v.jpg"), luma);
}

TEST_F(ImageOracles, InterlacedPngDecodesAsThePlainOne) {
    // 16 bits a sample, the low bytes other than the high ones so they stay 16 bits in the PNG.
    const Rgb source = pnm("source.ppm");
    std::ostringstream head;
    head << "P6\n" << source.width << " " << source.height << "\n65535\n";
    const std::string text = head.str();
    Bytes deep(text.begin(), text.end());
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        deep.push_back(source.pixels[i]);
        deep.push_back(static_cast<std::uint8_t>(i * 31));
    }
    write_file(file("deep.ppm"), deep);
    sh("ppmtopgm source.ppm > grey.pgm");
    struct Case {
        std::string name;
        Rgb want;
    } cases[] = {{"source.ppm", source}, {"grey.pgm", pnm("grey.pgm")}, {"deep.ppm", source}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sh("pnmtopng " + c.name + " > plain.png && pnmtopng -interlace " + c.name + " > laced.png");
        const Rgb plain = decoded("plain.png");
        EXPECT_TRUE(plain == c.want) << largest_difference(plain, c.want);
        EXPECT_TRUE(decoded("laced.png") == plain);
    }
    EXPECT_EQ(read_file(file("plain.png"))[24], 16) << "the deep picture was written at 16 bits";
}

TEST_F(ImageOracles, InterlacedGifDecodesAsThePlainOne) {
    // Heights below 5 leave some of the four passes empty.
    for (const std::uint32_t height : {149u, 4u, 3u, 2u, 1u}) {
        SCOPED_TRACE(height);
        write_file(file("cut.ppm"), ppm_of(drawing(61, height)));
        sh("pnmquant 256 cut.ppm > q.ppm 2>/dev/null && pamtogif q.ppm > plain.gif 2>/dev/null && pamtogif -interlace q.ppm > laced.gif 2>/dev/null");
        const Rgb plain = decoded("plain.gif");
        EXPECT_TRUE(plain == pnm("q.ppm")) << largest_difference(plain, pnm("q.ppm"));
        EXPECT_TRUE(decoded("laced.gif") == plain);
    }
}

TEST_F(ImageOracles, PpmtobmpDepthsGiveTheSourceBack) {
    struct Case {
        std::string bits, colours;
    } cases[] = {{"1", "2"}, {"4", "16"}, {"8", "256"}, {"24", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string src = c.colours.empty() ? "source.ppm" : "q.ppm";
        if (!c.colours.empty()) sh("pnmquant " + c.colours + " source.ppm > q.ppm 2>/dev/null");
        sh("ppmtobmp -bpp " + c.bits + " " + src + " > out.bmp 2>/dev/null");
        EXPECT_TRUE(decoded("out.bmp") == pnm(src)) << largest_difference(decoded("out.bmp"), pnm(src));
    }
}

}  // namespace
