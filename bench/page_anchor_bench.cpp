// Resolving a text anchor in the middle of a 5 000-item page, one frame's work (the anchor item
// laid out and the items covering the view below it measured, the height table of estimates
// already built), against laying out one viewport of the same items from the same place.
// Goal: at most 2 times its time.
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/item_layout.h"
#include "layout/items.h"
#include "pageview/anchor.h"
#include "pageview/heights.h"
#include "pageview/page_view.h"
#include "prose.h"
#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace {

namespace page = qr::read::page;

// Width used both for laying items out and for the height-table key, so the subject and the
// baseline lay out at the same width.
constexpr float WIDTH = 640;
constexpr float VIEWPORT = 900;
constexpr std::size_t ITEMS = 5000;

// 5 000 paragraphs of 100 to 400 bytes, each its own item.
page::Page long_page() {
    // Both containers are static deques: the run styles and texts are references into them, and
    // appending to a deque leaves earlier elements where they are, so the references stay valid
    // for the life of the shared view.
    static std::deque<qr::read::props::TextStyle> styles(1);
    static std::deque<std::string> texts;  // what the runs view
    page::Page p;
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        page::Element el;
        el.text_start = offset;
        page::TextRun t;
        // Lengths run from 100 to 399 bytes, e.g. i = 1 gives 100 + 37 = 137; seed i + 1 varies
        // the prose per item.
        t.text = texts.emplace_back(bench_support::prose(100 + (i * 37) % 300, i + 1));
        // Runs are laid end to end in one text space, so each item's text range is its single
        // run's range.
        t.start = offset;
        offset += static_cast<std::uint32_t>(t.text.size());
        t.end = offset;
        t.style = page::TextStyleRef(styles[0]);
        el.runs.push_back(std::move(t));
        el.text_end = offset;
        p.elements.push_back(std::move(el));
    }
    p.text_end = offset;
    return p;
}

struct Setup {
    text::TextContext ctx = text::TextContext::headless();
    layout::PageStyle style;
    pageview::ReadyView view{long_page()};

    Setup() {
        style.carrier = U'\u2003';
        style.carrier_em = 1;
        style.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
        style.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
        // The key comes from the installed fonts, then ClearType is turned off, so both benchmarks
        // lay out with the toolkit's glyphs.
        style.layout_key = cleartype::install_fonts(ctx, config::FontFaces{});
        style.layout_key.cleartype_on = false;
        style.charset_kind = {layout::EncodingClass::UTF8, 0};
        style.font_px = layout::font_px(12, style.text_size);
    }
    // Forty bytes into item 2 500, which always lies inside it since every item holds at least 100
    // bytes.
    std::uint32_t middle() const { return view.page.elements[ITEMS / 2].text_start + 40; }
};

// Built on first use and shared by both benchmarks, so both run on the same view, fonts and style.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_TextAnchor(benchmark::State& state) {
    Setup& s = setup();
    pageview::ReadyView& v = s.view;
    const pageview::Geometry g{pageview::HeightKey::of(WIDTH, s.style.font_px, s.style.text_size), VIEWPORT};
    for (auto _ : state) {
        // Untimed reset: items laid out earlier, height tables and geometry are dropped, then the
        // estimate table is rebuilt and the anchor set, so every timed pass starts from the same
        // state.
        state.PauseTiming();
        v.whole_items.clear();
        v.piece_items.clear();
        v.height_tables.clear();
        v.geometry.reset();
        pageview::ItemHeights& table = pageview::height_table(v, s.style, WIDTH);
        v.set_anchor(pageview::ScrollAnchor::text(s.middle()));
        state.ResumeTiming();
        // Only starting a layout pass and one anchor step are timed.
        pageview::LayoutPass pass = pageview::LayoutPass::start(v, s.ctx, s.style, WIDTH);
        const pageview::AnchorOutcome out = pageview::anchor_step(v, pass, table, g);
        benchmark::DoNotOptimize(out.target);
    }
}
BENCHMARK(BM_TextAnchor)->Name("text_anchor/subject")->Unit(benchmark::kMicrosecond);

void BM_ViewportLayout(benchmark::State& state) {
    Setup& s = setup();
    const page::Page& p = s.view.page;
    const std::vector<layout::ViewItem>& items = s.view.items;
    for (auto _ : state) {
        float covered = 0;
        // Lays items out from the middle one until their heights cover the 900-pixel viewport or
        // the page runs out.
        for (std::size_t i = ITEMS / 2; i < items.size() && covered < VIEWPORT; ++i) {
            const layout::LaidOutItem out = layout::layout_item(s.ctx, p.elements, items[i], s.style, WIDTH, 0, WIDTH);
            covered += out.height;
        }
        benchmark::DoNotOptimize(covered);
    }
}
BENCHMARK(BM_ViewportLayout)->Name("text_anchor/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
