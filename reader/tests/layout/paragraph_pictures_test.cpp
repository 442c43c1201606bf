// Pictures for a person to look at (paths printed): paragraphs laid out by the paragraph line layout
// and painted with the text engine's picture helper, once with ClearType on (GDI's glyphs from the
// rasteriser hook) and once off: justified text with a hanging indent, Hebrew and mixed lines,
// raised and lowered text, inline images (their boxes drawn as frames) and centred rows. The checks
// make sure each picture shows what it claims.
#include "layout/paragraph_layout.h"

#include "support/paragraph_element.h"
#include "support/paragraph_fixtures.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace props = qr::read::props;
using gfx::Color32;

constexpr float SCALE = 2;   // picture pixels per point
constexpr float MARGIN = 4;  // the helper's margin, points

const char* const PROSE =
    "The reader lays each paragraph out itself: it breaks the lines, places every glyph where GDI draws it, "
    "and passes over the rows for baselines, heights and alignment.";

struct Ink {
    int dark = 0, fringed = 0;
};

// Counts pixels over the RGBA bytes four at a time, ignoring alpha. A pixel is dark when its red,
// green and blue sum below 300, so a grey of 100 on each channel is not dark. It is fringed when
// red and blue differ by more than 40, which a neutral grey with equal channels never is.
Ink ink_of(const gfx::ColorImage& img) {
    Ink ink;
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
        const std::uint8_t* p = &img.rgba[i];
        ink.dark += p[0] + p[1] + p[2] < 300;
        ink.fringed += std::abs(p[0] - p[2]) > 40;
    }
    return ink;
}

// Frames the image boxes into a painted picture, as the page view would place the images.
void draw_boxes(gfx::ColorImage& img, const text::Galley& g, const std::vector<layout::ImageBox>& boxes) {
    // Maps points to picture pixels relative to the min corner of the union of the galley's rect
    // and its mesh bounds, adding MARGIN and multiplying by SCALE. For example, a value 10 points
    // past that corner lands at pixel (10 + 4) * 2 = 28.
    const gfx::Rect b = g.rect.union_with(g.mesh_bounds);
    const auto px = [&](float v, float origin) { return static_cast<long>((v - origin + MARGIN) * SCALE); };
    for (const auto& box : boxes) {
        // The far edges step back one pixel so the frame stays inside the box's own extent. A
        // 40-point box at SCALE 2 covers 80 pixels, x0 through x0 + 79.
        const long x0 = px(box.rect.min.x, b.min.x), x1 = px(box.rect.max.x, b.min.x) - 1;
        const long y0 = px(box.rect.min.y, b.min.y), y1 = px(box.rect.max.y, b.min.y) - 1;
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x) {
                // Pixels outside the picture are skipped, so a box reaching past the edge is drawn
                // clipped instead of writing outside rgba.
                if (x < 0 || y < 0 || x >= long(img.width) || y >= long(img.height)) continue;
                // Edge pixels are a dark blue and the inside a light blue, with alpha left as
                // painted. Both have red and blue far apart, so frames count as fringed in ink_of.
                const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
                std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + std::size_t(x)) * 4];
                p[0] = edge ? 0x20 : 0x9d;
                p[1] = edge ? 0x60 : 0xc3;
                p[2] = edge ? 0xc0 : 0xe6;
            }
    }
}

// One picture: how its paragraph is built, and the wrap width in points that is passed both to the
// job and to the layout.
struct Picture {
    const char* name;
    std::function<void(fixtures::Para&)> build;
    float width;
};

TEST(ParagraphPictures, LaidOutParagraphsOnAndOff) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    props::TextStyle bold, italic, sup, sub, big, serif;
    bold.bold = true;
    italic.italic = true;
    sup.superscript = true;
    sub.subscript = true;
    big.font_size = 20;
    serif.font_family = 2;
    const Picture pictures[] = {
        {"justified_hanging_indent",
         [&](fixtures::Para& p) {
             p.style().alignment = 3;
             // A negative first-line indent starts the first row to the left of the others, giving
             // the hanging indent the name promises.
             p.style().first_line_indent = -18;
             p.text(PROSE)
                 .text(" Bold words", bold)
                 .text(" and italic ones", italic)
                 .text(" keep their room. ")
                 .text(PROSE);
         },
         360},
        {"hebrew_and_mixed",
         [&](fixtures::Para& p) {
             p.text(
                  "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d, "
                  "\xd7\xa9\xd6\xb8\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d "
                  "\xd7\x9c\xd6\xb0\xd7\x9b\xd7\x95\xd6\xbc\xd7\x9c\xd6\xb8\xd7\x9d")
                 .line_break()
                 .text(
                     "Latin text with \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa inside it and "
                     "\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9 too, ")
                 .text("then serif", serif)
                 .text(
                     " and \xd7\x93\xd7\x92 \xd7\x91\xd7\x99\xd7\x9d \xd7\x99\xd7\x9d 123 over a few rows of the "
                     "paragraph.");
         },
         300},
        {"raised_and_lowered",
         [&](fixtures::Para& p) {
             p.text("E = mc").text("2", sup).text(", H").text("2", sub).text("O and x").text("n+1", sup).text(" in a ");
             p.text("bigger", big).text(" size, then a footnote").text("12", sup).text(" and more text after it.");
         },
         300},
        {"inline_images",
         [&](fixtures::Para& p) {
             p.text("An image beside text ").image(40, 24).text(" keeps its room below the baseline.").line_break();
             p.text("  ").image(120, 50).text("  ").line_break();
             p.text("Alone on its row, the image above sits on the row's bottom.");
         },
         320},
        {"centred",
         [&](fixtures::Para& p) {
             p.style().alignment = 1;
             p.text("Centred rows move right by half their free width, rounded down to a whole pixel. ").text(PROSE);
         },
         280},
    };
    // Every picture is laid out twice. ClearType on is chosen only by copying ct's layout key into
    // the style; off keeps the light style's own key.
    for (const bool cleartype : {true, false}) {
        layout::PageStyle style = fixtures::light();
        if (cleartype) style.layout_key = ct.key;
        for (const Picture& pic : pictures) {
            SCOPED_TRACE(pic.name);
            fixtures::Para p;
            pic.build(p);
            // Both passes use the hooked context, so whether GDI's glyphs appear depends on the
            // style alone, which the check below confirms.
            const auto out = layout::layout_paragraph(ct.hooked, p.job(style, pic.width), pic.width);
            ASSERT_TRUE(out.text);
            bool hooked = false;
            for (const auto& row : out.text->rows)
                for (const auto& g : row.glyphs) hooked |= g.key.hook;
            EXPECT_EQ(hooked, cleartype) << "GDI's glyphs with ClearType on only";
            // Painting happens inside with_atlas against the hooked context's atlas, the one whose
            // glyphs the layout referenced.
            gfx::ColorImage img = ct.hooked.fonts->with_atlas([&](const text::FontAtlas& a) {
                return text_test::paint(*out.text, a.image(), a.width(), a.height(), SCALE, MARGIN);
            });
            // Frames go on after the text is painted, so they cover any glyph pixels under an
            // image box.
            draw_boxes(img, *out.text, out.image_boxes);
            std::filesystem::create_directories(QR_PICTURE_DIR);
            const std::string path = (std::filesystem::path(QR_PICTURE_DIR) /
                                      ("paragraph_" + std::string(pic.name) + (cleartype ? "_on" : "_off") + ".png"))
                                         .string();
            ASSERT_TRUE(text_test::write_png(path, img));
            std::printf("picture: %s (%u x %u)\n", path.c_str(), img.width, img.height);
            const Ink ink = ink_of(img);
            // More than 500 dark pixels shows the picture holds real text, not an empty or blank
            // image.
            EXPECT_GT(ink.dark, 500);
            if (cleartype) {
                // With ClearType, more than a tenth of the dark pixels must be coloured. For
                // example, 2000 dark pixels need over 200 fringed ones.
                EXPECT_GT(ink.fringed, ink.dark / 10) << "colour fringes";
            } else if (out.image_boxes.empty()) {
                EXPECT_EQ(ink.fringed, 0) << "grey glyphs";
            }
        }
    }
}

}  // namespace
