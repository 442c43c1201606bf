// Paints a laid-out paragraph with the software painter of the test helpers and writes it to
// PNG (path printed), so a person can look at it; the checks make sure the picture holds
// what the galley says: ink in every row, the background where it belongs, white elsewhere.
#include "text/fonts.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace text;

TEST(TextPng, PaintedGalleyShowsItsRows) {
    const float ppp = 2.0f;
    Fonts fonts(FontDefinitions::builtin(), ppp);
    TextFormat body;
    body.font_id = {14, FontFamily::proportional()};
    body.color = gfx::Color32::PLACEHOLDER;  // painted black by the helper, as the painter's fallback would
    TextFormat marked = body;
    marked.background = gfx::Color32::from_rgb(255, 236, 140);
    marked.underline = {1, gfx::Color32::from_rgb(200, 0, 0)};
    TextFormat big = body;
    big.font_id.size = 24;
    big.italics = true;
    big.color = gfx::Color32::from_rgb(20, 60, 160);
    TextFormat mono = body;
    mono.font_id.family = FontFamily::monospace();
    mono.strikethrough = {1, gfx::Color32::from_rgb(0, 120, 0)};
    TextJob job;
    job.append("Quorvin lays text out with its own engine: ", 18, body);
    job.append("highlighted and underlined", 0, marked);
    job.append(", then ", 0, body);
    job.append("Big Italic", 0, big);
    job.append(" words and monospace ", 0, body);
    job.append("struck code()", 0, mono);
    job.append(". Hebrew שָׁלוֹם, Arabic السلام, marks e\u0301o\u0308, CJK 日本 (boxes).\nA second paragraph after a newline, justified.", 0,
               body);
    job.wrap.max_width = 260;
    job.justify = true;
    auto g = fonts.layout(job);

    std::string path = ::testing::TempDir() + "quorvin_text_engine.png";
    gfx::ColorImage img = text_test::galley_to_png(fonts, *g, path, ppp);
    std::printf("galley picture: %s (%u x %u)\n", path.c_str(), img.width, img.height);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    const float margin = 4;
    gfx::Rect area = g->rect.union_with(g->mesh_bounds);
    auto pixel = [&](float x, float y) {  // galley coordinates
        auto px = static_cast<std::size_t>((x - area.min.x + margin) * ppp);
        auto py = static_cast<std::size_t>((y - area.min.y + margin) * ppp);
        const std::uint8_t* p = &img.rgba[(py * img.width + px) * 4];
        return gfx::Color32::from_rgb(p[0], p[1], p[2]);
    };
    auto dark = [](gfx::Color32 c) { return c.r + c.g + c.b < 300; };
    ASSERT_GE(g->rows.size(), 4u);
    for (const auto& row : g->rows) {
        int inked = 0;
        for (float y = row.pos.y; y < row.pos.y + row.size.y; y += 0.5f)
            for (float x = row.pos.x; x < row.pos.x + row.size.x; x += 0.5f) inked += dark(pixel(x, y));
        EXPECT_GT(inked, 20) << "row at y=" << row.pos.y;
    }
    // The background quad shows where no glyph covers it; nothing is painted outside the meshes.
    const Row* with_bg = nullptr;
    for (const auto& row : g->rows)
        if (!row.visuals.mesh.vertices.empty() && row.visuals.mesh.vertices[0].color == marked.background) with_bg = &row;
    ASSERT_NE(with_bg, nullptr);
    const auto& v = with_bg->visuals.mesh.vertices;
    EXPECT_EQ(pixel(with_bg->pos.x + v[0].pos.x + 0.5f, with_bg->pos.y + v[0].pos.y + 0.5f), marked.background);
    EXPECT_EQ(pixel(area.min.x - 2, area.min.y - 2), gfx::Color32::WHITE);
    EXPECT_EQ(pixel(area.max.x + 1, area.max.y + 1), gfx::Color32::WHITE);
}
