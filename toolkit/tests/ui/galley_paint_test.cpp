#include "ui/geom.h"

#ifdef UI_HAS_TEXT_ENGINE

#include "harness.h"

#include "text/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

using uitest::Harness;

text::GalleyPtr lay_out(ui::Context& ctx, const std::string& s, ui::Color32 color) {
    text::TextJob job = text::TextJob::simple(s, {14, text::FontFamily::proportional()}, color, 300);
    return ctx.text().fonts->layout(job);
}

std::vector<ImDrawVert> painted(Harness& h, ui::Pos2 at, const text::GalleyPtr& g, ui::Color32 fallback) {
    std::vector<ImDrawVert> out;
    h.frame({}, [&](ui::Context& c) {
        ui::Painter p = c.layer_painter(ui::Layer::Background);
        ImDrawList* l = p.draw_list();
        int v0 = l->VtxBuffer.Size;
        p.galley(at, g, fallback);
        out.assign(l->VtxBuffer.Data + v0, l->VtxBuffer.Data + l->VtxBuffer.Size);
    });
    return out;
}

TEST(GalleyPaint, RowsLandAtTheSnappedOriginInTheirColours) {
    struct Case { ui::Color32 text; ui::Color32 fallback; uint32_t want; };
    const Case cases[] = {
        {ui::PLACEHOLDER, {0, 0, 255, 255}, IM_COL32(0, 0, 255, 255)},        // placeholder takes the fallback
        {{200, 0, 0, 255}, {0, 0, 255, 255}, IM_COL32(200, 0, 0, 255)},       // a real colour stays
        {{64, 0, 0, 128}, {0, 0, 255, 255}, IM_COL32(128, 0, 0, 128)},        // premultiplied leaves straight
    };
    Harness h;
    for (const Case& c : cases) {
        text::GalleyPtr g;
        h.frame({}, [&](ui::Context& ctx) { g = lay_out(ctx, "Le cœur déçu\nmais l’âme", c.text); });
        ASSERT_EQ(g->rows.size(), 2u);
        const ui::Pos2 at{10.3f, 20.6f};  // snapped to (10, 21) at one pixel per point
        auto vs = painted(h, at, g, c.fallback);
        size_t expected = 0;
        for (const auto& row : g->rows) expected += row.visuals.mesh.vertices.size();
        ASSERT_EQ(vs.size(), expected);
        size_t i = 0, coloured = 0;
        for (const auto& row : g->rows) {
            for (const auto& v : row.visuals.mesh.vertices) {
                EXPECT_FLOAT_EQ(vs[i].pos.x, 10 + row.pos.x + v.pos.x);
                EXPECT_FLOAT_EQ(vs[i].pos.y, 21 + row.pos.y + v.pos.y);
                if (v.color == c.text) {
                    EXPECT_EQ(vs[i].col, c.want);
                    ++coloured;
                }
                ++i;
            }
        }
        EXPECT_GT(coloured, 20u) << "glyph quads carry the text colour";
    }
}

TEST(GalleyPaint, GlyphsOfAnEmptiedAtlasAreLookedUpAgain) {
    Harness h;
    text::GalleyPtr g;
    h.frame({}, [&](ui::Context& ctx) { g = lay_out(ctx, "Ёж", ui::Color32::BLACK); });
    auto before = painted(h, {0, 0}, g, ui::Color32::BLACK);
    h.ctx.text().fonts->clear_caches();  // the atlas is emptied: the galley's uvs are stale
    ASSERT_NE(g->atlas_generation, h.ctx.text().fonts->atlas_generation());
    auto after = painted(h, {0, 0}, g, ui::Color32::BLACK);
    ASSERT_EQ(before.size(), after.size());
    // Same places; every glyph quad now points at the glyph's new place in the atlas.
    const text::Row& row = g->rows[0];
    for (size_t gi = 0; gi < row.glyphs.size(); ++gi) {
        auto [b, e] = row.glyph_vertices(gi);
        if (b == e) continue;
        auto uv = h.ctx.text().fonts->glyph_uv(row.glyphs[gi].key);
        ASSERT_TRUE(uv.has_value());
        EXPECT_FLOAT_EQ(after[b].pos.x, before[b].pos.x);
        EXPECT_FLOAT_EQ(after[b].uv.x, uv->min.x);
        EXPECT_FLOAT_EQ(after[b].uv.y, uv->min.y);
        EXPECT_FLOAT_EQ(after[b + 2].uv.x, uv->max.x);
        EXPECT_FLOAT_EQ(after[b + 2].uv.y, uv->max.y);
    }
}

}  // namespace

#endif
