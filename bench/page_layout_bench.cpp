// Page layout's passes over text, each against raw work on the same text in the same run.
// split_items: cutting a 1 MB page into view items, against a memchr scan of its bytes. Goal: at
// least 0.3 times the scan's speed.
// layout_runs: the text job of a 16 KB slice in many styles, against the toolkit laying the same
// text out as one section. Goal: at most 0.2 times its time (5 times its speed).
// uniscribe_positions: moving the glyphs of a 4 KB Hebrew paragraph drawn by GDI to the script
// layer's positions, against HarfBuzz shaping the same text. Goal: at most 3 times its time.
// layout_paragraph: the lines of a 16 KB Latin slice in six styles, against one toolkit layout of
// the same job. Goals: at most 2.5 times its time with ClearType off, 5 times with it on. A 16 KB
// Hebrew slice the same way. Each shows its time as a share of the page view's 12 ms frame.
#include "cleartype/setup.h"
#include "harfbuzz_shaping.h"
#include "layout/fonts.h"
#include "layout/items.h"
#include "layout/paragraph_layout.h"
#include "layout/paragraph_runs.h"
#include "layout/right_to_left.h"
#include "prose.h"
#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;

using bench_support::prose;

// The runs view text kept here, as a page's runs view its buffer.
page::Run text_run(std::deque<std::string>& texts, std::string s, std::uint32_t& offset, const props::TextStyle& style) {
    page::TextRun t;
    t.start = offset;
    offset += static_cast<std::uint32_t>(s.size());
    t.end = offset;
    t.text = texts.emplace_back(std::move(s));
    t.style = page::TextStyleRef(style);
    return t;
}

// A 1 MB page: paragraphs of styled runs with line breaks and images, and a few chapters stored
// as one paragraph each.
struct Page {
    std::deque<props::TextStyle> styles{3};
    std::deque<std::string> texts;
    std::vector<page::Element> elements;
    std::size_t bytes = 0;

    Page() {
        styles[1].bold = true;
        styles[2].italic = true;
        std::uint32_t offset = 0;
        std::uint32_t seed = 7;
        while (bytes < (1u << 20)) {
            page::Element el;
            const bool chapter = elements.size() % 40 == 39;
            const int runs = chapter ? 400 : 8;
            for (int r = 0; r < runs; ++r) {
                std::string s = prose(chapter ? 300 : 120, ++seed);
                bytes += s.size();
                el.runs.push_back(text_run(texts, std::move(s), offset, styles[r % 3]));
                if (r % 5 == 4) el.runs.push_back(page::LineBreak{});
                if (r % 50 == 49) el.runs.push_back(page::ImageRun{});
            }
            elements.push_back(std::move(el));
        }
    }

    // The page's text bytes, one after the other, for the scan.
    std::string joined() const {
        std::string all;
        for (const auto& el : elements)
            for (const auto& r : el.runs)
                if (const auto* t = std::get_if<page::TextRun>(&r)) all += t->text;
        return all;
    }
};

void BM_SplitItems(benchmark::State& state) {
    static const Page p;
    for (auto _ : state) {
        auto items = layout::split_items(p.elements);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.bytes));
}
BENCHMARK(BM_SplitItems)->Name("split_items/subject")->Unit(benchmark::kMicrosecond);

void BM_ScanBytes(benchmark::State& state) {
    static const std::string all = Page().joined();
    for (auto _ : state) {
        // A byte the text never holds: memchr reads every byte.
        const void* hit = std::memchr(all.data(), '\x01', all.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_ScanBytes)->Name("split_items/baseline")->Unit(benchmark::kMicrosecond);

layout::PageStyle page_style() {
    layout::PageStyle v;
    v.carrier = U'\u2003';
    v.carrier_em = 1;
    v.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
    v.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
    v.layout_key.found.fill(true);
    v.charset_kind = {layout::EncodingClass::UTF8, 0};
    return v;
}

// Hebrew words of two to six letters.
std::string hebrew(std::size_t bytes) {
    std::string s;
    std::uint32_t x = 11;
    while (s.size() < bytes) {
        x = x * 1664525u + 1013904223u;
        const int letters = 2 + static_cast<int>((x >> 8) % 5);
        for (int i = 0; i < letters; ++i) {
            x = x * 1664525u + 1013904223u;
            const char32_t c = 0x05D0 + (x >> 8) % 27;
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        s += ' ';
    }
    return s;
}

// One 16 KB slice: a run every 100 bytes or so in one of six styles, a line break every 30 runs,
// and (unless left out, so that the reader breaks its lines itself) an image every 80.
struct Slice {
    std::deque<props::TextStyle> styles{6};
    std::deque<std::string> texts;
    page::Element el;
    std::string text;

    explicit Slice(bool images = true, bool hebrew_text = false) {
        styles[1].bold = true;
        styles[2].italic = true;
        styles[3].underline = true;
        styles[4].superscript = true;
        styles[5].font_size = 16;
        std::uint32_t offset = 0, seed = 3;
        while (text.size() < 16384) {
            std::string s = hebrew_text ? hebrew(100) : prose(100, ++seed);
            text += s;
            el.runs.push_back(text_run(texts, std::move(s), offset, styles[el.runs.size() % 6]));
            if (el.runs.size() % 30 == 0) el.runs.push_back(page::LineBreak{});
            if (images && el.runs.size() % 80 == 0) el.runs.push_back(page::ImageRun{});
        }
    }
};

void BM_LayoutRuns(benchmark::State& state) {
    static const Slice s;
    const layout::PageStyle v = page_style();
    const layout::ParagraphSlice whole{0, 0, s.el.runs.size(), 0, 0, 0};
    for (auto _ : state) {
        auto job = layout::layout_runs(s.el, {}, whole, true, false, v, 1000);
        benchmark::DoNotOptimize(job.job.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.text.size()));
}
BENCHMARK(BM_LayoutRuns)->Name("layout_runs/subject")->Unit(benchmark::kMicrosecond);

void BM_LayoutOneSection(benchmark::State& state) {
    static const Slice s;
    text::Fonts fonts(text::FontDefinitions::builtin());
    text::TextFormat f;
    f.font_id = {16, text::FontFamily::named("quorvin-sans")};
    f.color = gfx::Color32::BLACK;
    text::TextJob job;
    job.append(s.text, 0, f);
    job.wrap.max_width = 1000;
    fonts.layout(job);  // glyph images are rasterised once, as in a running reader
    for (auto _ : state) {
        auto g = fonts.layout(job);
        benchmark::DoNotOptimize(g.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.text.size()));
}
BENCHMARK(BM_LayoutOneSection)->Name("layout_runs/baseline")->Unit(benchmark::kMicrosecond);

constexpr float PX = 16;

struct ClearType {
    text::TextContext ctx = text::TextContext::headless();
    layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{});
    bool on = key.cleartype_on;
};

// The reader's fonts installed once for every benchmark that lays page text out.
ClearType& installed() {
    static ClearType ct;
    return ct;
}

void BM_UniscribePositions(benchmark::State& state) {
    ClearType& ct = installed();
    if (!ct.on) return state.SkipWithError("ClearType is off");
    text::TextFormat f;
    f.font_id = {PX, text::FontFamily::named("quorvin-default#ct#000000#ffffff#16")};
    f.color = gfx::Color32::BLACK;
    text::TextJob job;
    const std::string t = hebrew(4096);
    job.append(t, 0, f);
    job.wrap.max_width = 640;
    const auto galley = ct.ctx.fonts->layout(job);
    for (auto _ : state) {
        auto moved = layout::uniscribe_positions(galley, ct.ctx, {}, {});
        if (moved == galley) return state.SkipWithError("nothing moved");
        benchmark::DoNotOptimize(moved.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(t.size()));
}
BENCHMARK(BM_UniscribePositions)->Name("uniscribe_positions/subject")->Unit(benchmark::kMicrosecond);

void BM_ShapeHebrew(benchmark::State& state) { bench_support::shape_with_harfbuzz(state, hebrew(4096), PX); }
BENCHMARK(BM_ShapeHebrew)->Name("uniscribe_positions/baseline")->Unit(benchmark::kMicrosecond);

constexpr float PARAGRAPH_WIDTH = 640;

layout::ParagraphJob paragraph_job(const Slice& slice, const layout::PageStyle& v) {
    return layout::layout_runs(slice.el, {}, {0, 0, slice.el.runs.size(), 0, 0, 0}, true, false, v, PARAGRAPH_WIDTH);
}

layout::PageStyle paragraph_style(const ClearType& ct, bool cleartype) {
    layout::PageStyle v = page_style();
    if (cleartype) v.layout_key = ct.key;
    return v;
}

void frame_share(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    // Beside the time per slice: the page view's whole frame.
    state.counters["frame_budget_ms"] = 12;
}

void BM_LayoutParagraph(benchmark::State& state, bool cleartype, bool hebrew_text) {
    ClearType& ct = installed();
    if (cleartype && !ct.on) return state.SkipWithError("ClearType is off");
    const Slice slice(false, hebrew_text);
    const layout::ParagraphJob job = paragraph_job(slice, paragraph_style(ct, cleartype));
    layout::layout_paragraph(ct.ctx, job, PARAGRAPH_WIDTH);  // glyph images made once
    for (auto _ : state) {
        auto out = layout::layout_paragraph(ct.ctx, job, PARAGRAPH_WIDTH);
        benchmark::DoNotOptimize(out.text.get());
    }
    frame_share(state, slice.text.size());
}

void BM_LayoutJobOnce(benchmark::State& state, bool cleartype, bool hebrew_text) {
    ClearType& ct = installed();
    if (cleartype && !ct.on) return state.SkipWithError("ClearType is off");
    const Slice slice(false, hebrew_text);
    const layout::ParagraphJob job = paragraph_job(slice, paragraph_style(ct, cleartype));
    ct.ctx.fonts->layout(job.job);
    for (auto _ : state) {
        auto g = ct.ctx.fonts->layout(job.job);
        benchmark::DoNotOptimize(g.get());
    }
    frame_share(state, slice.text.size());
}

BENCHMARK_CAPTURE(BM_LayoutParagraph, off, false, false)
    ->Name("layout_paragraph_off/subject")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutJobOnce, off, false, false)
    ->Name("layout_paragraph_off/baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutParagraph, on, true, false)
    ->Name("layout_paragraph_on/subject")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutJobOnce, on, true, false)
    ->Name("layout_paragraph_on/baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutParagraph, hebrew_off, false, true)
    ->Name("layout_paragraph_hebrew_off/subject")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutJobOnce, hebrew_off, false, true)
    ->Name("layout_paragraph_hebrew_off/baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutParagraph, hebrew_on, true, true)
    ->Name("layout_paragraph_hebrew_on/subject")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutJobOnce, hebrew_on, true, true)
    ->Name("layout_paragraph_hebrew_on/baseline")
    ->Unit(benchmark::kMillisecond);

}  // namespace
