// Pictures of HTML pages end to end: the page registers its img elements, the
// image step loads the files, the section building writes the bitmap records,
// and the reader decodes each picture to its placed rendition, quantised at
// its tiles' depths, at the line feed of its img element.
#include "crawl/entry.h"

#include "../conv/image_fixtures.h"
#include "conv/imgload.h"
#include "conv/imgout.h"
#include "conv/out/steps.h"
#include "conv/png_in.h"
#include "conv/bmp_in.h"
#include "conv/gif_in.h"
#include "conv/jpeg_in.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/page.h"
#include "read/text_cache.h"
#include "read/sections.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
namespace rd = qr::read;
using Bytes = std::vector<std::uint8_t>;
using conv::pix::PictureBudget;
using conv::pix::PixelPlanes;

fs::path corpora() { return fs::path(QR_CORPORA_DIR); }

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A PNG whose colours change from pixel to pixel, off the palette.
Bytes gradient_png(std::uint32_t w, std::uint32_t h) {
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < h; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < w; ++x)
            row.insert(row.end(), {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                   static_cast<std::uint8_t>((x + y) * 7 + 1)});
        rows.push_back(std::move(row));
    }
    return image_fixtures::png(w, h, 8, 2, rows);
}

PixelPlanes decode_file(const fs::path& p, PictureBudget& budget) {
    const Bytes bytes = read_bytes(p);
    const std::string e = p.extension().string();
    auto r = e == ".bmp"   ? conv::bmp_in::decode(bytes, budget)
             : e == ".gif" ? conv::gif_in::decode(bytes, budget)
             : e == ".jpg" ? conv::jpeg_in::decode(bytes, budget)
                           : conv::png_in::decode(bytes, budget);
    EXPECT_TRUE(r.ok()) << p;
    return r.ok() ? std::move(r).value() : PixelPlanes{};
}

// What the reader shows of a rendition: fitted into 144 × 144, each tile
// prepared at its depth, 5-6-5 colours widened as the reader widens them.
std::vector<std::array<std::uint8_t, 3>> expected_pixels(const PixelPlanes& decoded) {
    auto fit = conv::imgload::fit_size(decoded.width, decoded.height, 0, 0, 0x866, 144, 144);
    EXPECT_TRUE(fit.ok());
    auto r = decoded.duplicate();
    EXPECT_TRUE(r.ok());
    PixelPlanes rendition = std::move(r).value();
    if (fit->reduced) {
        EXPECT_TRUE(conv::imgload::reduce_in_place(rendition, fit->width, fit->height).ok());
    }
    auto packed = rendition.duplicate();  // stride = width again
    EXPECT_TRUE(packed.ok());
    const PixelPlanes& p = *packed;
    const auto tiling = conv::imgout::choose_tiling(p.width, p.height, 16);
    std::map<std::uint32_t, PixelPlanes> prepared;
    std::vector<std::array<std::uint8_t, 3>> out(std::size_t{p.width} * p.height);
    for (std::uint32_t ty = 0; ty < tiling.down; ++ty)
        for (std::uint32_t tx = 0; tx < tiling.across; ++tx) {
            const std::uint32_t x0 = tx * tiling.tile_width, y0 = ty * tiling.tile_height;
            const std::uint32_t w = std::min(tiling.tile_width, p.width - x0), h = std::min(tiling.tile_height, p.height - y0);
            const std::uint32_t depth = std::min(conv::imgout::natural_depth(p, x0, y0, w, h), 16u);
            if (!prepared.contains(depth)) prepared.emplace(depth, std::move(conv::imgout::prepare(p, depth, 0x866)).value());
            const PixelPlanes& q = prepared.at(depth);
            for (std::uint32_t y = y0; y < y0 + h; ++y)
                for (std::uint32_t x = x0; x < x0 + w; ++x) {
                    const std::size_t i = x + std::size_t{y} * q.stride();
                    std::array<std::uint8_t, 3> v;
                    if (depth <= 4) {
                        v = {q.plane(0)[i], q.plane(0)[i], q.plane(0)[i]};
                    } else {
                        v = {q.plane(0)[i], q.plane(1)[i], q.plane(2)[i]};
                        if (depth == 16)
                            v = {static_cast<std::uint8_t>(v[0] | (v[0] >> 3 & 7)),
                                 static_cast<std::uint8_t>(v[1] | (v[1] >> 2 & 3)),
                                 static_cast<std::uint8_t>(v[2] | (v[2] >> 3 & 7))};
                    }
                    out[std::size_t{y} * p.width + x] = v;
                }
        }
    return out;
}

class ImagePages : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-img"};

    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
    std::string write(const std::string& name, std::string_view text) {
        return write(name, Bytes(text.begin(), text.end()));
    }
    static crawl::ConvertResult convert(const std::string& path) {
        conv::out::ConverterRun steps;
        return crawl::convert_path(path, steps, [](const char*) -> std::optional<std::string> { return std::nullopt; });
    }
};

TEST_F(ImagePages, PicturesReachTheReaderAsPlaced) {
    struct Picture {
        std::string name;
        fs::path file;
        std::uint16_t width, height, tiles, geometry;
    };
    std::vector<Picture> pictures = {
        {"wide.png", dir.path / "wide.png", 144, 96, 4, 0},
        {"tall.png", dir.path / "tall.png", 72, 144, 4, 0},
        {"square.png", dir.path / "square.png", 144, 144, 3, 0x0608},
    };
    write("wide.png", gradient_png(300, 200));
    write("tall.png", gradient_png(200, 400));
    write("square.png", gradient_png(144, 144));
    const fs::path c = corpora();
    if (fs::exists(c / "pngsuite")) {
        pictures.push_back({"bmp", c / "bmpsuite/g/rgb24.bmp", 127, 64, 4, 0});
        pictures.push_back({"gif", c / "gif-test-suite/gifs/static_transparent.gif", 0, 0, 4, 0});
        pictures.push_back({"png", c / "pngsuite/png/basn2c08.png", 32, 32, 4, 0});
        pictures.push_back({"jpeg", c / "libjpeg-turbo-testimages/testimages/testorig.jpg", 144, 95, 4, 0});
    }
    std::string html = "<html><body><p>Pictures</p>";
    for (const Picture& p : pictures) html += "<p>" + p.name + " <img src='" + p.file.string() + "'></p>";
    html += "</body></html>";
    const auto r = convert(write("page.html", html));
    ASSERT_TRUE(r) << r.error();

    auto opened = rd::doc::classify_document(r->image);
    ASSERT_TRUE(opened) << opened.error().fmt();
    const auto doc = *opened;
    const auto& table = rd::image::read_image_table(*doc);
    ASSERT_FALSE(table.failure) << table.failure->fmt();
    ASSERT_EQ(table.entries.size(), pictures.size());
    std::string text;
    ASSERT_TRUE(rd::page::text_blocks(*doc, 0, doc->text_length, text).ok());
    const auto rows = rd::tables::section_table(*doc, 4, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.ok()) << rows.error().fmt();
    ASSERT_EQ(rows->rows.size(), pictures.size());

    PictureBudget budget;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        SCOPED_TRACE(p.name);
        const PixelPlanes decoded = decode_file(p.file, budget);
        const auto& e = table.entries[i];
        if (p.width != 0) {
            EXPECT_EQ(e.width, p.width);
            EXPECT_EQ(e.height, p.height);
        }
        EXPECT_EQ(e.carried_value, p.tiles);
        EXPECT_EQ(e.tile_height_log << 8 | e.tile_width_log, p.geometry);
        // The picture's place: a line feed after its name.
        EXPECT_EQ(rows->rows[i].value, 0x10000u + i);
        ASSERT_LT(rows->rows[i].key, text.size());
        EXPECT_EQ(text[rows->rows[i].key], '\n');
        EXPECT_EQ(text.substr(rows->rows[i].key - p.name.size() - 1, p.name.size()), p.name);

        auto image = rd::image::decode_image(*doc, static_cast<std::uint16_t>(i));
        ASSERT_TRUE(image.ok()) << image.error().fmt();
        const auto want = expected_pixels(decoded);
        ASSERT_EQ(std::size_t{image->width} * image->height, want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::uint8_t* got = &image->pixels[4 * k];
            ASSERT_EQ((std::array{got[0], got[1], got[2]}), want[k]) << "pixel " << k;
        }
    }
}

}  // namespace
