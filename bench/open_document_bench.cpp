// Opening a 100 MB document to its first page (read in steps, classified, first page decoded and
// cut into items, file identified, the first page's height estimates at the window's width),
// against reading the same file in 4 MiB steps into one reserved buffer. A PalmDoc text is
// decoded whole when it is classified: stored plain (open_palmdoc_100mb) or compressed
// (open_palmdoc_lz77_100mb). Goal: the opening takes at most 1.3 × the bare read + 40 ms. Each
// subject prints its phases: read_ms (up to the last step), rest_ms (classification, page starts,
// first page, key) and estimate_ms (the first page's height table).
// goal open_vazir_100mb: ≤ 1.3× + 40 ms
// goal open_palmdoc_100mb: ≤ 1.3× + 40 ms
// goal open_palmdoc_lz77_100mb: ≤ 1.3× + 40 ms
#include "large_documents.h"
#include "loading/loading.h"
#include "pageview/frame_style.h"
#include "pageview/heights.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench_support::Fixture;
using bench_support::palmdoc;
using bench_support::palmdoc_lz77;
using bench_support::vazir;
using Clock = std::chrono::steady_clock;

// The first page's height table at the width of a 1000-pixel window, as its first frame makes it.
void estimate_first_page(loading::OpenDocument& open) {
    pageview::StyleInputs in;
    in.carrier = U'\u2003';
    in.carrier_em = 1;
    in.charset = open.charset();
    const layout::PageStyle style = pageview::frame_page_style(in);
    pageview::ItemHeights& table = pageview::height_table(*open.current_ready(), style, 992);
    benchmark::DoNotOptimize(table.total());
}

void open_to_first_page(benchmark::State& state, const Fixture& f) {
    double read_ms = 0, rest_ms = 0, estimate_ms = 0;
    for (auto _ : state) {
        loading::LoadProgress progress;
        loading::LoadHooks hooks;
        Clock::time_point last_step{};
        hooks.after_step = [&](const loading::LoadProgress&) { last_step = Clock::now(); };
        const Clock::time_point start = Clock::now();
        loading::LoadResult r = loading::load_document(f.path, 0, progress, hooks);
        const Clock::time_point end = Clock::now();
        auto* open = std::get_if<std::unique_ptr<loading::OpenDocument>>(&r);
        if (open == nullptr || (*open)->page_count == 0 || (*open)->current_ready() == nullptr) {
            state.SkipWithError("the document did not open to a decoded first page");
            break;
        }
        estimate_first_page(**open);
        const Clock::time_point estimated = Clock::now();
        read_ms += std::chrono::duration<double, std::milli>(last_step - start).count();
        rest_ms += std::chrono::duration<double, std::milli>(end - last_step).count();
        estimate_ms += std::chrono::duration<double, std::milli>(estimated - end).count();
        benchmark::DoNotOptimize(open->get());
    }
    state.counters["read_ms"] = benchmark::Counter(read_ms, benchmark::Counter::kAvgIterations);
    state.counters["rest_ms"] = benchmark::Counter(rest_ms, benchmark::Counter::kAvgIterations);
    state.counters["estimate_ms"] = benchmark::Counter(estimate_ms, benchmark::Counter::kAvgIterations);
}

void BM_OpenVazir(benchmark::State& state) { open_to_first_page(state, vazir()); }
void BM_ReadVazir(benchmark::State& state) { bench_support::read_in_steps(state, vazir().path); }
void BM_OpenPalmDoc(benchmark::State& state) { open_to_first_page(state, palmdoc()); }
void BM_ReadPalmDoc(benchmark::State& state) { bench_support::read_in_steps(state, palmdoc().path); }
void BM_OpenPalmDocLz77(benchmark::State& state) { open_to_first_page(state, palmdoc_lz77()); }
void BM_ReadPalmDocLz77(benchmark::State& state) { bench_support::read_in_steps(state, palmdoc_lz77().path); }

BENCHMARK(BM_OpenVazir)->Name("open_vazir_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVazir)->Name("open_vazir_100mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPalmDoc)->Name("open_palmdoc_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPalmDoc)->Name("open_palmdoc_100mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPalmDocLz77)->Name("open_palmdoc_lz77_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPalmDocLz77)->Name("open_palmdoc_lz77_100mb/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
