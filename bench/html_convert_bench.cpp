// An HTML page of 5 MB with a linked style sheet (headings, paragraphs,
// links, preformatted blocks) converted end to end by the entry, against
// parsing the same bytes into a tree alone, in the same run: the parse is the
// floor of what a converting user waits for. Counters: the stage split of
// one conversion (the stage timings), in milliseconds.
// goal html_convert: ≤ 4×
#include "conv/out/timing.h"
#include "crawl/entry.h"
#include "dom/parse.h"
#include "prose.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPageBytes = 5u << 20;

std::string generated_page() {
    std::string page = "<html><head><title>Generated</title><link rel=stylesheet href=\"site.css\"></head><body>\n";
    std::uint32_t seed = 1;
    for (int section = 0; page.size() < kPageBytes - 4096; ++section) {
        const std::string id = std::to_string(section);
        page += "<h2 id=s" + id + ">Section " + id + "</h2>\n";
        for (int p = 0; p < 4; ++p) {
            seed += 2;
            page += "<p class=" + std::string(p % 2 ? "note" : "body") + ">" + bench_support::prose(300, seed) +
                    " <a href=\"#s" + std::to_string(section / 2) + "\">back</a> <b>" +
                    bench_support::prose(40, seed + 1) + "</b> <a href=\"other" + std::to_string(section % 50) +
                    ".html#x\">elsewhere</a>.</p>\n";
        }
        page += "<pre>for (int i = 0; i &lt; n; ++i)\n\tsum += value[i];\n  return sum;</pre>\n";
    }
    return page + "</body></html>\n";
}

constexpr const char* kSheet =
    "h2 { font-size: 14pt; color: #204080 } p.note { font-style: italic; margin-left: 2em }\n"
    "pre { font-family: monospace } a { text-decoration: none } b { color: rgb(120, 0, 0) }\n";

struct Subject {
    fs::path dir;
    std::string page;
    std::string path;
    Subject() {
        dir = fs::temp_directory_path() / ("qr-html-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        page = generated_page();
        path = (dir / "page.html").string();
        std::ofstream(path, std::ios::binary) << page;
        std::ofstream(dir / "site.css", std::ios::binary) << kSheet;
        const auto r = crawl::convert_path(path);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::abort();
        }
    }
    ~Subject() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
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
