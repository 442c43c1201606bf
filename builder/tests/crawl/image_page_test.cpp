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
    // Builds 8-bit RGB rows (PNG colour type 2) whose red follows x and green follows y, each
    // scaled into 0..254. Blue is (x + y) * 7 + 1, truncated to a byte, so neighbouring pixels
    // rarely share a colour.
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

// Picks the decoder by the file's extension, with PNG for every other extension. A failed decode
// is recorded without stopping the test, and it returns empty planes so the caller's loop goes on
// to the next picture.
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
    // The fit is computed in the same way as for the built document, so the expected size matches.
    // For example, 300 × 200 fits 144 × 144 at 144 × 96, and a 144 × 144 picture is not reduced.
    auto fit = conv::imgload::fit_size(decoded.width, decoded.height, 0, 0, 0x866, 144, 144);
    EXPECT_TRUE(fit.ok());
    auto r = decoded.duplicate();
    EXPECT_TRUE(r.ok());
    PixelPlanes rendition = std::move(r).value();
    if (fit->reduced) {
        EXPECT_TRUE(conv::imgload::reduce_in_place(rendition, fit->width, fit->height).ok());
    }
    // Reducing in place can leave the stride wider than the new width. Later code indexes the
    // prepared planes by q.stride() but writes `out` by p.width.
    auto packed = rendition.duplicate();  // stride = width again
    EXPECT_TRUE(packed.ok());
    const PixelPlanes& p = *packed;
    // Each tile gets its own depth from its own pixels, capped at 16. Edge tiles are clipped to
    // the picture: w and h are the smaller of the tile size and what remains past x0 and y0.
    const auto tiling = conv::imgout::choose_tiling(p.width, p.height, 16);
    std::map<std::uint32_t, PixelPlanes> prepared;
    std::vector<std::array<std::uint8_t, 3>> out(std::size_t{p.width} * p.height);
    for (std::uint32_t ty = 0; ty < tiling.down; ++ty)
        for (std::uint32_t tx = 0; tx < tiling.across; ++tx) {
            const std::uint32_t x0 = tx * tiling.tile_width, y0 = ty * tiling.tile_height;
            const std::uint32_t w = std::min(tiling.tile_width, p.width - x0), h = std::min(tiling.tile_height, p.height - y0);
            const std::uint32_t depth = std::min(conv::imgout::natural_depth(p, x0, y0, w, h), 16u);
            // The whole rendition is prepared once per distinct depth and kept in the map. Each
            // tile then reads only its own rectangle from the preparation at its depth.
            if (!prepared.contains(depth)) prepared.emplace(depth, std::move(conv::imgout::prepare(p, depth, 0x866)).value());
            const PixelPlanes& q = prepared.at(depth);
            for (std::uint32_t y = y0; y < y0 + h; ++y)
                for (std::uint32_t x = x0; x < x0 + w; ++x) {
                    const std::size_t i = x + std::size_t{y} * q.stride();
                    std::array<std::uint8_t, 3> v;
                    // Depths up to 4 hold one grey plane, which is repeated into all three
                    // channels. Deeper tiles have three planes.
                    if (depth <= 4) {
                        v = {q.plane(0)[i], q.plane(0)[i], q.plane(0)[i]};
                    } else {
                        v = {q.plane(0)[i], q.plane(1)[i], q.plane(2)[i]};
                        // At depth 16 the low bits of each channel are filled from its high bits,
                        // as the reader widens 5-6-5. For example, red 0xF8 becomes 0xF8 | 7 =
                        // 0xFF, and green 0xFC becomes 0xFC | 3 = 0xFF.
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

// Writes the inputs into a temporary folder. Each conversion gets its own ConverterRun, and its
// environment reader answers nothing for every name.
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
    // The entries hold the expected placed size, the tile count carried in the table entry, and
    // the tile geometry. The geometry packs the height log into the high byte and the width log
    // into the low byte, so 0x0608 means 6 and 8, while 0 holds for the others.
    std::vector<Picture> pictures = {
        {"wide.png", dir.path / "wide.png", 144, 96, 4, 0},
        {"tall.png", dir.path / "tall.png", 72, 144, 4, 0},
        {"square.png", dir.path / "square.png", 144, 144, 3, 0x0608},
    };
    write("wide.png", gradient_png(300, 200));
    write("tall.png", gradient_png(200, 400));
    write("square.png", gradient_png(144, 144));
    const fs::path c = corpora();
    // The corpus pictures are added only when the corpus folder is present. The GIF entry carries
    // width 0, which skips the size check for it.
    if (fs::exists(c / "pngsuite")) {
        pictures.push_back({"bmp", c / "bmpsuite/g/rgb24.bmp", 127, 64, 4, 0});
        pictures.push_back({"gif", c / "gif-test-suite/gifs/static_transparent.gif", 0, 0, 4, 0});
        pictures.push_back({"png", c / "pngsuite/png/basn2c08.png", 32, 32, 4, 0});
        pictures.push_back({"jpeg", c / "libjpeg-turbo-testimages/testimages/testorig.jpg", 144, 95, 4, 0});
    }
    std::string html = "<html><body><p>Pictures</p>";
    // Each picture's name comes just before its img element, separated by one space. The reader's
    // text therefore holds the name, a space and then the img's line feed.
    for (const Picture& p : pictures) html += "<p>" + p.name + " <img src='" + p.file.string() + "'></p>";
    html += "</body></html>";
    const auto r = convert(write("page.html", html));
    ASSERT_TRUE(r) << r.error();

    auto opened = rd::doc::classify_document(r->image);
    ASSERT_TRUE(opened) << opened.error().fmt();
    const auto doc = *opened;
    const auto& table = rd::image::read_image_table(*doc);
    ASSERT_FALSE(table.failure) << table.failure->fmt();
    // Table entries, section rows and the `pictures` list are compared index by index. This relies
    // on the entries and rows following the order of the img elements.
    ASSERT_EQ(table.entries.size(), pictures.size());
    std::string text;
    ASSERT_TRUE(rd::page::text_blocks(*doc, 0, doc->text_length, text).ok());
    const auto rows = rd::tables::section_table(*doc, 4, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.ok()) << rows.error().fmt();
    ASSERT_EQ(rows->rows.size(), pictures.size());

    // One budget is shared by all the reference decodes.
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
            // Reader pixels take four bytes each, and only the first three are compared. ASSERT
            // stops at the first differing pixel, so one bad picture does not flood the log.
            const std::uint8_t* got = &image->pixels[4 * k];
            ASSERT_EQ((std::array{got[0], got[1], got[2]}), want[k]) << "pixel " << k;
        }
    }
}

}  // namespace

namespace {

std::string gif_without_table() {
    image_fixtures::Gif g;
    g.width = g.height = 1;
    g.indices = {0};
    const Bytes b = g.build();
    return std::string(b.begin(), b.end());
}

// Cuts the built JPEG just before its first FF DA (start of scan) marker and ends it with FF D9
// (end of image). If no marker is found, an empty string comes back, and the case loop then writes
// no file.
std::string jpeg_without_scan() {
    const Bytes good = image_fixtures::Jpeg{}.build();
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(i));
            cut.insert(cut.end(), {0xFF, 0xD9});
            return std::string(cut.begin(), cut.end());
        }
    return {};
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Keeps its ConverterRun as a member so that `converter()` can inspect the builder's state after
// `run`.
class OnePicture : public ImagePages {
protected:
    conv::out::ConverterRun steps;

    crawl::ConvertResult run(const std::string& html) {
        const std::string path = write("page.html", html);
        return crawl::convert_path(path, steps, [](const char*) -> std::optional<std::string> { return std::nullopt; });
    }
    const css::builder::Converter& converter() { return steps.context()->converter; }
};

// One picture's effect on a conversion: left out with the conversion going on, or the conversion refused.
TEST_F(OnePicture, EffectOnTheConversion) {
    using image_fixtures::png;
    const std::string refused = "error: the file cannot be converted";
    // "converts" means the picture is left out, "picture" means it is placed, and any other
    // outcome is text that must appear in the refusal message.
    struct Case {
        const char* what;
        std::string file;  // the bytes of pic; none: no such file
        std::string img;   // the img element's other attributes
        std::string outcome;  // "converts", or a reason the error holds
    };
    const Case cases[] = {
        {"no such file", "", "", "converts"},
        {"not a picture", "just text", "", "converts"},
        {"an ISX image", std::string("ISX\0\x10\0", 6), "", "converts"},
        {"a GIF of 12 bytes", std::string("GIF89a\x01\0\x01\0\0\0", 12), "", "converts"},
        {"a PNG 16001 wide", as_text(png(16001, 1, 8, 0, {Bytes(16001, 0)})), "", "converts"},
        {"a Palm bitmap", std::string("\0\x0a\0\x0a\0\x0a\0\0\x08\x02\0\0\0\xff\0\0", 16), "",
         "a Palm bitmap (handler 5): its loader is not ported"},
        {"an IS\\ image", std::string("IS\\\0\x10\0", 6), "", "an IS\\ image (handler 7): its loader is not ported"},
        {"an indexed PNG", as_text(png(1, 1, 8, 3, {Bytes{0}}, image_fixtures::png_chunk("PLTE", {1, 2, 3}))), "",
         "png input"},
        {"a 1-bit grey PNG", as_text(png(8, 1, 1, 0, {Bytes{0x55}})), "", "png input"},
        {"a GIF without colour table", gif_without_table(), "", "neither a global nor a local colour table"},
        {"a JPEG without scan", jpeg_without_scan(), "", "no SOS"},
        {"a spacer asked to grow", as_text(png(1, 1, 8, 2, {Bytes{1, 2, 3}})), "width=50",
         "an image record with +0x18 bit 0 (an image shared by a larger record)"},
        {"a picture asked to shrink", as_text(png(4, 2, 8, 2, {Bytes(12, 9), Bytes(12, 9)})), "width=2",
         "picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file from an earlier case is removed first, so a "no such file" case really has no
        // file.
        fs::remove(dir.path / "pic");
        if (!c.file.empty()) write("pic", c.file);
        conv::out::ConverterRun fresh;
        const std::string path =
            write("page.html", "<html><body><p>before <img src='pic' " + c.img + "> after</p></body></html>");
        const auto r = crawl::convert_path(path, fresh, [](const char*) -> std::optional<std::string> { return std::nullopt; });
        // In both kept outcomes, the img still leaves a line feed between "before " and " after"
        // in the text.
        if (c.outcome == "converts" || c.outcome == "picture") {
            ASSERT_TRUE(r) << r.error();
            auto opened = rd::doc::classify_document(r->image);
            ASSERT_TRUE(opened) << opened.error().fmt();
            std::string text;
            ASSERT_TRUE(rd::page::text_blocks(**opened, 0, (*opened)->text_length, text).ok());
            EXPECT_NE(text.find("before \n after"), std::string::npos) << text;
            const auto& table = rd::image::read_image_table(**opened);
            const auto rows = rd::tables::section_table(**opened, 4, 0, 0xFFFFFFFF);
            // A picture that was left out has no table entry. It also has no section rows, or no
            // section table at all.
            if (c.outcome == "converts") {
                EXPECT_TRUE(table.entries.empty());
                EXPECT_TRUE(!rows.ok() || rows->rows.empty());
            } else {
                // The 4 × 2 picture asked for width 2 keeps its aspect, which gives 2 × 1. Its row
                // points at the first line feed after "before".
                ASSERT_EQ(table.entries.size(), 1u);
                EXPECT_EQ(table.entries[0].width, 2);
                EXPECT_EQ(table.entries[0].height, 1);
                ASSERT_TRUE(rows.ok());
                ASSERT_EQ(rows->rows.size(), 1u);
                EXPECT_EQ(rows->rows[0].key, text.find('\n', text.find("before")));
            }
        } else {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().starts_with(refused)) << r.error();
            EXPECT_NE(r.error().find(c.outcome), std::string::npos) << r.error();
        }
    }
}

TEST_F(OnePicture, AttributesOfImgElements) {
    // A 100 × 50 RGB picture that the img elements below request at several sizes.
    write("a.png", as_text(image_fixtures::png(100, 50, 8, 2, std::vector<Bytes>(50, Bytes(300, 7)))));
    const auto r = run(
        "<html><body><map name=nav><area href='#x' coords='0,0,5,5'></map><p id=x>"
        "<img src='a.png' width=40><img src='a.png#one' width='50%'><img src='a.png#two' height=10 usemap='#nav'>"
        "<img src='a.png' usemap='nav'><img alt='no source'><img src=''></p></body></html>");
    ASSERT_TRUE(r) << r.error();
    const auto& c = converter();
    // The six img elements make four uses: the fragments are dropped from the entry's URL, while
    // the img with no src and the one with an empty src make none.
    ASSERT_EQ(c.image_entries.size(), 1u);  // fragments name one picture
    const css::builder::ImageEntry& e = c.image_entries[0];
    EXPECT_EQ(e.uses, 4u);
    EXPECT_EQ(e.pending, 0u);
    EXPECT_TRUE(e.url.ends_with("/a.png")) << e.url;
    ASSERT_EQ(c.image_uses.size(), 4u);
    const auto& u = c.image_uses;
    EXPECT_EQ(u[0].requested_width, 40u);
    EXPECT_EQ(u[1].requested_width, 0u);  // a percentage asks nothing
    EXPECT_EQ(u[2].requested_height, 10u);
    // NoMap is set only on the use without a usemap attribute. Both the "#nav" and the bare "nav"
    // forms clear it.
    EXPECT_EQ(u[0].flags & css::builder::use_flag::NoMap, css::builder::use_flag::NoMap);
    EXPECT_EQ(u[2].flags & css::builder::use_flag::NoMap, 0u);
    EXPECT_EQ(u[3].flags & css::builder::use_flag::NoMap, 0u);
    // Chained newest first; each at a line feed of its own.
    EXPECT_EQ(e.chain_head, 3 * css::builder::kImageUseSlot);
    EXPECT_EQ(u[3].next, 2 * css::builder::kImageUseSlot);
    EXPECT_EQ(u[0].next, css::builder::kNone);
    for (std::size_t i = 1; i < u.size(); ++i) EXPECT_GT(u[i].text_position, u[i - 1].text_position);
    // 40 wide: 40 × 20; height 10: 20 × 10; the whole picture with and without a map reference.
    EXPECT_EQ(c.image_store.count, 4u);
    // Only the usemap with a number sign links the picture to its map.
    std::size_t map_links = 0;
    // Adds one for each link record that ends at the outside-text end of a map reference.
    for (const css::builder::LinkRecord& l : c.links) map_links += l.end == css::builder::outside_text_end(css::builder::LinkKind::MapReference);
    EXPECT_EQ(map_links, 1u);
}

TEST_F(OnePicture, LengthsWithAUnitAndLongValuesRefuseThePage) {
    const struct {
        std::string img;
        std::string reason;
    } cases[] = {
        {"src='a.png' width=40px", "a length with a unit"},
        {"src='" + std::string(2049, 'a') + "'", "a src value longer than the 0x800 bytes read"},
        {"src='a.png' usemap='" + std::string(2049, 'a') + "'", "a usemap value longer than the 0x800 bytes read"},
    };
    for (const auto& c : cases) {
        conv::out::ConverterRun fresh;
        const std::string path = write("page.html", "<html><body><img " + c.img + "></body></html>");
        const auto r = crawl::convert_path(path, fresh, [](const char*) -> std::optional<std::string> { return std::nullopt; });
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
    }
}

TEST_F(OnePicture, ImageStepFetchesEachEntryOnce) {
    // Two img elements with the same src share one entry. With no size requested, they also share
    // one stored picture.
    write("a.png", as_text(image_fixtures::png(2, 2, 8, 2, {Bytes(6, 1), Bytes(6, 2)})));
    auto r = run("<html><body><img src='a.png'><p><img src='a.png'></p></body></html>");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(converter().image_entries.size(), 1u);
    EXPECT_EQ(converter().image_store.count, 1u);

    // A URL of 2047 bytes is fetched (no such file: left out), one of 2048
    // ends the conversion; the URL's form puts the same bytes before every name.
    const std::size_t before = converter().image_entries[0].url.size() - std::string("a.png").size();
    for (const std::size_t length : {std::size_t{2047}, std::size_t{2048}}) {
        conv::out::ConverterRun fresh;
        const std::string name(length - before, 'n');
        const std::string path = write("page.html", "<html><body><img src='" + name + "'></body></html>");
        const auto got = crawl::convert_path(path, fresh, [](const char*) -> std::optional<std::string> { return std::nullopt; });
        // At 2047 bytes the URL is fetched and the missing file is only left out. At 2048 bytes
        // the conversion ends with the refusal named below.
        if (length == 2047) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().find("an image url of 0x800 bytes or more"), std::string::npos) << got.error();
        }
    }

    conv::out::ConverterRun web;
    const std::string page = write("page.html", "<html><body><img src='https://example.org/a.png'></body></html>");
    const auto https = crawl::convert_path(page, web, [](const char*) -> std::optional<std::string> { return std::nullopt; });
    // An img whose src is an https URL makes the conversion fail.
    EXPECT_FALSE(https);
}

}  // namespace
