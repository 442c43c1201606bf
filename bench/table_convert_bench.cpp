// An HTML page of 5 MB holding 2000 tables (a caption, row and column spans,
// one nested table in ten) converted end to end by the entry, against the same
// text without table markup, in the same run. Goal: at most twice its time.
// goal table_convert: ≤ 2×
#include "conv/out/steps.h"
#include "crawl/entry.h"
#include "texts.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTables = 2000;
constexpr std::size_t kPageBytes = 5'000'000;

// The page, with or without its table markup; the same words in both.
std::string page(bool tables) {
    const auto words = testsupport::prose(kPageBytes, 7);
    const std::string text(words.begin(), words.end());
    std::size_t at = 0;
    const std::size_t per_cell = kPageBytes / (kTables * 14);
    auto next = [&] {
        std::string w = text.substr(at, per_cell);
        at += per_cell;
        for (char& c : w)
            if (c == '<' || c == '&') c = ' ';
        return w;
    };
    std::string out = "<html><body>";
    for (std::size_t t = 0; t < kTables; ++t) {
        if (!tables) {
            for (int c = 0; c < 14; ++c) out += "<p>" + next() + "</p>";  // the chunks a table holds
            continue;
        }
        out += "<table border=1 cellpadding=2><caption>" + next() + "</caption>";
        out += "<tr><th rowspan=2>" + next() + "<th colspan=2>" + next() + "<th>" + next() + "</tr>";
        for (int r = 0; r < 3; ++r) {
            out += "<tr><td>" + next() + "<td>" + next() + "<td>";
            if (t % 10 == 0 && r == 0) out += "<table><tr><td>" + next() + "</table>";
            else out += next();
            out += "</tr>";
        }
        out += "<tr><td colspan=4>" + next() + "</tr></table>";
    }
    return out + "</body></html>";
}

void convert(benchmark::State& state, bool tables) {
    const fs::path path = fs::temp_directory_path() / ("qr-table-bench-" + std::to_string(::getpid()) +
                                                       (tables ? "-t.html" : "-p.html"));
    const std::string bytes = page(tables);
    std::ofstream(path, std::ios::binary) << bytes;
    for (auto _ : state) {
        conv::out::ConverterRun steps;
        auto r = crawl::convert_path(path.string(), steps,
                                     [](const char*) -> std::optional<std::string> { return std::nullopt; });
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r->image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::error_code ignored;
    fs::remove(path, ignored);
}

void BM_HtmlConvertTables(benchmark::State& state) { convert(state, true); }
void BM_HtmlConvertSameTextNoTables(benchmark::State& state) { convert(state, false); }

BENCHMARK(BM_HtmlConvertSameTextNoTables)->Name("table_convert/baseline")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlConvertTables)->Name("table_convert/subject")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
