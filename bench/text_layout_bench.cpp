// Laying out a 16 KB paragraph at 1000 points, against HarfBuzz shaping alone of the same
// text with the same face and features. The ratio tells what the layout costs on top of
// shaping: cmap lookups, runs, wrapping, rows, baselines and the row meshes.
#include "text/fonts.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

std::string paragraph() {
    static const char* words[] = {"the",    "reader",  "lays",      "out",    "a",        "paragraph", "of",
                                  "text",   "with",    "its",       "own",    "engine",   "quickly",   "and",
                                  "wraps",  "rows",    "at",        "spaces", "between",  "words,",    "keeping",
                                  "glyphs", "in",      "order;",    "every",  "document", "page",      "shows",
                                  "links",  "images",  "tables.",   "Long",   "passages", "need",      "care."};
    std::string s;
    std::uint32_t x = 12345;
    while (s.size() < 16384) {
        x = x * 1664525u + 1013904223u;
        s += words[(x >> 8) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    s.resize(16384);
    return s;
}

text::TextJob job() {
    text::TextFormat f;
    f.font_id = {16, text::FontFamily::proportional()};
    f.color = gfx::Color32::BLACK;
    text::TextJob j;
    j.append(paragraph(), 0, f);
    j.wrap.max_width = 1000;
    return j;
}

void BM_LayoutParagraph(benchmark::State& state) {
    text::Fonts fonts(text::FontDefinitions::builtin());
    const text::TextJob j = job();
    fonts.layout(j);  // glyph images are rasterised once, as in a running reader
    for (auto _ : state) {
        auto g = fonts.layout(j);
        benchmark::DoNotOptimize(g.get());
        if (g->rows.size() < 100) state.SkipWithError("paragraph did not wrap");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(j.text.size()));
}
BENCHMARK(BM_LayoutParagraph)->Name("text_layout/subject")->Unit(benchmark::kMicrosecond);

// The same with a glyph rasteriser registered that answers nothing for this family, as the
// reader's ClearType rasteriser does for the toolkit's own families: the cost of asking.
class NoAnswer : public text::GlyphRasterizer {
public:
    std::optional<text::GlyphAnswer> rasterize(const text::GlyphRequest&) override { return std::nullopt; }
};

void BM_LayoutParagraphWithRasterizer(benchmark::State& state) {
    text::Fonts fonts(text::FontDefinitions::builtin());
    fonts.register_glyph_rasterizer("bench", std::make_shared<NoAnswer>());
    const text::TextJob j = job();
    fonts.layout(j);
    for (auto _ : state) {
        auto g = fonts.layout(j);
        benchmark::DoNotOptimize(g.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(j.text.size()));
}
BENCHMARK(BM_LayoutParagraphWithRasterizer)->Name("text_layout_rasterizer/subject")->Unit(benchmark::kMicrosecond);

// Baseline: one HarfBuzz shaping call over the whole text, same face, same features.
void BM_ShapeParagraph(benchmark::State& state) {
    const auto defs = text::FontDefinitions::builtin();
    const auto& bytes = *defs.font_data.at("dejavu-sans").bytes;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, static_cast<int>(hb_face_get_upem(face)), static_cast<int>(hb_face_get_upem(face)));
    // The engine's feature list: kerning on, ligatures and contextual forms off.
    const char* names[] = {"kern=1", "liga=0", "clig=0", "dlig=0", "calt=0", "rlig=0", "init=0",
                           "medi=0", "fina=0", "isol=0", "med2=0", "fin2=0", "fin3=0"};
    constexpr unsigned kFeatures = sizeof names / sizeof *names;
    hb_feature_t features[kFeatures];
    for (unsigned i = 0; i < kFeatures; ++i) hb_feature_from_string(names[i], -1, &features[i]);
    const std::string text = paragraph();
    hb_buffer_t* buf = hb_buffer_create();
    for (auto _ : state) {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
        hb_shape(font, buf, features, kFeatures);
        benchmark::DoNotOptimize(hb_buffer_get_length(buf));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_ShapeParagraph)->Name("text_layout/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeParagraph)->Name("text_layout_rasterizer/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
