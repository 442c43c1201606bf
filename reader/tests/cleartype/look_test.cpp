// Pictures for a person to look at (paths printed): the self-test's "A" and a line of every font slot, laid out
// and painted once with GDI's ClearType images and once with the toolkit's own grey glyphs. The checks make sure
// each picture shows what it claims: colour fringes on GDI's, none on the toolkit's.
#include "cleartype/setup.h"
#include "layout/fonts.h"

#include "support/cleartype_fixtures.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Ink {
    int dark = 0;     // pixels well covered
    int fringed = 0;  // pixels whose channels differ
};

// Walks the image 4 bytes at a time, ignoring alpha. A pixel is dark when its RGB sum is under
// 200, e.g. (60,60,60) at 180, and fringed when any two channels differ. `i + 3 < size` skips a
// trailing partial pixel.
Ink ink_of(const gfx::ColorImage& img) {
    Ink ink;
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
        const std::uint8_t* p = &img.rgba[i];
        ink.dark += p[0] + p[1] + p[2] < 200;
        ink.fringed += p[0] != p[1] || p[1] != p[2];
    }
    return ink;
}

// Every line gets 16 pixels and black text, and each line but the last ends in a newline.
text::TextJob job(const std::vector<std::pair<std::string, text::FontFamily>>& lines) {
    text::TextJob j;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text::TextFormat f;
        f.font_id = {16, lines[i].second};
        f.color = gfx::Color32::BLACK;
        j.append(lines[i].first + (i + 1 < lines.size() ? "\n" : ""), 0, f);
    }
    return j;
}

TEST(ClearTypeLook, GdiPicturesShowColourFringesTheToolkitsNone) {
    fixtures::GdiSettings settings(fixtures::GdiSettings::Installed::ProgramFolder);
    // An environment reader that finds no variable, so install_fonts sees no environment
    // overrides.
    const sys::EnvReader no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    auto ctx = text::TextContext::headless();
    // Without ClearType on, no glyph would be hooked and the GDI pictures could not show fringes.
    ASSERT_TRUE(cleartype::install_fonts(ctx, config::FontFaces{}, no_env).cleartype_on);

    // A variant for GDI at 16 pixels, black on white, matching the size and colour `job` gives
    // each line.
    const auto variant = [](std::size_t face) {
        return fixtures::variant(std::string(layout::SLOT_FAMILY_NAMES[face]), gfx::Color32::BLACK,
                                 gfx::Color32::WHITE, 16);
    };
    // A plain named family, not a variant, which the toolkit draws itself.
    const auto plain = [](std::size_t face) { return text::FontFamily::named(std::string(layout::SLOT_FAMILY_NAMES[face])); };
    std::vector<std::pair<std::string, text::FontFamily>> gdi_lines, toolkit_lines;
    const char* slots[] = {"default", "serif", "sans-serif", "monospace"};
    // slot * 4 is style 0 of each slot, since faces are numbered slot * 4 + style.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const std::string line = std::string(slots[slot]) + ": Quorvin Reader draws ClearType text, 0123 fig. W&y";
        gdi_lines.emplace_back(line, variant(slot * 4));
        toolkit_lines.emplace_back(line, plain(slot * 4));
    }
    struct Picture {
        const char* name;
        text::TextJob job;
        float scale;
        bool gdi;
    };
    // The scale enlarges each picture: 8 for the single letter, 2 for the four slot lines.
    const Picture pictures[] = {
        {"a_gdi", job({{"A", variant(0)}}), 8, true},
        {"a_toolkit", job({{"A", plain(0)}}), 8, false},
        {"slots_gdi", job(gdi_lines), 2, true},
        {"word_gdi", job({{"Quorvin fig. Wg", variant(4)}}), 6, true},
        {"slots_toolkit", job(toolkit_lines), 2, false},
    };
    for (const Picture& p : pictures) {
        const auto galley = ctx.fonts->layout(p.job);
        // Every glyph's hook flag must match the picture's kind, so no picture mixes GDI's glyphs
        // with the toolkit's.
        for (const auto& row : galley->rows)
            for (const auto& g : row.glyphs) ASSERT_EQ(g.key.hook, p.gdi) << p.name << " " << static_cast<char>(g.chr);
        std::error_code ec;
        // A failure to create the directory is kept in `ec` instead of throwing.
        std::filesystem::create_directories(QR_PICTURE_DIR, ec);
        const std::string path = (std::filesystem::path(QR_PICTURE_DIR) / ("cleartype_" + std::string(p.name) + ".png")).string();
        const gfx::ColorImage img = text_test::galley_to_png(*ctx.fonts, *galley, path, p.scale);
        std::printf("picture: %s (%u x %u)\n", path.c_str(), img.width, img.height);
        const Ink ink = ink_of(img);
        EXPECT_GT(ink.dark, 0) << p.name;
        // GDI's pictures need more fringed pixels than a quarter of their dark ones: 400 dark
        // pixels need over 100 fringed. The toolkit's grey glyphs must have none.
        if (p.gdi)
            EXPECT_GT(ink.fringed, ink.dark / 4) << p.name;
        else
            EXPECT_EQ(ink.fringed, 0) << p.name;
    }
}

}  // namespace
