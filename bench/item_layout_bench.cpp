// Item layout of a whole page, against the toolkit's layout of the same texts, and height
// estimates against item layout, on a 100 KB page of styled paragraphs holding a table of 20 rows
// and 10 columns.
// item_layout: every view item laid out at 640 pixels, ClearType off, against one toolkit layout
// of each paragraph's and each cell's text job at its width. Goal: at most 3 times its time.
// estimate_height: every item's estimate, against laying the items out. Goal: at least 50 times
// faster.
// marker_slice: the last slice of a paragraph made of one 1 MB run with a number marker, against
// the same slice without a marker. Goal: at most 1.1 times its time.
#include "cleartype/setup.h"
#include "layout/estimates.h"
#include "layout/fonts.h"
#include "layout/item_layout.h"
#include "layout/items.h"
#include "layout/paragraph_runs.h"
#include "prose.h"
#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;

constexpr float WIDTH = 640;

// About 100 KB of paragraphs in three styles, with a 20 × 10 table of short cells in the middle.
struct TablePage {
    std::deque<props::TextStyle> styles{3};
    std::deque<std::string> texts;  // what the runs view, as a page's text buffer would be
    std::vector<page::Element> elements;
    std::uint32_t offset = 0;
    std::uint32_t seed = 5;

    page::Element paragraph(std::size_t bytes) {
        page::Element el;
        el.text_start = offset;
        for (std::size_t done = 0; done < bytes;) {
            page::TextRun t;
            t.text = texts.emplace_back(bench_support::prose(80, ++seed));
            t.start = offset;
            offset += static_cast<std::uint32_t>(t.text.size());
            t.end = offset;
            t.style = page::TextStyleRef(styles[seed % 3]);
            done += t.text.size();
            el.runs.push_back(std::move(t));
        }
        el.text_end = offset;
        return el;
    }

    TablePage() {
        styles[1].bold = true;
        styles[2].italic = true;
        std::size_t bytes = 0;
        while (bytes < 50000) {
            elements.push_back(paragraph(600));
            bytes += 600;
        }
        page::Element t;
        t.kind = page::ElementKind::Container;
        t.container = std::make_unique<page::Container>();
        auto& c = *t.container;
        c.table.columns = 10;
        c.table.rows = 20;
        c.table.frame = 1;
        c.table.border_width = 1;
        for (std::uint32_t r = 0; r < 20; ++r) {
            for (std::uint16_t col = 0; col < 10; ++col) {
                qr::read::cells::Cell cell;
                cell.row = r;
                cell.column = col;
                cell.format.padding = {1, 2, 1, 2};
                c.table.cells.push_back(cell);
                c.cells.emplace_back();
                c.cells.back().push_back(paragraph(24));
            }
        }
        elements.push_back(std::move(t));
        while (bytes < 100000) {
            elements.push_back(paragraph(600));
            bytes += 600;
        }
    }
};

struct Installed {
    text::TextContext ctx = text::TextContext::headless();
    layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{});
};

Installed& installed() {
    static Installed i;
    return i;
}

layout::PageStyle page_style(const Installed& i) {
    layout::PageStyle v;
    v.carrier = U'\u2003';
    v.carrier_em = 1;
    v.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
    v.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
    v.layout_key = i.key;
    v.layout_key.cleartype_on = false;
    v.charset_kind = {layout::EncodingClass::UTF8, 0};
    v.font_px = layout::font_px(12, v.text_size);
    return v;
}

const TablePage& the_page() {
    static const TablePage p;
    return p;
}

void lay_out_all(const Installed& i, const TablePage& p, const layout::PageStyle& style) {
    for (const layout::ViewItem& item : layout::split_items(p.elements)) {
        auto out = layout::layout_item(i.ctx, p.elements, item, style, WIDTH, 0, WIDTH);
        benchmark::DoNotOptimize(out.height);
    }
}

void BM_ItemLayout(benchmark::State& state) {
    Installed& i = installed();
    const TablePage& p = the_page();
    const layout::PageStyle style = page_style(i);
    lay_out_all(i, p, style);  // glyph images made once, as in a running reader
    for (auto _ : state) lay_out_all(i, p, style);
}
BENCHMARK(BM_ItemLayout)->Name("item_layout/subject")->Unit(benchmark::kMillisecond);

// The text jobs of every paragraph, cells included, at the width the item layout gives them.
std::vector<text::TextJob> all_jobs(const TablePage& p, const layout::PageStyle& style) {
    std::vector<text::TextJob> jobs;
    const auto add = [&](const page::Element& el, float width) {
        const layout::ParagraphSlice whole{0, 0, el.runs.size(), 0, 0, 0};
        jobs.push_back(layout::layout_runs(el, el.blocks, whole, true, false, style, width).job);
    };
    for (const page::Element& el : p.elements) {
        if (!el.is_container()) {
            add(el, WIDTH);
            continue;
        }
        for (const auto& cell : el.container->cells)
            for (const page::Element& inner : cell) add(inner, WIDTH / 10);
    }
    return jobs;
}

void BM_ToolkitLayout(benchmark::State& state) {
    Installed& i = installed();
    const std::vector<text::TextJob> jobs = all_jobs(the_page(), page_style(i));
    for (const text::TextJob& job : jobs) i.ctx.fonts->layout(job);
    for (auto _ : state) {
        for (const text::TextJob& job : jobs) {
            auto g = i.ctx.fonts->layout(job);
            benchmark::DoNotOptimize(g.get());
        }
    }
}
BENCHMARK(BM_ToolkitLayout)->Name("item_layout/baseline")->Unit(benchmark::kMillisecond);

void BM_EstimateHeight(benchmark::State& state) {
    Installed& i = installed();
    const TablePage& p = the_page();
    const layout::PageStyle style = page_style(i);
    const std::vector<layout::ViewItem> items = layout::split_items(p.elements);
    for (auto _ : state) {
        for (const layout::ViewItem& item : items) {
            const float h = layout::estimate_height(p.elements, item, style.font_px, style.text_size, WIDTH, 0);
            benchmark::DoNotOptimize(h);
        }
    }
}
BENCHMARK(BM_EstimateHeight)->Name("estimate_height/subject")->Unit(benchmark::kMicrosecond);

// Laying the items out is the estimate's baseline too.
BENCHMARK(BM_ItemLayout)->Name("estimate_height/baseline")->Unit(benchmark::kMicrosecond);

// One paragraph of a single 1 MB run; the marker is the only difference between the two.
struct OneRunParagraph {
    std::string text = bench_support::prose(1 << 20, 11);
    props::TextStyle style;
    std::vector<page::Element> elements;
    layout::ViewItem last;

    explicit OneRunParagraph(bool marker) {
        page::Element el;
        page::TextRun t;
        t.text = text;
        t.end = static_cast<std::uint32_t>(text.size());
        t.style = page::TextStyleRef(style);
        el.runs.push_back(std::move(t));
        el.text_end = static_cast<std::uint32_t>(text.size());
        if (marker) el.marker.what = page::ListMarker::Number{7};
        elements.push_back(std::move(el));
        last = layout::split_items(elements).back();
    }
};

void BM_MarkerSlice(benchmark::State& state, bool marker) {
    Installed& i = installed();
    static const OneRunParagraph with(true), without(false);
    const OneRunParagraph& p = marker ? with : without;
    const layout::PageStyle style = page_style(i);
    (void)layout::layout_item(i.ctx, p.elements, p.last, style, WIDTH, 0, WIDTH);
    for (auto _ : state) {
        auto out = layout::layout_item(i.ctx, p.elements, p.last, style, WIDTH, 0, WIDTH);
        benchmark::DoNotOptimize(out.height);
    }
}
BENCHMARK_CAPTURE(BM_MarkerSlice, subject, true)->Name("marker_slice/subject")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MarkerSlice, baseline, false)->Name("marker_slice/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
