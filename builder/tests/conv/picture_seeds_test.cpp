// The committed seeds of the picture fuzz targets: every loader seed places
// its picture for all its uses, and every records seed is written.
#include "conv/imgload.h"
#include "conv/imgout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads every file in the target's folder under QR_FUZZ_CORPUS_DIR as raw bytes, paired with its
// file name for the trace. A directory iterator gives no set order, so neither test may depend on
// which seed comes first.
std::vector<std::pair<std::string, Bytes>> seeds_of(const std::string& target) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& e : fs::directory_iterator(fs::path(QR_FUZZ_CORPUS_DIR) / target)) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    return out;
}

TEST(PictureSeeds, LoaderSeedsPlaceTheirPictures) {
    const auto seeds = seeds_of("image_load");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        // The first four bytes are skipped before the rest goes to load_image, so a shorter seed
        // has nothing to load.
        ASSERT_GE(bytes.size(), 4u);
        css::builder::Converter c;
        c.image_word = 0x866;
        c.max_image_width = c.max_image_height = 144;
        css::builder::ImageUse use;
        // One entry and one use are enough for the image at index 0 that load_image is asked for.
        c.image_entries.push_back({"file:///seed", 0, 1, 0, 1, 0});
        c.image_uses.push_back(use);
        conv::pix::PictureBudget budget;
        const auto loaded = conv::imgload::load_image(c, budget, 0, std::span(bytes).subspan(4));
        EXPECT_TRUE(loaded.ok());
        EXPECT_EQ(c.image_store.count, 1u);
        // The target's own check: no rendition past the largest size.
        ASSERT_GE(c.image_store.used, 40u);
        // Eight bytes are copied from byte 20 of the store, and the assertion above keeps that
        // copy inside the bytes used; both values must stay within the 144 limits set on the
        // converter.
        std::uint32_t size[2];
        std::memcpy(size, c.image_store.bytes.data() + 20, sizeof size);
        EXPECT_LE(size[0], 144u);
        EXPECT_LE(size[1], 144u);
    }
}

TEST(PictureSeeds, RecordSeedsAreWritten) {
    const auto seeds = seeds_of("image_records");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_GE(bytes.size(), 6u);
        // The target's reading of its first bytes.
        const std::uint32_t w = 1 + bytes[0] % 200, h = 1 + bytes[1] % 200;
        conv::pix::PictureBudget budget;
        auto p = conv::pix::PixelPlanes::create(budget, w, h, (bytes[2] & 1) ? conv::pix::plane_flag::Colour : 0);
        ASSERT_TRUE(p.ok());
        for (std::uint32_t k = 0; k < p->plane_count(); ++k)
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
                p->plane(k)[i] = bytes[4 + (k * std::size_t{w} * h + i) % (bytes.size() - 4)];
        conv::imgout::ImageOutput out;
        out.first_record = 1;
        // Bit 0 of byte 2 chose colour above. The rest of byte 2 picks one bit from 0x80 to 0x800,
        // and byte 3 adds any of 0x40, 0x04 and 0x02: bytes 7 and 0xFF give 0x80 << 3 | 0x46 =
        // 0x446.
        const std::uint32_t options = (0x80u << (bytes[2] >> 1) % 5) | (bytes[3] & 0x46u);
        EXPECT_TRUE(conv::imgout::write_image_records(out, options, 0, 0, *p).ok());
        EXPECT_FALSE(out.records.empty());
    }
}

}  // namespace
