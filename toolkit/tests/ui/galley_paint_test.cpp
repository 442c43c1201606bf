/*
 * Checks how a laid-out galley is painted: its rows must land at the pixel-snapped origin with
 * their text colour resolved, and a galley whose glyphs were evicted from the atlas must have its
 * glyph coordinates looked up again. It also checks that ImGui's font receives the text engine's
 * glyphs only when they are asked for. Each test lays text out in one `Harness` frame and paints
 * it in a later one. `painted` keeps only the vertices that the galley call appended to the
 * background draw list, so each can be matched against the galley's own row meshes.
 */
#include "ui/geom.h"


#include "harness.h"

#include "text/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

using uitest::Harness;

// Lays the text out as one 14-point proportional job wrapped at 300 points. The tests call it
// inside a frame body, because it reaches the fonts through the context's text state.
text::GalleyPtr lay_out(ui::Context& ctx, const std::string& s, ui::Color32 color) {
    text::TextJob job = text::TextJob::simple(s, {14, text::FontFamily::proportional()}, color, 300);
    return ctx.text().fonts->layout(job);
}

// Paints the galley in a frame of its own and returns only the vertices that `p.galley` added to
// the background layer.
std::vector<ImDrawVert> painted(Harness& h, ui::Pos2 at, const text::GalleyPtr& g, ui::Color32 fallback) {
    std::vector<ImDrawVert> out;
    h.frame({}, [&](ui::Context& c) {
        ui::Painter p = c.layer_painter(ui::Layer::Background);
        ImDrawList* l = p.draw_list();
        // The buffer size before the call marks where the galley's vertices start, so anything
        // drawn earlier on the layer is left out of `out`.
        int v0 = l->VtxBuffer.Size;
        p.galley(at, g, fallback);
        // The copy is made inside the frame body, while the draw list still holds this frame's
        // vertices.
        out.assign(l->VtxBuffer.Data + v0, l->VtxBuffer.Data + l->VtxBuffer.Size);
    });
    return out;
}

TEST(GalleyPaint, RowsLandAtTheSnappedOriginInTheirColours) {
    struct Case { ui::Color32 text; ui::Color32 fallback; uint32_t want; };
    // Third case: {64, 0, 0, 128} is premultiplied, and 64 × 255 / 128 = 127.5 rounds to a
    // straight red of 128, so the expected colour is IM_COL32(128, 0, 0, 128).
    const Case cases[] = {
        {ui::PLACEHOLDER, {0, 0, 255, 255}, IM_COL32(0, 0, 255, 255)},        // placeholder takes the fallback
        {{200, 0, 0, 255}, {0, 0, 255, 255}, IM_COL32(200, 0, 0, 255)},       // a real colour stays
        {{64, 0, 0, 128}, {0, 0, 255, 255}, IM_COL32(128, 0, 0, 128)},        // premultiplied leaves straight
    };
    Harness h;
    for (const Case& c : cases) {
        text::GalleyPtr g;
        h.frame({}, [&](ui::Context& ctx) { g = lay_out(ctx, "Le cœur déçu\nmais l’âme", c.text); });
        // The "\n" forces a second row, so the row offsets are tested as well as the origin.
        ASSERT_EQ(g->rows.size(), 2u);
        const ui::Pos2 at{10.3f, 20.6f};  // snapped to (10, 21) at one pixel per point
        auto vs = painted(h, at, g, c.fallback);
        size_t expected = 0;
        for (const auto& row : g->rows) expected += row.visuals.mesh.vertices.size();
        // The painter adds exactly the galley's own vertices, no more and no fewer, so the index
        // `i` below walks both lists in step.
        ASSERT_EQ(vs.size(), expected);
        size_t i = 0, coloured = 0;
        for (const auto& row : g->rows) {
            for (const auto& v : row.visuals.mesh.vertices) {
                // Expected x = 10 (10.3 snapped) + the row's offset + the vertex's offset within
                // the row; y uses 21 (20.6 snapped).
                EXPECT_FLOAT_EQ(vs[i].pos.x, 10 + row.pos.x + v.pos.x);
                EXPECT_FLOAT_EQ(vs[i].pos.y, 21 + row.pos.y + v.pos.y);
                // Only vertices that were laid out in the job's colour are checked against the
                // resolved colour; vertices of any other colour are checked only for position.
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

// Clearing the caches empties the atlas while the galley keeps its old uvs and generation. The
// next paint must notice the generation mismatch and take each glyph's current uv rectangle from
// the fonts.
TEST(GalleyPaint, GlyphsOfAnEmptiedAtlasAreLookedUpAgain) {
    Harness h;
    text::GalleyPtr g;
    h.frame({}, [&](ui::Context& ctx) { g = lay_out(ctx, "Ёж", ui::Color32::BLACK); });
    auto before = painted(h, {0, 0}, g, ui::Color32::BLACK);
    h.ctx.text().fonts->clear_caches();  // the atlas is emptied: the galley's uvs are stale
    ASSERT_NE(g->atlas_generation, h.ctx.text().fonts->atlas_generation());
    auto after = painted(h, {0, 0}, g, ui::Color32::BLACK);
    // Positions come from the layout, so the vertex count and places stay the same; only the uvs
    // may change.
    ASSERT_EQ(before.size(), after.size());
    // Same places; every glyph quad now points at the glyph's new place in the atlas.
    const text::Row& row = g->rows[0];
    for (size_t gi = 0; gi < row.glyphs.size(); ++gi) {
        auto [b, e] = row.glyph_vertices(gi);
        // A glyph with an empty vertex range draws no quad and has no uvs to check.
        if (b == e) continue;
        auto uv = h.ctx.text().fonts->glyph_uv(row.glyphs[gi].key);
        ASSERT_TRUE(uv.has_value());
        EXPECT_FLOAT_EQ(after[b].pos.x, before[b].pos.x);
        // Vertex `b` carries the uv minimum and vertex `b + 2` the maximum, matching the glyph's
        // current atlas rectangle.
        EXPECT_FLOAT_EQ(after[b].uv.x, uv->min.x);
        EXPECT_FLOAT_EQ(after[b].uv.y, uv->min.y);
        EXPECT_FLOAT_EQ(after[b + 2].uv.x, uv->max.x);
        EXPECT_FLOAT_EQ(after[b + 2].uv.y, uv->max.y);
    }
}

}  // namespace


namespace {

// Runs at 1 and 1.5 pixels per point. U+0401 (Ё) must be missing from ImGui's font until
// `ensure_glyphs` is called, and after the call it must be visible with a non-empty uv rectangle
// inside the texture.
TEST(FontBridge, StandardWidgetsGetTheEnginesGlyphsAsTheyNeedThem) {
    for (float ppp : {1.0f, 1.5f}) {
        Harness h;
        h.native_ppp = ppp;
        const char* word = "Ёжик";
        float imgui_width = 0, galley_width = 0;
        bool had_before = true, has_after = false;
        auto body = [&](ui::Context& ctx) {
            ctx.ensure_imgui_frame();
            ImFont* f = ImGui::GetFont();
            had_before = f->FindGlyphNoFallback(0x0401) != nullptr;
            ctx.ensure_glyphs(word);
            const ImFontGlyph* g = f->FindGlyphNoFallback(0x0401);
            has_after = g != nullptr && g->Visible && g->U1 > g->U0 && g->V1 > g->V0 && g->U1 <= 1 && g->V1 <= 1;
            // Advances in points, character by character (ImGui does not kern).
            imgui_width = galley_width = 0;
            for (const char* c : {"Ё", "ж", "и", "к"}) {
                text::GalleyPtr gal = ctx.text().fonts->layout(
                    text::TextJob::simple(c, {14, text::FontFamily::proportional()}, ui::Color32::BLACK, INFINITY));
                // Engine advances are snapped to whole pixels. At ppp 1.5, an advance of 8.2
                // points is 12.3 pixels, which rounds to 12, giving 8.0 points.
                galley_width += std::round(gal->rows[0].glyphs[0].advance_width * ppp) / ppp;
                ImWchar wc = ImWchar(gal->rows[0].glyphs[0].chr);
                // ImGui's advance is in the font's base size; scaling by GetFontSize() / FontSize
                // converts it to the current size in points.
                imgui_width += f->GetCharAdvance(wc) * ImGui::GetFontSize() / f->FontSize;
            }
        };
        h.frame({}, body);
        EXPECT_FALSE(had_before) << "Cyrillic comes only when asked for";
        EXPECT_TRUE(has_after) << ppp;
        // The same advances whichever path draws the text, snapped to whole pixels.
        EXPECT_NEAR(imgui_width, galley_width, 0.01f) << ppp;
        EXPECT_GT(imgui_width, 20.0f);

        // The atlas is emptied: the next frame finds the glyphs again.
        h.ctx.text().fonts->clear_caches();
        // Asking ImGui for the glyph in the next frame must be enough to put it back; this frame
        // makes no `ensure_glyphs` call.
        h.frame({}, [&](ui::Context& ctx) {
            ctx.ensure_imgui_frame();
            const ImFontGlyph* g = ImGui::GetFont()->FindGlyphNoFallback(0x0401);
            ASSERT_NE(g, nullptr);
            EXPECT_TRUE(g->Visible);
        });
        EXPECT_GT(h.ctx.text().fonts->atlas_fill_ratio(), 0.0f) << "glyphs were put back into the atlas";
    }
}

}  // namespace
