// The timed loop of the HTML page benchmarks: parse the whole page, count its nodes.
#pragma once

#include "dom/parse.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>

inline void html_parse_loop(benchmark::State& state, const std::string& page) {
    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto r = dom::parse_html_page(in);
        if (!r) {
            state.SkipWithError(r.error().describe().c_str());
            break;
        }
        nodes = r->nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
