// Turning to the next page in the reader window: from the command, given in a frame, to the end of the
// frame that paints the new page (decoded, cut into view items, laid out and painted), on a headless App
// run as the window runs it. A document of 51 pages of about 100 KB of prose; each repetition turns 50
// times, the view left to settle between turns as a reader would, and reports the 95th percentile and the
// slowest of its turns. Baseline: building the same pages alone (decoding and items). Goal: p95 at most
// 16 ms, a turn within one frame at 60 Hz.
// goal page_turn_painted: p95_ms ≤ 16
#if __has_include("app/app.h")

#include "app_loop.h"
#include "large_documents.h"
#include "prose_pages.h"
#include "read/doc.h"
#include "read/page.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int PAGES = 51, TURNS = 50, PARAGRAPHS = 250;  // 250 paragraphs of 200 to 600 bytes

struct Book {
    testsupport::Bytes bytes = bench_support::prose_pages_document(PAGES, PARAGRAPHS);
    bench_support::Fixture file{bytes};
};

const Book& book() {
    static const Book b;
    return b;
}

// Runs frames until the window has nothing more to do (measuring in the background, the anchor placed).
void settle(bench_support::AppLoop& w) {
    const ui::RepaintHandle repaint = w.ctx.repaint_handle();
    for (int i = 0; i < 300; ++i)
        if (!w.frame() && !repaint.due(ui::RepaintHandle::Clock::now())) return;
}

void BM_TurnPainted(benchmark::State& state) {
    bench_support::AppLoop w;
    app::AppStart start;
    start.document = book().file.path;
    w.open(std::move(start), [&] { w.frame(); });
    if (!w.painted(0)) w.until({}, [&] { return w.painted(0); }, 1000);
    settle(w);
    std::vector<double> ms;
    std::uint32_t page = 0;
    for (auto _ : state) {
        const std::uint32_t next = page + 1;
        const auto took = w.until([&] { w.app->navigate(w.ctx, app::Move::NextPage); },
                                  [&] { return w.painted(next); }, 1000);
        if (!took || next >= PAGES) {
            state.SkipWithError("the next page was not painted");
            break;
        }
        page = next;
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
        ms.push_back(std::chrono::duration<double, std::milli>(*took).count());
        settle(w);
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_TurnPainted)->Name("page_turn_painted/subject")->UseManualTime()->Iterations(TURNS)->Unit(benchmark::kMillisecond);

void BM_BuildPages(benchmark::State& state) {
    const auto doc = qr::read::doc::classify_document(book().bytes);
    if (!doc) return state.SkipWithError("the document did not classify");
    std::uint32_t page = 0;
    for (auto _ : state) {
        page = page % TURNS + 1;
        auto p = qr::read::page::build_page(*doc, page);
        if (!p) state.SkipWithError("the page did not decode");
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BuildPages)->Name("page_turn_painted/baseline")->Iterations(TURNS)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
