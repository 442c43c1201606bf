// Scrolling a page of 2 000 one-line paragraphs one viewport per frame through the page view's
// painting, on a headless toolkit context. Each place is shown twice: the subject times the frames
// that lay out the items coming into view, the baseline the frames that paint the same items
// again. Each reports the 95th percentile and the slowest of its frames after the first (goal:
// p95 at most 8 ms, none above 50 ms).
#if __has_include("view/page_painting.h")

#include "loading/loading.h"
#include "long_page.h"
#include "pageview/frame_style.h"
#include "pageview/heights.h"
#include "pageview/page_cache.h"
#include "read/doc.h"
#include "sys/clock.h"
#include "ui/context.h"
#include "ui/ui.h"
#include "view/page_painting.h"
#include "view/palette.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr float WIDTH = 992, VIEWPORT = 640;

struct LongPage {
    ui::Context ctx;
    std::shared_ptr<const qr::read::doc::Document> document;
    pageview::PageCache cache;
    images::TextureCache textures;
    pageview::ReadyView* view = nullptr;
    layout::PageStyle style;
    double t = 0;
    std::uint64_t laid_out = 0;  // items laid out by the frames so far

    LongPage() {
        document = *qr::read::doc::classify_document(testsupport::long_page_document());
        view = pageview::decode_page_cached(cache, document, 0).ready();
        pageview::StyleInputs in;
        in.carrier = U'\u2003';
        in.carrier_em = 1;
        in.palette = view::LIGHT_PALETTE.colours;
        in.charset = qr::read::charset::text_charset(document->text_flags, document->mib_enum);
        style = pageview::frame_page_style(in);
    }

    // One frame showing the page from `top`; its duration.
    std::chrono::nanoseconds frame(float top) {
        ui::RawInput raw;
        raw.time = t += 1.0 / 60;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1000, 700});
        ctx.begin_frame(std::move(raw));
        const std::chrono::nanoseconds start = sys::monotonic_now();
        ctx.ensure_imgui_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ui::Ui ui(ctx);
        pageview::ItemHeights& table = pageview::height_table(*view, style, WIDTH);
        pageview::LayoutPass pass = pageview::LayoutPass::start(*view, ctx.text(), style, WIDTH);
        view->link_rects.clear();
        view::PagePaintArgs args{style, 4, 0, *view, table, pass, {}, {}, std::nullopt, *document, textures,
                                 ui::Id::from("page"), 0, 0, std::nullopt, {}, 0};
        view::paint_page_view(ui, args, {0, -top}, top, top + VIEWPORT);
        ImGui::End();
        laid_out += pass.whole_misses + pass.piece_misses;
        const std::chrono::nanoseconds took = sys::monotonic_now() - start;
        ctx.end_frame();
        return took;
    }

    // The page from top to bottom, one viewport a frame, each place shown twice: the first frame
    // lays out what comes into view, the second paints the same items. The durations of the
    // first (`fresh`) or of the second frames.
    void scroll(std::vector<double>& ms, bool fresh) {
        for (float top = 0;; top += VIEWPORT) {
            const double first = std::chrono::duration<double, std::milli>(frame(top)).count();
            const double again = std::chrono::duration<double, std::milli>(frame(top)).count();
            ms.push_back(fresh ? first : again);
            if (top >= view->max_scroll) break;
        }
    }

    void forget_layout() {
        pageview::clear_item_map(view->whole_items);
        pageview::clear_item_map(view->piece_items);
        view->height_tables.clear();
    }
};

void report(benchmark::State& state, std::vector<double> ms, const LongPage& page) {
    state.counters["laid_out"] = static_cast<double>(page.laid_out);
    if (ms.size() < 2) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
    state.counters["frames"] = static_cast<double>(ms.size());
}

// Scrolls through the page once per iteration, timing the chosen frames only.
void scroll_bench(benchmark::State& state, bool fresh) {
    LongPage page;
    std::vector<double> ms;
    for (auto _ : state) {
        page.forget_layout();
        std::vector<double> run;
        page.scroll(run, fresh);
        double total = 0;
        for (const double f : run) total += f;
        state.SetIterationTime(total / 1000);
        // The first frame builds the height table of estimates.
        ms.insert(ms.end(), run.begin() + 1, run.end());
    }
    report(state, std::move(ms), page);
}

void BM_PageScroll(benchmark::State& state) { scroll_bench(state, true); }
BENCHMARK(BM_PageScroll)->Name("PageScroll/subject")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PageScrollPainted(benchmark::State& state) { scroll_bench(state, false); }
BENCHMARK(BM_PageScrollPainted)->Name("PageScroll/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

#endif
