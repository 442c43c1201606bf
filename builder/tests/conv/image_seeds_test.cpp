// The committed seeds of the image reader fuzz targets: every seed decodes to
// a picture (none is refused at the door), and each target's set reaches the
// forms its reader has.
#include "image_support.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace image_test;

// Collects every file of the target's corpus directory, keyed by file name, so the map iterates in
// name order; a missing directory gives an empty map, which expect_seeds then fails on.
std::map<std::string, Bytes> seeds_of(const std::string& target) {
    std::map<std::string, Bytes> out;
    const fs::path dir = fs::path(QR_FUZZ_CORPUS_DIR) / target;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_file(e.path());
    return out;
}

// Scans for the byte pair 0xFF, marker anywhere in the file, so a match can come from any position
// and not only from a segment header; a file under two bytes never matches.
bool has_marker(const Bytes& b, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == marker) return true;
    }
    return false;
}

// Pairs a seed's raw bytes with the picture it decoded to, so each outcome's test can look at the
// file's header bytes, the decoded planes, or both.
struct Reach {
    Bytes file;
    conv::pix::PixelPlanes planes;
};

using Outcome = std::pair<std::string, std::function<bool(const Reach&)>>;

// Stops at the first seed that fails to decode and fails on any zero-area picture; only then must
// each named outcome be met by at least one decoded seed, so a form counts as reached only through
// a seed that also decodes.
void expect_seeds(const std::string& target, Kind kind, const std::vector<Outcome>& outcomes) {
    const auto seeds = seeds_of(target);
    ASSERT_FALSE(seeds.empty()) << target;
    conv::pix::PictureBudget budget;  // outlives the pictures kept below
    std::vector<Reach> reached;
    for (const auto& [name, bytes] : seeds) {
        auto r = decode(kind, bytes, budget);
        ASSERT_TRUE(r) << target << "/" << name << ": " << outcome(r);
        EXPECT_GT(r->width * r->height, 0u) << target << "/" << name;
        reached.push_back({bytes, std::move(*r)});
    }
    for (const auto& [what, test] : outcomes) {
        EXPECT_TRUE(std::ranges::any_of(reached, test)) << target << ": no seed reaches " << what;
    }
}

// True when planes 1 and 2 equal plane 0 over sample_count bytes, that is, when the decoded
// picture holds only greys.
bool grey(const conv::pix::PixelPlanes& p) {
    return std::memcmp(p.plane(0), p.plane(1), p.sample_count()) == 0 && std::memcmp(p.plane(0), p.plane(2), p.sample_count()) == 0;
}

// The JPEG outcomes look for marker pairs in the file, the PNG ones read fixed IHDR bytes (24 bit
// depth, 25 colour type, 28 interlace method), the GIF ones read the screen descriptor's packed
// byte 10, and the BMP ones compare bytes 28 and 30.
TEST(ImageSeeds, EachDecodesAndTheSetReachesEveryForm) {
    expect_seeds("jpeg_in", Kind::Jpeg,
                 {{"a baseline colour file", [](const Reach& r) { return has_marker(r.file, 0xC0) && !grey(r.planes); }},
                  {"a progressive colour file", [](const Reach& r) { return has_marker(r.file, 0xC2) && !grey(r.planes); }},
                  {"a progressive grey file", [](const Reach& r) { return has_marker(r.file, 0xC2) && grey(r.planes); }},
                  {"restart markers", [](const Reach& r) { return has_marker(r.file, 0xDD) && has_marker(r.file, 0xD0); }},
                  {"an arithmetic frame", [](const Reach& r) { return has_marker(r.file, 0xC9); }}});
    expect_seeds("png_in", Kind::Png,
                 {{"interlaced", [](const Reach& r) { return r.file[28] == 1; }},
                  {"16 bits", [](const Reach& r) { return r.file[24] == 16; }},
                  {"grey", [](const Reach& r) { return r.file[25] == 0; }},
                  {"grey with alpha", [](const Reach& r) { return r.file[25] == 4; }},
                  {"RGBA", [](const Reach& r) { return r.file[25] == 6; }},
                  {"a transparent colour", [](const Reach& r) { return r.planes.image_flags & conv::pix::image_flag::Transparent; }}});
    expect_seeds("gif_in", Kind::Gif,
                 {{"interlaced", [](const Reach& r) {
                       // A global table is present when bit 0x80 of byte 10 is set and holds 3 ×
                       // 2^(n+1) bytes for n in the low three bits, e.g. n = 7 gives 768; the byte
                       // tested is then the packed field of an image descriptor placed straight
                       // after the table, and the size check keeps that read inside the file.
                       const std::size_t table = (r.file[10] & 0x80) ? 3u * (2u << (r.file[10] & 7)) : 0;
                       return r.file.size() > 13 + table + 9 && (r.file[13 + table + 9] & 0x40);
                   }},
                  {"a transparent colour", [](const Reach& r) { return r.planes.image_flags & conv::pix::image_flag::Transparent; }},
                  {"only a local colour table", [](const Reach& r) { return !(r.file[10] & 0x80); }}});
    // Tests only the low byte of the bit-count and compression fields, which is enough for the
    // values compared here.
    auto bmp = [](std::uint32_t bits, std::uint32_t compression) {
        return [=](const Reach& r) { return r.file[28] == bits && r.file[30] == compression; };
    };
    expect_seeds("bmp_in", Kind::Bmp,
                 {{"1 bit", bmp(1, 0)}, {"4 bits", bmp(4, 0)}, {"8 bits", bmp(8, 0)}, {"24 bits", bmp(24, 0)},
                  {"RLE4", bmp(4, 2)}, {"RLE8", bmp(8, 1)}});
}

}  // namespace
