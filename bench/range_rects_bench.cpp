// Highlight rectangles of search hits in one laid-out item, against the glyph matching they are
// built on.
// range_rects: `layout::range_row_rects` (appending to a kept list) over a 16 KB paragraph laid out at 640 pixels with 2000
// hits spread over it, against `layout::run_glyph_ranges` of the same text alone. Goal: at most
// 2 times its time.
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/paragraph_runs.h"
#include "layout/range_rects.h"
#include "prose.h"
#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;

constexpr std::size_t BYTES = 16 * 1024;
constexpr std::uint32_t HITS = 2000;

struct Item {
    text::TextContext ctx = text::TextContext::headless();
    std::string text = bench_support::prose(BYTES, 20);
    page::Element el;
    text::GalleyPtr galley;
    std::vector<layout::GlyphRange> positions;
    std::vector<layout::TextRange> hits;

    Item() {
        const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{});
        layout::PageStyle style;
        style.carrier = U'\u2003';
        style.carrier_em = 1;
        style.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
        style.layout_key = key;
        style.layout_key.cleartype_on = false;
        style.charset_kind = {layout::EncodingClass::UTF8, 0};
        style.font_px = layout::font_px(12, style.text_size);
        // Runs of about 80 bytes, as a document stores styled text.
        const auto size = static_cast<std::uint32_t>(text.size());
        for (std::uint32_t at = 0; at < size;) {
            std::uint32_t end = std::min(size, at + 80);
            while (end < size && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            page::TextRun t;
            t.text = std::string_view(text).substr(at, end - at);
            t.start = at;
            t.end = end;
            el.runs.push_back(t);
            at = end;
        }
        el.text_end = size;
        const layout::ParagraphSlice whole{0, 0, el.runs.size(), 0, 0, 0};
        layout::ParagraphJob job = layout::layout_runs(el, el.blocks, whole, true, false, style, 640);
        galley = ctx.fonts->layout(job.job);
        positions = std::move(job.glyph_ranges);
        const std::uint32_t step = size / HITS;
        for (std::uint32_t i = 0; i < HITS; ++i) hits.push_back({i * step, i * step + step / 2});
    }
};

const Item& item() {
    static const Item i;
    return i;
}

void BM_RangeRowRects(benchmark::State& state) {
    const Item& i = item();
    // The painter keeps its list from one item to the next.
    std::vector<layout::HighlightRect> out;
    for (auto _ : state) {
        out.clear();
        layout::append_range_row_rects(*i.galley, i.positions, i.hits, {0, 0}, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rects"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RangeRowRects)->Name("range_rects/subject")->Unit(benchmark::kMicrosecond);

// `run_glyph_ranges` as it stands, but into rows kept from one iteration to the next as the
// subject keeps its list: a fresh list per call was trimmed and faulted in again each time.
void BM_RunGlyphRanges(benchmark::State& state) {
    const Item& i = item();
    std::vector<layout::RowGlyphs> rows;
    std::size_t n = 0;
    const auto start_row = [&] {
        if (n == rows.size()) rows.emplace_back();
        rows[n].glyphs.clear();
    };
    for (auto _ : state) {
        n = 0;
        start_row();
        layout::match_row_glyphs(
            *i.galley, [&](const text::Row&, const text::Glyph&, layout::GlyphMatch m) { rows[n].glyphs.push_back(m); },
            [&](const text::Row&, std::uint64_t end) {
                rows[n].end = end;
                ++n;
                start_row();
            });
        benchmark::DoNotOptimize(rows.data());
    }
    // The same rows as the library's own.
    const auto fresh = layout::run_glyph_ranges(*i.galley);
    bool same = fresh.size() == n;
    for (std::size_t r = 0; same && r < n; ++r) same = fresh[r].glyphs == rows[r].glyphs && fresh[r].end == rows[r].end;
    if (!same) state.SkipWithError("rows differ from run_glyph_ranges");
}
BENCHMARK(BM_RunGlyphRanges)->Name("range_rects/baseline")->Unit(benchmark::kMicrosecond);


}  // namespace
