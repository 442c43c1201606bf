// The printer device context on an image surface whose pixels are device pixels, and written to
// a PDF that poppler renders at the printer's resolution.
#include "printer/print_dc.h"

#include "process/process.h"
#include "support/ppm.h"
#include "support/temp_dir.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 40, H = 30;
constexpr std::uint32_t WHITE = 0xFFFFFF, RED = 0x0000FF, BLUE = 0xFF0000;

struct Sheet {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H), &cairo_surface_destroy};
    printer::PrintDc dc{surface.get(), 1.0, 600, W, H};

    Sheet() { dc.fill_rect({0, 0, W, H}, WHITE); }
    // 0x00BBGGRR of one device pixel.
    std::uint32_t at(int x, int y) {
        cairo_surface_flush(surface.get());
        const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
        const std::uint32_t xrgb = reinterpret_cast<const std::uint32_t*>(row)[x];
        return ((xrgb >> 16) & 0xFF) | (xrgb & 0xFF00) | ((xrgb & 0xFF) << 16);
    }
    // How many pixels hold `colour`.
    int count(std::uint32_t colour) {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += at(x, y) == colour;
        return n;
    }
};

TEST(PrintDc, FillsExactDevicePixelsRightAndBottomExcluded) {
    Sheet s;
    EXPECT_TRUE(s.dc.fill_rect({3, 4, 7, 9}, RED));
    EXPECT_EQ(s.count(RED), 4 * 5);
    EXPECT_EQ(s.at(3, 4), RED);
    EXPECT_EQ(s.at(6, 8), RED);
    EXPECT_EQ(s.at(7, 8), WHITE);
    EXPECT_EQ(s.at(6, 9), WHITE);
    EXPECT_EQ(s.at(2, 4), WHITE);

    // Rectangles without width or height, or turned inside out, draw nothing.
    using printer::Rect;
    for (Rect r : {Rect{10, 10, 10, 20}, Rect{10, 10, 20, 10}, Rect{20, 20, 10, 25}}) {
        EXPECT_FALSE(s.dc.fill_rect(r, BLUE));
    }
    EXPECT_EQ(s.count(BLUE), 0);
}

TEST(PrintDc, ClipsNestWithSaveLevels) {
    Sheet s;
    ASSERT_EQ(s.dc.save_dc(), 1);
    s.dc.intersect_clip_rect(0, 0, 20, 20);
    ASSERT_EQ(s.dc.save_dc(), 2);
    s.dc.intersect_clip_rect(10, 10, 30, 30);
    s.dc.fill_rect({0, 0, W, H}, RED);
    EXPECT_EQ(s.count(RED), 10 * 10) << "the two clips intersect";

    // One level back: the outer clip only.
    EXPECT_TRUE(s.dc.restore_dc(-1));
    s.dc.fill_rect({0, 0, W, H}, BLUE);
    EXPECT_EQ(s.count(BLUE), 20 * 20);

    // Levels that do not exist are refused and change nothing.
    for (int level : {0, 2, 5, -2}) EXPECT_FALSE(s.dc.restore_dc(level)) << level;
    EXPECT_TRUE(s.dc.restore_dc(1));
    s.dc.fill_rect({0, 0, W, H}, RED);
    EXPECT_EQ(s.count(RED), W * H) << "no clip is left";
    EXPECT_FALSE(s.dc.restore_dc(-1));
}

TEST(PrintDc, RestoringAnOuterLevelDropsTheInnerOnes) {
    Sheet s;
    s.dc.save_dc();
    s.dc.intersect_clip_rect(0, 0, 5, 5);
    s.dc.save_dc();
    s.dc.save_dc();
    s.dc.intersect_clip_rect(0, 0, 2, 2);
    EXPECT_TRUE(s.dc.restore_dc(1));
    s.dc.fill_rect({0, 0, W, H}, RED);
    EXPECT_EQ(s.count(RED), W * H);
    EXPECT_EQ(s.dc.save_dc(), 1);
}

TEST(PrintDc, TheEllipseStaysInsideItsBox) {
    Sheet s;
    const printer::Rect box{10, 6, 31, 23};
    EXPECT_TRUE(s.dc.ellipse(box, RED, BLUE));
    const int mx = (box.left + box.right) / 2, my = (box.top + box.bottom) / 2;
    EXPECT_EQ(s.at(mx, my), RED);
    // The outline touches each side of the box and goes no further.
    EXPECT_EQ(s.at(box.left, my), BLUE);
    EXPECT_EQ(s.at(box.right - 1, my), BLUE);
    EXPECT_EQ(s.at(mx, box.top), BLUE);
    EXPECT_EQ(s.at(mx, box.bottom - 1), BLUE);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
                ASSERT_EQ(s.at(x, y), WHITE) << x << "," << y;
            }
    EXPECT_EQ(s.at(box.left, box.top), WHITE) << "corners stay outside";
    EXPECT_FALSE(s.dc.ellipse({5, 5, 5, 9}, RED, BLUE));
}

TEST(PrintDc, PicturesStretchByTheNearestPixel) {
    Sheet s;
    // 2 × 2 source pixels, 0x00RRGGBB: red, green / blue, black.
    const std::uint32_t pixels[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    EXPECT_TRUE(s.dc.stretch_dibits({4, 2, 10, 8}, 2, 2, pixels));
    const std::uint32_t expected[2][2] = {{0x0000FF, 0x00FF00}, {0xFF0000, 0x000000}};  // as 0x00BBGGRR
    for (int y = 2; y < 8; ++y)
        for (int x = 4; x < 10; ++x) ASSERT_EQ(s.at(x, y), expected[(y - 2) / 3][(x - 4) / 3]) << x << "," << y;
    EXPECT_EQ(s.count(WHITE), W * H - 36) << "nothing outside the destination";
}

TEST(PrintDc, DeviceCaps) {
    Sheet s;
    EXPECT_EQ(s.dc.get_device_caps(printer::HORZRES), W);
    EXPECT_EQ(s.dc.get_device_caps(printer::VERTRES), H);
    EXPECT_EQ(s.dc.get_device_caps(printer::LOGPIXELSX), 600);
    EXPECT_EQ(s.dc.get_device_caps(printer::LOGPIXELSY), 600);
}

// Text: ink above the baseline, in the text colour, the font's state saved and restored with the clip.
TEST(PrintDc, TextSitsOnTheBaselineInItsColour) {
    constexpr int TW = 160, TH = 80, BASELINE = 50;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, TW, TH), &cairo_surface_destroy};
    printer::PrintDc dc{surface.get(), 1.0, 600, TW, TH};
    dc.fill_rect({0, 0, TW, TH}, WHITE);
    const std::u16string text = u"Hx";
    EXPECT_FALSE(dc.ext_text_out(4, BASELINE, text.data(), text.size())) << "no font selected yet";

    gdi::LogFont lf;
    lf.height = -40;
    lf.weight = 400;
    lf.pitch_and_family = 0x20;
    lf.face = u"DejaVu Sans";
    const gdi::Font font = gdi::create_font_indirect(lf);
    ASSERT_TRUE(font);
    EXPECT_FALSE(dc.select_font(font));
    dc.set_text_color(RED);
    const int level = dc.save_dc();
    dc.set_text_color(BLUE);
    ASSERT_TRUE(dc.restore_dc(level));
    // U+1D400 (mathematical bold A) comes as a surrogate pair: one character, drawn once.
    const std::u16string all = text + u"\U0001D400";
    ASSERT_TRUE(dc.ext_text_out(4, BASELINE, all.data(), all.size()));

    dc.flush();
    cairo_surface_flush(surface.get());
    int above = 0, below = 0, blue = 0, right_of_x = 0;
    for (int y = 0; y < TH; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                                                y * cairo_image_surface_get_stride(surface.get()));
        for (int x = 0; x < TW; ++x) {
            const std::uint32_t px = row[x] & 0xFFFFFF;
            if (px == 0xFFFFFF) continue;
            blue += px == 0x0000FF;  // XRGB blue: the colour restored away
            (y < BASELINE ? above : below) += 1;
            right_of_x += x >= 70;
        }
    }
    EXPECT_GT(above, 200) << "H and x stand on the baseline";
    EXPECT_EQ(below, 0) << "none of these glyphs reach under it";
    EXPECT_EQ(blue, 0);
    EXPECT_GT(right_of_x, 50) << "the pen moves on: the third character lands right of the first two";
    dc.select_font({});
    EXPECT_TRUE(gdi::delete_object(font));
}

// A face without a bold of its own, asked for in bold after its regular at the same size, prints
// bold: cairo finds a scaled font again by face and size alone, so the simulation must not be a
// setting of a face the regular shares.
TEST(PrintDc, ASimulatedBoldAfterTheRegularOfItsFace) {
    constexpr int TW = 120, TH = 60, BASELINE = 50;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, TW, TH), &cairo_surface_destroy};
    printer::PrintDc dc{surface.get(), 1.0, 600, TW, TH};
    dc.fill_rect({0, 0, TW, TH}, WHITE);
    gdi::LogFont lf;
    lf.height = -48;
    lf.pitch_and_family = 0x20;
    lf.face = u"Symbola";
    lf.weight = gdi::FW_NORMAL;
    const gdi::Font regular = gdi::create_font_indirect(lf);
    lf.weight = gdi::FW_BOLD;
    const gdi::Font bold = gdi::create_font_indirect(lf);
    ASSERT_TRUE(regular && bold);
    const auto plain = gdi::glyph_source(regular, U'H'), simulated = gdi::glyph_source(bold, U'H');
    if (!plain || !simulated || !simulated->embolden || plain->path != simulated->path || plain->glyph == 0)
        GTEST_SKIP() << "Symbola (fonts-symbola), which has no bold face, is not installed: run scripts/setup";

    const std::u16string h = u"H";
    dc.select_font(regular);
    dc.ext_text_out(4, BASELINE, h.data(), h.size());
    dc.select_font(bold);
    dc.ext_text_out(64, BASELINE, h.data(), h.size());
    dc.select_font({});
    dc.flush();
    cairo_surface_flush(surface.get());
    int left = 0, right = 0;
    for (int y = 0; y < TH; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                                                y * cairo_image_surface_get_stride(surface.get()));
        for (int x = 0; x < TW; ++x) (x < 60 ? left : right) += (row[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    EXPECT_GT(left, 100) << "the regular H is drawn";
    EXPECT_GT(right, left + left / 10) << "the bold H has more ink than the regular";
    EXPECT_TRUE(gdi::delete_object(regular));
    EXPECT_TRUE(gdi::delete_object(bold));
}

// A heading and body text in one face: each size prints at its own, as cairo would hand back the
// first size's scaled font for the second were fonts found again by face alone.
TEST(PrintDc, OneFaceAtTwoSizesOnOneSheet) {
    constexpr int TW = 120, TH = 60, BASELINE = 50, SPLIT = 36;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, TW, TH), &cairo_surface_destroy};
    printer::PrintDc dc{surface.get(), 1.0, 600, TW, TH};
    dc.fill_rect({0, 0, TW, TH}, WHITE);
    gdi::LogFont lf;
    lf.pitch_and_family = 0x20;
    lf.face = u"DejaVu Sans";
    lf.weight = gdi::FW_NORMAL;
    lf.height = -24;
    const gdi::Font body = gdi::create_font_indirect(lf);
    lf.height = -48;
    const gdi::Font heading = gdi::create_font_indirect(lf);
    ASSERT_TRUE(body && heading);
    const auto small = gdi::glyph_source(body, U'H'), large = gdi::glyph_source(heading, U'H');
    ASSERT_TRUE(small && large);
    ASSERT_EQ(small->path, large->path) << "one face";
    ASSERT_EQ(small->index, large->index);
    ASSERT_EQ(large->ppem, 2 * small->ppem);

    const std::u16string h = u"H";
    dc.select_font(body);
    dc.ext_text_out(4, BASELINE, h.data(), h.size());
    dc.select_font(heading);
    dc.ext_text_out(SPLIT + 4, BASELINE, h.data(), h.size());
    dc.select_font({});
    dc.flush();
    cairo_surface_flush(surface.get());
    // The top row of ink on each side of the split; both H stand on one baseline.
    int top[2] = {TH, TH};
    for (int y = 0; y < TH; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                                                y * cairo_image_surface_get_stride(surface.get()));
        for (int x = 0; x < TW; ++x)
            if ((row[x] & 0xFFFFFF) != 0xFFFFFF) top[x >= SPLIT] = std::min(top[x >= SPLIT], y);
    }
    const int small_ink = BASELINE - top[0], large_ink = BASELINE - top[1];
    EXPECT_GT(small_ink, 10) << "the body's H is drawn";
    EXPECT_NEAR(large_ink, 2 * small_ink, 3) << "the heading's H is twice as high";
    EXPECT_TRUE(gdi::delete_object(body));
    EXPECT_TRUE(gdi::delete_object(heading));
}

// A sheet of device pixels at 600 dpi drawn by `draw`, then read back: from an image surface of
// device pixels, or from the PDF as poppler renders it. True where a pixel holds ink.
enum class Surface { Image, Pdf };

std::vector<bool> ink_of(Surface kind, int w, int h, const std::function<void(printer::PrintDc&)>& draw) {
    std::vector<bool> ink;
    if (kind == Surface::Image) {
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), &cairo_surface_destroy};
        {
            printer::PrintDc dc{surface.get(), 1.0, 600, w, h};
            dc.fill_rect({0, 0, w, h}, WHITE);
            draw(dc);
        }
        cairo_surface_flush(surface.get());
        for (int y = 0; y < h; ++y) {
            const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
            for (int x = 0; x < w; ++x) ink.push_back((reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFF) < 128);
        }
        return ink;
    }
    fixtures::TempDir dir;
    const std::string pdf = (dir.path / "sheet.pdf").string();
    constexpr double PER_PIXEL = 72.0 / 600;
    {
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
            cairo_pdf_surface_create(pdf.c_str(), w * PER_PIXEL, h * PER_PIXEL), &cairo_surface_destroy};
        {
            printer::PrintDc dc{surface.get(), PER_PIXEL, 600, w, h};
            draw(dc);
        }
        cairo_surface_finish(surface.get());
        EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    }
    const std::array<std::string, 6> argv{"pdftoppm", "-r", "600", "-singlefile", pdf, (dir.path / "sheet").string()};
    EXPECT_TRUE(process::run(argv).exited_with(0));
    const fixtures::Ppm rendered = fixtures::read_ppm(dir.path / "sheet.ppm");
    EXPECT_GE(rendered.width, w);
    EXPECT_GE(rendered.height, h);
    if (rendered.width < w || rendered.height < h) return {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ink.push_back((rendered.at(x, y) & 0xFF) < 128);
    return ink;
}

// Where device pixels are not whole surface units (on a PDF, 1/72 inch is 8⅓ of them), pictures and
// clips still fall on exactly their pixels, wherever a point's edge lies.
class OnEverySurface : public ::testing::TestWithParam<Surface> {};

INSTANTIATE_TEST_SUITE_P(PrintDc, OnEverySurface, ::testing::Values(Surface::Image, Surface::Pdf),
                         [](const auto& info) { return info.param == Surface::Image ? "Image" : "Pdf"; });

// Each destination set one device pixel further on than the one before, across a point and more.
std::vector<printer::Rect> stepped(int first_x, int y, int w, int h) {
    std::vector<printer::Rect> out;
    for (int k = 0; k < 10; ++k) {
        const int x = first_x + k * (w + 12) + k;
        out.push_back({x, y + k, x + w, y + k + h});
    }
    return out;
}

TEST_P(OnEverySurface, APictureOfOnePixelCoversExactlyItsDestination) {
    constexpr int SW = 800, SH = 240;
    std::vector<printer::Rect> dests = stepped(10, 10, 6, 6);
    for (const printer::Rect& r : stepped(10, 40, 7, 1)) dests.push_back(r);    // thin rules
    for (const printer::Rect& r : stepped(10, 70, 1, 40)) dests.push_back(r);   // thin bars
    dests.push_back({20, 140, 720, 146});  // a wide rule
    const std::uint32_t black = 0x000000;
    const std::vector<bool> ink = ink_of(GetParam(), SW, SH, [&](printer::PrintDc& dc) {
        for (const printer::Rect& d : dests) EXPECT_TRUE(dc.stretch_dibits(d, 1, 1, &black));
    });
    ASSERT_EQ(ink.size(), static_cast<std::size_t>(SW) * SH);
    const auto inked = [&](int x, int y) { return ink[static_cast<std::size_t>(y) * SW + x]; };
    for (const printer::Rect& d : dests) {
        int covered = 0, beyond = 0;
        for (int y = d.top - 3; y < d.bottom + 3; ++y)
            for (int x = d.left - 3; x < d.right + 3; ++x) {
                const bool inside = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
                (inside ? covered : beyond) += inked(x, y);
            }
        EXPECT_EQ(covered, (d.right - d.left) * (d.bottom - d.top)) << "picture at " << d.left << "," << d.top;
        EXPECT_EQ(beyond, 0) << "picture at " << d.left << "," << d.top;
    }
}

TEST_P(OnEverySurface, AClipLetsThroughExactlyThePixelsItNames) {
    constexpr int SW = 400, SH = 120;
    std::vector<printer::Rect> clips = stepped(10, 10, 1, 30);       // one column each
    for (const printer::Rect& r : stepped(10, 60, 20, 1)) clips.push_back(r);  // one row each
    const std::vector<bool> ink = ink_of(GetParam(), SW, SH, [&](printer::PrintDc& dc) {
        for (const printer::Rect& c : clips) {
            const int saved = dc.save_dc();
            dc.intersect_clip_rect(c.left, c.top, c.right, c.bottom);
            dc.fill_rect({c.left - 5, c.top - 5, c.right + 5, c.bottom + 5}, 0x000000);
            dc.restore_dc(saved);
        }
    });
    ASSERT_EQ(ink.size(), static_cast<std::size_t>(SW) * SH);
    for (const printer::Rect& c : clips) {
        std::string wrong;
        for (int y = c.top - 5; y < c.bottom + 5; ++y)
            for (int x = c.left - 5; x < c.right + 5; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                if (ink[static_cast<std::size_t>(y) * SW + x] != inside)
                    wrong += " " + std::to_string(x) + "," + std::to_string(y) + (inside ? " blank" : " inked");
            }
        EXPECT_EQ(wrong, "") << "clip at " << c.left << "," << c.top;
    }
}

}  // namespace
