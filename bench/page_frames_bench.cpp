// Frames of the reading area (`view::page_area`: stale items thrown away, height tables, the
// reading position kept, layout and painting) on a page of 300 prose paragraphs, the view placed
// at a paragraph in the middle of the page, on a headless toolkit context; each times one frame.
// relayout_resize: the first frame at a new window width after a frame at 1000 pixels, against
// the page's first frame at that width (no item laid out, no height table).
// relayout_text_size: the first frame at another text size after one at the normal size, against
// the page's first frame at that size. Glyph images are made once, before either is timed.
// Goal for both: at most 1.5 times the first layout.
// paint_cleartype: a frame painting the laid-out viewport through the ClearType layer, against
// the same frame with the toolkit's own glyphs. Goal: at most 1.5 times its time.
#if __has_include("view/page_area.h")

#include "cleartype/setup.h"
#include "loading/loading.h"
#include "pageview/frame_style.h"
#include "pageview/search_view.h"
#include "prose_pages.h"
#include "read/charset.h"
#include "read/doc.h"
#include "sys/clock.h"
#include "ui/context.h"
#include "ui/ui.h"
#include "view/page_area.h"
#include "view/palette.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <utility>

namespace {

constexpr float WIDTH = 1000, HEIGHT = 700;
constexpr std::uint32_t WIDTHS = 41;  // the new widths, 700 to 980 pixels, more than the height tables kept

struct Reader {
    ui::Context ctx;
    layout::LayoutKey key;
    loading::OpenDocument open;
    pageview::SearchView search;
    std::uint32_t place = 0;  // text offset of the paragraph the view is placed at
    double t = 0;

    Reader() {
        key = cleartype::install_fonts(ctx.text(), config::FontFaces{});
        auto doc = qr::read::doc::classify_document(bench_support::prose_pages_document(2, 300));
        if (!doc) std::abort();
        open.document = *doc;
        open.page_count = 2;
        open.current_page = 1;
        pageview::ReadyView* v = open.current_view().ready();
        if (v == nullptr) std::abort();
        place = v->page.elements[v->page.elements.size() / 2].text_start;
        v->set_anchor(pageview::ScrollAnchor::text(place));
    }

    pageview::ReadyView& view() { return *open.current_ready(); }

    layout::PageStyle style(bool cleartype, config::TextSize size = {}) const {
        pageview::StyleInputs in;
        in.carrier = U'\u2003';
        in.carrier_em = 1;
        in.layout_key = key;
        in.layout_key.cleartype_on = cleartype;
        in.text_size = size;
        in.palette = view::LIGHT_PALETTE.colours;
        in.charset = open.charset();
        return pageview::frame_page_style(in);
    }

    // One frame of the reading area filling a window `width` pixels wide; its duration.
    std::chrono::nanoseconds frame(float width, const layout::PageStyle& style) {
        ui::RawInput raw;
        raw.time = t += 1.0 / 60;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, {width, HEIGHT});
        ctx.begin_frame(std::move(raw));
        const std::chrono::nanoseconds start = sys::monotonic_now();
        ctx.ensure_imgui_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, HEIGHT));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ui::Ui ui(ctx);
        view::page_area(ui, view::LIGHT_PALETTE, open, style, search);
        ImGui::End();
        const std::chrono::nanoseconds took = sys::monotonic_now() - start;
        ctx.end_frame();
        return took;
    }

    // The page as first shown: nothing laid out or measured, the view going to its place.
    void forget_layout() {
        pageview::ReadyView& v = view();
        pageview::clear_item_map(v.whole_items);
        pageview::clear_item_map(v.piece_items);
        v.height_tables.clear();
        v.style = {};
        v.set_anchor(pageview::ScrollAnchor::text(place));
    }
};

float new_width(std::uint32_t k) { return 700 + 7 * static_cast<float>(k % WIDTHS); }

// Text sizes other than the normal one: steps 0, 1, 3 and 4 at magnification 1 and 2.
config::TextSize new_size(std::uint32_t k) {
    static constexpr std::uint8_t steps[] = {0, 1, 3, 4};
    return {false, steps[k % 4], static_cast<std::uint8_t>(1 + (k / 4) % 2)};
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Each new geometry shown once before any frame is timed, so that glyph images exist.
void warm(Reader& r) {
    for (std::uint32_t k = 0; k < WIDTHS; ++k) r.frame(new_width(k), r.style(false));
    for (std::uint32_t k = 0; k < 8; ++k) r.frame(WIDTH, r.style(false, new_size(k)));
    r.frame(WIDTH, r.style(false));
}

// The timed frame at the k-th new geometry: right after a frame at the normal one (`change`), or
// as the page's first frame.
template <class Geometry>
void relayout(benchmark::State& state, bool change, Geometry new_geometry) {
    Reader r;
    warm(r);
    std::uint32_t k = 0;
    for (auto _ : state) {
        if (change) {
            r.frame(WIDTH, r.style(false));
        } else {
            r.forget_layout();
        }
        const auto [width, style] = new_geometry(r, k++);
        state.SetIterationTime(seconds(r.frame(width, style)));
    }
}

std::pair<float, layout::PageStyle> at_new_width(const Reader& r, std::uint32_t k) {
    return {new_width(k), r.style(false)};
}
std::pair<float, layout::PageStyle> at_new_size(const Reader& r, std::uint32_t k) {
    return {WIDTH, r.style(false, new_size(k))};
}

void BM_Resize(benchmark::State& state) { relayout(state, true, at_new_width); }
BENCHMARK(BM_Resize)->Name("relayout_resize/subject")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstLayoutAtWidth(benchmark::State& state) { relayout(state, false, at_new_width); }
BENCHMARK(BM_FirstLayoutAtWidth)->Name("relayout_resize/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TextSize(benchmark::State& state) { relayout(state, true, at_new_size); }
BENCHMARK(BM_TextSize)->Name("relayout_text_size/subject")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstLayoutAtSize(benchmark::State& state) { relayout(state, false, at_new_size); }
BENCHMARK(BM_FirstLayoutAtSize)->Name("relayout_text_size/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

// The viewport laid out by the first frames, then painted again each frame.
void paint(benchmark::State& state, bool cleartype) {
    Reader r;
    if (cleartype && !r.key.cleartype_on) return state.SkipWithError("ClearType is off");
    const layout::PageStyle style = r.style(cleartype);
    // Until the page is measured in the background, which frames also do at first.
    for (int i = 0; i < 100 && !(i >= 4 && r.view().heights_complete); ++i) r.frame(WIDTH, style);
    std::uint64_t items = 0;
    for (auto _ : state) {
        state.SetIterationTime(seconds(r.frame(WIDTH, style)));
        items = r.view().piece_items.size() + r.view().whole_items.size();
    }
    state.counters["items_kept"] = static_cast<double>(items);
}

void BM_PaintClearType(benchmark::State& state) { paint(state, true); }
BENCHMARK(BM_PaintClearType)->Name("paint_cleartype/subject")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PaintToolkitGlyphs(benchmark::State& state) { paint(state, false); }
BENCHMARK(BM_PaintToolkitGlyphs)->Name("paint_cleartype/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

#endif
