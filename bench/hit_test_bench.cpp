// Hit tests on each pointer move of a drag over one viewport (640 × 640 pixels) of painted prose
// paragraphs: `pageview::position_at_point` (extending the selection) and `pageview::word_at_point`
// (a double click), each against laying out one of the viewport's items, as a frame does for
// each item coming into view. Goal: each at most a quarter of that item layout, so a drag stays
// well under a frame. Each reports its time as a share of the page view's 12 ms frame.
#if __has_include("pageview/selection.h")

#include "cleartype/setup.h"
#include "layout/item_layout.h"
#include "layout/items.h"
#include "layout/variants.h"
#include "pageview/selection.h"
#include "prose_pages.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/page.h"
#include "text/fonts.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace page = qr::read::page;

constexpr float WIDTH = 640, VIEWPORT = 640, LEFT = 4;
constexpr int MOVES = 97;  // pointer positions of the drag, visited in turn

struct Viewport {
    text::TextContext ctx = text::TextContext::headless();
    layout::PageStyle style;
    page::Page page;
    std::vector<layout::ViewItem> items;
    std::vector<pageview::PaintedItem> painted;
    std::size_t middle = 0;  // the item painted across the viewport's middle
    std::vector<gfx::Pos2> path;

    Viewport() {
        const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{});
        auto doc = qr::read::doc::classify_document(bench_support::prose_pages_document(2, 300));
        if (!doc) std::abort();
        auto p = page::build_page(*doc, 1);
        if (!p) std::abort();
        page = std::move(p).value();
        style.carrier = U'\u2003';
        style.carrier_em = 1;
        style.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
        style.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
        style.layout_key = key;
        style.layout_key.cleartype_on = false;
        style.charset_kind =
            layout::encoding_class(qr::read::charset::text_charset((*doc)->text_flags, (*doc)->mib_enum));
        style.font_px = layout::font_px(12, style.text_size);
        items = layout::split_items(page.elements);
        float y = 0;
        for (std::size_t i = 0; i < items.size() && y < VIEWPORT; ++i) {
            auto laid = std::make_shared<const layout::LaidOutItem>(
                layout::layout_item(ctx, page.elements, items[i], style, WIDTH, 0, WIDTH));
            const float h = laid->height;
            if (y <= VIEWPORT / 2 && y + h > VIEWPORT / 2) middle = i;
            painted.push_back({{LEFT, y}, y, y + h, std::move(laid)});
            y += h;
        }
        // Down and across the viewport in a zigzag, as a hand drags.
        for (int k = 0; k < MOVES; ++k) {
            const float x = LEFT + static_cast<float>((k * 53) % 97) / 96.0f * WIDTH;
            path.push_back({x, static_cast<float>(k) / (MOVES - 1) * VIEWPORT});
        }
    }
};

Viewport& viewport() {
    static Viewport v;
    return v;
}

void frame_share(benchmark::State& state) { state.counters["frame_budget_ms"] = 12; }

// One hit test per iteration, at the drag's next pointer position.
template <class Test>
void drag(benchmark::State& state, Test test) {
    Viewport& v = viewport();
    std::size_t k = 0, found = 0;
    for (auto _ : state) {
        const gfx::Pos2 at = v.path[k];
        k = k + 1 == v.path.size() ? 0 : k + 1;
        const auto hit = test(v.painted, at.x, at.y);
        found += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    if (found == 0) state.SkipWithError("nothing found under the pointer");
    state.counters["painted"] = static_cast<double>(v.painted.size());
    frame_share(state);
}

void BM_PositionAtPoint(benchmark::State& state) { drag(state, pageview::position_at_point); }
BENCHMARK(BM_PositionAtPoint)->Name("drag_position/subject")->Unit(benchmark::kMicrosecond);

void BM_WordAtPoint(benchmark::State& state) { drag(state, pageview::word_at_point); }
BENCHMARK(BM_WordAtPoint)->Name("drag_word/subject")->Unit(benchmark::kMicrosecond);

// One item of the viewport laid out again, glyph images already made.
void BM_OneItemLayout(benchmark::State& state) {
    Viewport& v = viewport();
    for (auto _ : state) {
        auto out = layout::layout_item(v.ctx, v.page.elements, v.items[v.middle], v.style, WIDTH, 0, WIDTH);
        benchmark::DoNotOptimize(out.height);
    }
    frame_share(state);
}
BENCHMARK(BM_OneItemLayout)->Name("drag_position/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneItemLayout)->Name("drag_word/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
