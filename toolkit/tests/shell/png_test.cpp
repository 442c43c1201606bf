/*
 * Tests shell::png_encode and shell::png_decode on real files in a per-test temporary folder:
 * gradient round trips, failures that keep an older file and report the path, writing through a
 * symbolic link, and decode limits. png_encode returns nullopt on success or an error text. The
 * chunk, ihdr, header_only and black_png helpers assemble PNG bytes with zlib, so a decoder can be
 * handed a header claiming a huge size with little data behind it.
 */
#include "shell/png.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Channels derive from the coordinates, so horizontal neighbours differ in red by 7 and vertical
// ones in green by 13, and swapped rows show; uint8_t wraps, e.g. x = 37 gives red 259 mod 256 =
// 3.
ui::ColorImage gradient(uint32_t w, uint32_t h) {
    ui::ColorImage img;
    img.width = w;
    img.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.rgba.insert(img.rgba.end(), {uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(255 - x)});
    return img;
}

class PngFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps concurrent runs and tests apart; TearDown removes the
        // whole folder.
        dir = fs::temp_directory_path() / ("qr-png-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Counts the folder's direct entries, proving no temporary file stays beside the output.
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
    fs::path dir;
};

TEST_F(PngFiles, RoundTripKeepsEveryPixelAndRowOrder) {
    // A single pixel, a wide image and a tall one, each written over the previous file at the same
    // path.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{37u, 5u}, std::pair{3u, 300u}}) {
        ui::ColorImage img = gradient(w, h);
        fs::path p = dir / "out.png";
        ASSERT_EQ(shell::png_encode(p.string(), img), std::nullopt);
        auto back = shell::png_decode(read_all(p));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, img);
        EXPECT_EQ(entries(), 1u) << "no temporary file left";
    }
}

TEST_F(PngFiles, FailuresNameThePathAndKeepTheOlderFile) {
    fs::path p = dir / "shot.png";
    ui::ColorImage old = gradient(4, 4);
    ASSERT_EQ(shell::png_encode(p.string(), old), std::nullopt);
    const auto before = read_all(p);

    ui::ColorImage broken = gradient(4, 4);
    // 10 bytes where 4 × 4 × 4 = 64 are declared, so encoding must fail and leave the earlier file
    // byte for byte.
    broken.rgba.resize(10);  // fewer bytes than the size says
    EXPECT_TRUE(shell::png_encode(p.string(), broken).has_value());
    EXPECT_EQ(read_all(p), before);
    EXPECT_EQ(entries(), 1u);

    fs::path missing = dir / "no-such-folder" / "shot.png";
    auto err = shell::png_encode(missing.string(), old);
    ASSERT_TRUE(err.has_value());
    // The error is the path followed by the system's error text.
    EXPECT_EQ(*err, missing.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(missing));
}

// A screenshot saved over a link to a file elsewhere: the link stays, the file it names holds
// the picture.
TEST_F(PngFiles, ALinkStaysAndTheFileItNamesHoldsThePicture) {
    fs::create_directories(dir / "shots");
    const fs::path real = dir / "shots" / "real.png";
    std::ofstream(real) << "older";
    const fs::path link = dir / "shot.png";
    // A relative target resolves from the link's folder, so it names dir/shots/real.png.
    fs::create_symlink("shots/real.png", link);
    const ui::ColorImage img = gradient(5, 3);
    ASSERT_EQ(shell::png_encode(link.string(), img), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "shots/real.png");
    EXPECT_EQ(shell::png_decode(read_all(real)), img);
    // The link and the shots folder are the only two entries.
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shots"), fs::directory_iterator()), 1)
        << "no temporary file stays";
}

// Appends a chunk: big-endian length, four-byte type, data, then a CRC-32 over type and data only,
// which is why it starts at at.
void chunk(std::vector<uint8_t>& b, const char* type, const std::vector<uint8_t>& data) {
    auto be32 = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    be32(uint32_t(data.size()));
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(uint32_t(crc32(0, b.data() + at, uInt(b.size() - at))));
}

std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t colour_type) {
    std::vector<uint8_t> d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    // Bit depth 8, the colour type, then compression, filter and interlace methods all 0.
    for (uint8_t v : {uint8_t{8}, colour_type, uint8_t{0}, uint8_t{0}, uint8_t{0}}) d.push_back(v);
    return d;
}

const std::vector<uint8_t> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG signature and an RGBA IHDR chunk with the given size, then nothing.
std::vector<uint8_t> header_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = kSignature;
    chunk(b, "IHDR", ihdr(w, h, 6));
    return b;
}

// A whole grey image of zeros: a few kilobytes however many pixels it has.
std::vector<uint8_t> black_png(uint32_t w, uint32_t h) {
    // Colour type 0 at 8 bits is one byte per pixel, so a row is w bytes plus its filter byte;
    // zero rows compress to almost nothing, keeping multi-megapixel inputs small.
    std::vector<uint8_t> rows(size_t(w + 1) * h, 0);  // filter byte 0, then the row
    std::vector<uint8_t> packed(compressBound(uLong(rows.size())));
    uLongf n = uLongf(packed.size());
    EXPECT_EQ(compress2(packed.data(), &n, rows.data(), uLong(rows.size()), 1), Z_OK);
    packed.resize(n);
    std::vector<uint8_t> b = kSignature;
    chunk(b, "IHDR", ihdr(w, h, 0));
    chunk(b, "IDAT", packed);
    chunk(b, "IEND", {});
    return b;
}

TEST(PngDecode, RefusesWhatIsNoUsableImage) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'n', 'o', 't', ' ', 'p', 'n', 'g'},
        header_only(16, 16),    // header without image data
    };
    // The streamed size tells the failing case: 0, 7 or 33 bytes.
    for (const auto& bytes : cases) EXPECT_FALSE(shell::png_decode(bytes).has_value()) << bytes.size();
}

// 16384 x 16384 claimed by a header of 33 bytes would be 1 GiB of pixels: refused
// before they are allocated, so the process never grows by them.
TEST(PngDecode, RefusesMoreThanSixteenMebipixelsBeforeAllocating) {
    const auto huge = header_only(16384, 16384);
    // 4097 × 4096 is one row past 4096 × 4096 = 16777216 pixels, a complete image rather than a
    // bare header.
    const auto over = black_png(4097, 4096);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(shell::png_decode(huge).has_value());
    EXPECT_FALSE(shell::png_decode(over).has_value());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts kilobytes on Linux, so peak growth must stay under 32 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32L << 10) << "KiB of peak memory grown";

    // Exactly at the cap it decodes, to 4 bytes per pixel: 67108864 bytes.
    auto at_cap = shell::png_decode(black_png(4096, 4096));
    ASSERT_TRUE(at_cap.has_value());
    EXPECT_EQ(at_cap->width, 4096u);
    EXPECT_EQ(at_cap->rgba.size(), size_t{4096} * 4096 * 4);
}

TEST_F(PngFiles, DecodeRefusesSidesBeyondTheTextureLimit) {
    struct Case { uint32_t w, h; bool decodes; };
    // A side over 16384 is refused whatever the pixel count: 16385 × 1 holds only 16385 pixels.
    const Case cases[] = {{16384, 1, true}, {16385, 1, false}, {1, 16385, false}};
    for (const Case& c : cases) {
        fs::path p = dir / "wide.png";
        ASSERT_EQ(shell::png_encode(p.string(), gradient(c.w, c.h)), std::nullopt);
        EXPECT_EQ(shell::png_decode(read_all(p)).has_value(), c.decodes) << c.w << "x" << c.h;
    }
}

}  // namespace
