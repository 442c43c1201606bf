// Painting 200 laid-out paragraphs into a frame's draw list through the painter, against
// writing the same glyph quads with ImGui's own draw-list calls. The ratio is the cost
// of the painter's colour mapping, snapping and stale-atlas check over bare vertex writes.
#include "ui/geom.h"


#include "ui/context.h"
#include "ui/painter.h"

#include "text/fonts.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

// Holds one context and 200 paragraphs laid out once at a wrap width of 600, so both benchmarks
// paint the very same galleys and neither times text layout.
struct Page {
    ui::Context ctx;
    std::vector<text::GalleyPtr> paragraphs;
    Page() {
        const std::string words =
            "Le cœur déçu mais l’âme plutôt naïve, Louÿs rêva de crapaüter en canoë au delà des îles, près du mälström où brûlent "
            "les novæ. ";
        for (int i = 0; i < 200; ++i) {
            std::string s;
            // Paragraph i repeats the sentence 3 + i % 4 times, so lengths cycle through 3, 4, 5
            // and 6 repeats; i = 5 gives 4.
            for (int k = 0; k < 3 + i % 4; ++k) s += words;
            paragraphs.push_back(ctx.text().fonts->layout(
                text::TextJob::simple(s, {14, text::FontFamily::proportional()}, ui::PLACEHOLDER, 600)));
        }
    }
    // Wraps `paint` in a full frame, handing it a painter on the background layer; each call
    // advances the input time by one.
    template <class F>
    void frame(F&& paint) {
        ui::RawInput raw;
        raw.time = ++t;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1000, 800});
        ctx.begin_frame(std::move(raw));
        ui::Painter p = ctx.layer_painter(ui::Layer::Background);
        paint(p);
        ctx.end_frame();
    }
    double t = 0;
};

Page& page() {
    // Built on first use, before the timing loop starts, so the layout above stays out of the
    // measured time.
    static Page p;
    return p;
}

void BM_PainterGalleys(benchmark::State& state) {
    Page& pg = page();
    for (auto _ : state) {
        pg.frame([&](const ui::Painter& p) {
            float y = 0;
            for (const auto& g : pg.paragraphs) {
                p.galley({20, y}, g, {28, 28, 26, 255});
                // Stacks paragraphs by each galley's height, the same placement the baseline
                // repeats.
                y += g->size().y;
            }
            // Keeps the vertex writes from being dropped as unused.
            benchmark::DoNotOptimize(p.draw_list()->VtxBuffer.Data);
        });
    }
}
BENCHMARK(BM_PainterGalleys)->Name("paint/subject")->Unit(benchmark::kMicrosecond);

// Baseline: the same quads through PrimReserve + PrimQuadUV, colours taken as they are.
void BM_ImDrawListQuads(benchmark::State& state) {
    Page& pg = page();
    for (auto _ : state) {
        pg.frame([&](const ui::Painter& p) {
            ImDrawList* l = p.draw_list();
            float y = 0;
            for (const auto& g : pg.paragraphs) {
                for (const auto& row : g->rows) {
                    const auto& v = row.visuals.mesh.vertices;
                    // Each row's vertices are shifted by the row's position plus the paragraph's
                    // top, as the painter places them.
                    const float ox = 20 + row.pos.x, oy = y + row.pos.y;
                    // Vertices are taken four at a time as one quad; with 10 vertices, quads start
                    // at 0 and 4 and the last two are left out.
                    for (size_t q = 0; q + 3 < v.size(); q += 4) {
                        // PrimQuadUV writes into space already reserved, so each quad must first
                        // reserve 6 indices and 4 vertices.
                        l->PrimReserve(6, 4);
                        auto at = [&](size_t i) { return ImVec2(v[q + i].pos.x + ox, v[q + i].pos.y + oy); };
                        auto uv = [&](size_t i) { return ImVec2(v[q + i].uv.x, v[q + i].uv.y); };
                        l->PrimQuadUV(at(0), at(1), at(2), at(3), uv(0), uv(1), uv(2), uv(3), IM_COL32(28, 28, 26, 255));
                    }
                }
                y += g->size().y;
            }
            benchmark::DoNotOptimize(l->VtxBuffer.Data);
        });
    }
}
BENCHMARK(BM_ImDrawListQuads)->Name("paint/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace

