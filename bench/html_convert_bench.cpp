// An HTML page of 5 MB with a linked style sheet (headings, paragraphs,
// links, preformatted blocks) converted end to end by the entry, against
// parsing the same bytes into a tree alone, in the same run: the parse is the
// floor of what a converting user waits for. Counters: the stage split of
// one conversion (the stage timings), in milliseconds.
// goal html_convert: ≤ 4×
#include "conv/out/timing.h"
#include "crawl/entry.h"
#include "dom/parse.h"
#include "first_paint_pages.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The first-paint benchmarks' 5 MB page, read back for the parse, and converted once before timing.
struct Subject {
    std::string path = bench_support::html_5mb().page();
    std::string page;
    Subject() {
        std::ifstream in(path, std::ios::binary);
        page.assign(std::istreambuf_iterator<char>(in), {});
        const auto r = crawl::convert_path(path);
        if (page.empty() || !r) {
            std::fprintf(stderr, "%s\n", r ? "the page was not written" : r.error().c_str());
            std::abort();
        }
    }
};

const Subject& subject() {
    static const Subject s;
    return s;
}

void BM_ConvertHtmlPage(benchmark::State& state) {
    const Subject& s = subject();
    namespace out = conv::out;
    out::testing::force_timings(true);
    out::testing::reset_counters();
    for (auto _ : state) {
        auto r = crawl::convert_path(s.path);
        if (!r) state.SkipWithError("refused");
        benchmark::DoNotOptimize(r);
    }
    const auto ms = [&](unsigned stage) {
        return static_cast<double>(out::stage_nanoseconds(stage)) / 1e6 / static_cast<double>(state.iterations());
    };
    state.counters["read_ms"] = ms(out::stage::ReadPage);
    state.counters["page_ms"] = ms(out::stage::HtmlPage);
    state.counters["walk_ms"] = ms(out::stage::HtmlWalk);
    state.counters["driver_ms"] = ms(out::stage::Conversion);
    state.counters["assembly_ms"] = ms(out::stage::Assembly) + ms(out::stage::AssemblyTail);
    state.counters["names_ms"] = ms(out::stage::NameRecords);
    state.counters["packing_ms"] = ms(out::stage::Packing);
    out::testing::force_timings(std::nullopt);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.page.size()));
}

void BM_ConvertHtmlPageBaselineParse(benchmark::State& state) {
    const Subject& s = subject();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.page.data()), s.page.size());
    for (auto _ : state) {
        auto r = dom::parse_html_page(bytes);
        if (!r) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.page.size()));
}

BENCHMARK(BM_ConvertHtmlPage)->Name("html_convert/subject")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertHtmlPageBaselineParse)->Name("html_convert/baseline")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
