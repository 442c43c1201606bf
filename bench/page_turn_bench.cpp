// Turning a page: `pageview::decode_page_cached` going forward to a page not yet cached (the page
// decoded, cut into view items, the page two behind dropped), against building the same page
// alone. Pages of 300 prose paragraphs, about 120 KB of text. Goal: at most 1.25 times the build:
// keeping the view and its items costs little beside decoding.
#if __has_include("pageview/page_cache.h")

#include "pageview/page_cache.h"
#include "prose_pages.h"
#include "read/doc.h"
#include "read/page.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int PAGES = 8;

const std::shared_ptr<const qr::read::doc::Document>& document() {
    static const auto d = [] {
        auto doc = qr::read::doc::classify_document(bench_support::prose_pages_document(PAGES, 300));
        if (!doc) std::abort();
        for (std::uint32_t p = 0; p < PAGES; ++p)
            if (!qr::read::page::build_page(*doc, p)) std::abort();  // warms the text cache and the tables
        return *doc;
    }();
    return d;
}

void BM_TurnPage(benchmark::State& state) {
    const auto& d = document();
    pageview::PageCache cache;
    std::uint32_t page = 0;
    std::uint64_t items = 0;
    for (auto _ : state) {
        if (page + 1 == PAGES) {  // back to the start with an empty cache, as a new reading
            state.PauseTiming();
            cache.entries.clear();
            page = 0;
            (void)pageview::decode_page_cached(cache, d, page);
            state.ResumeTiming();
        }
        pageview::PageView& v = pageview::decode_page_cached(cache, d, ++page);
        if (v.ready() == nullptr) state.SkipWithError("the page did not decode");
        benchmark::DoNotOptimize(&v);
        items = v.ready() != nullptr ? v.ready()->items.size() : 0;
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_TurnPage)->Name("page_turn/subject")->Unit(benchmark::kMillisecond);

void BM_BuildPageAlone(benchmark::State& state) {
    const auto& d = document();
    std::uint32_t page = 0;
    for (auto _ : state) {
        page = page + 1 == PAGES ? 1 : page + 1;
        auto p = qr::read::page::build_page(d, page);
        if (!p) state.SkipWithError("the page did not decode");
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BuildPageAlone)->Name("page_turn/baseline")->Unit(benchmark::kMillisecond);

}  // namespace

#endif
