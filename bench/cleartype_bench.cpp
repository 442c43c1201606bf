// The ClearType text path on the default fonts folder.
// cleartype_fit: per-character positions of 1 KB of prose through GDI (fit_text), against HarfBuzz shaping the
// same text with the same face at the same size. Goal: at most 2 times.
// cleartype_layout_cold: the first layout of a 16 KB paragraph in a ClearType variant family, every glyph asked
// of GDI, against the toolkit laying out and rasterising the same text in the plain slot family; both with the
// toolkit's caches emptied. Goal: at most 2 times. cleartype_layout_warm: the same layouts again, answers
// cached. Goal: at most 1.1 times.
#include "cleartype/runs.h"
#include "cleartype/setup.h"
#include "harfbuzz_shaping.h"
#include "layout/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

std::string prose(std::size_t bytes) {
    static const char* words[] = {"The",   "reader",  "draws",     "page",    "text",     "with",   "GDI,",
                                  "which", "measures", "each",     "run",     "in",       "whole",  "pixels;",
                                  "long",  "passages", "wrap",     "between", "words",    "and",    "keep",
                                  "their", "colour",   "fringes.", "Figures", "like",     "1,024",  "or",
                                  "3.14",  "appear",   "too",      "(often)", "quoted:",  "\"yes\"", "done."};
    std::string s;
    std::uint32_t x = 2024;
    while (s.size() < bytes) {
        x = x * 1664525u + 1013904223u;
        s += words[(x >> 8) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    s.resize(bytes);
    return s;
}

constexpr float PX = 16;
const char* const VARIANT = "quorvin-default#ct#000000#ffffff#16";
const char* const PLAIN = "quorvin-default";

struct Setup {
    text::TextContext ctx = text::TextContext::headless();
    std::shared_ptr<cleartype::ClearTypeShared> shared;
    Setup() {
        if (cleartype::install_fonts(ctx, config::FontFaces{}).cleartype_on) shared = cleartype::shared_state(ctx);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_FitText(benchmark::State& state) {
    auto& s = setup();
    if (!s.shared) return state.SkipWithError("ClearType is off");
    const std::string text = prose(1024);
    const auto family = text::FontFamily::named(VARIANT);
    for (auto _ : state) {
        auto positions = cleartype::fit_text(*s.shared, family, PX, text);
        if (!positions) return state.SkipWithError("not measured");
        benchmark::DoNotOptimize(positions->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FitText)->Name("cleartype_fit/subject")->Unit(benchmark::kMicrosecond);

void BM_HarfBuzzShaping(benchmark::State& state) { bench_support::shape_with_harfbuzz(state, prose(1024), PX); }
BENCHMARK(BM_HarfBuzzShaping)->Name("cleartype_fit/baseline")->Unit(benchmark::kMicrosecond);

text::TextJob paragraph_job(const char* family) {
    text::TextFormat f;
    f.font_id = {PX, text::FontFamily::named(family)};
    f.color = gfx::Color32::BLACK;
    text::TextJob j;
    j.append(prose(16384), 0, f);
    j.wrap.max_width = 640;
    return j;
}

void layout_paragraph(benchmark::State& state, const char* family, bool cold) {
    auto& s = setup();
    if (!s.shared) return state.SkipWithError("ClearType is off");
    const text::TextJob job = paragraph_job(family);
    s.ctx.fonts->layout(job);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            s.ctx.fonts->clear_caches();
            state.ResumeTiming();
        }
        auto g = s.ctx.fonts->layout(job);
        benchmark::DoNotOptimize(g.get());
        if (g->rows.size() < 50) state.SkipWithError("paragraph did not wrap");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(job.text.size()));
}

void BM_LayoutColdGdi(benchmark::State& state) { layout_paragraph(state, VARIANT, true); }
void BM_LayoutColdToolkit(benchmark::State& state) { layout_paragraph(state, PLAIN, true); }
void BM_LayoutWarmGdi(benchmark::State& state) { layout_paragraph(state, VARIANT, false); }
void BM_LayoutWarmToolkit(benchmark::State& state) { layout_paragraph(state, PLAIN, false); }
BENCHMARK(BM_LayoutColdGdi)->Name("cleartype_layout_cold/subject")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutColdToolkit)->Name("cleartype_layout_cold/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWarmGdi)->Name("cleartype_layout_warm/subject")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWarmToolkit)->Name("cleartype_layout_warm/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
