// The section tables of a long document: run lists of a million keys in the
// shapes of sections 1 to 5, written with their store traces and checks (the
// subject) against the same records written alone (the baseline). Goal: the
// checked writing within three times the plain one.
#include "zuvu/zuvu.h"

#include "../format/tests/support/texts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using U32s = std::vector<std::uint32_t>;
using Records = std::vector<zuvu::Bytes>;

constexpr std::size_t kKeys = 1'000'000;

// Keys of text positions: mostly short gaps, some long ones.
U32s positions(std::uint64_t seed, std::uint32_t step) {
    // Keys rise strictly from 0, since every gap is at least 1: about one gap in twenty is drawn
    // with `r.below(2000)`, the rest with `r.below(step)`, so a small `step` gives dense keys
    // broken by rare long jumps.
    testsupport::Rng r(seed);
    U32s keys(kKeys);
    std::uint32_t k = 0;
    for (auto& x : keys) {
        x = k;
        k += 1 + (r.below(20) == 0 ? r.below(2000) : r.below(step));
    }
    return keys;
}

// Values for the keys at the same index, each drawn with `r.below(below)`; a fixed seed gives the
// same values on every run.
U32s small_values(std::uint64_t seed, std::uint32_t below) {
    testsupport::Rng r(seed);
    U32s v(kKeys);
    for (auto& x : v) x = r.below(below);
    return v;
}

// `write` makes a section's records; `trace` makes the store trace those records are checked
// against, from the same inputs.
struct Shape {
    std::function<Records()> write;
    std::function<store::StoreTrace()> trace;
};

// The inputs are built once, on the first call; `plain` and `checked` call this before their
// timing loop, so building them is never timed.
const Shape& shape(int section) {
    static const U32s starts = positions(1, 400), classes = small_values(2, 2);
    static const U32s runs = positions(3, 30), kinds = small_values(4, 300);
    static const U32s marks = positions(5, 60), targets = positions(6, 3);
    static const std::vector<zuvu::Triple> links = [] {
        const U32s keys = positions(7, 80), lengths = small_values(8, 60), to = small_values(9, 70000);
        std::vector<zuvu::Triple> rows(kKeys);
        for (std::size_t i = 0; i < kKeys; ++i) rows[i] = {keys[i], lengths[i], to[i]};
        return rows;
    }();
    // The text ends 500 past the last start key, so every column section ends inside the text.
    static const std::uint32_t text_length = starts.back() + 500;
    static const Shape shapes[] = {
        {[] { return zuvu::column_tables(4, starts, classes, text_length); },
         [] { return zuvu::column_record(4, starts, classes, text_length); }},
        {[] { return zuvu::run_tables(0, runs, kinds); }, [] { return zuvu::delta_runs(0, runs, kinds); }},
        {[] { return zuvu::run_tables(1, runs, kinds); }, [] { return zuvu::delta_runs(1, runs, kinds); }},
        {[] { return zuvu::range_tables(marks, targets); }, [] { return zuvu::range_trace(marks, targets); }},
        {[] { return zuvu::pair_tables(1, links, zuvu::kRunKeys); },
         [] {
             store::StoreTrace t;
             zuvu::pair_runs_trace(t, 0, 1, links, zuvu::kRunKeys);
             return t;
         }},
    };
    // `section` runs from 1 to 5, as the registration loop passes it.
    return shapes[section - 1];
}

void plain(benchmark::State& state, int section) {
    const Shape& s = shape(section);
    for (auto _ : state) {
        Records records = s.write();
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

// The subject does the baseline's writing, then builds a store and trace and checks the records,
// so the ratio shows the checking's cost.
void checked(benchmark::State& state, int section) {
    const Shape& s = shape(section);
    for (auto _ : state) {
        Records records = s.write();
        store::Store store;
        if (!store.create(212)) std::abort();  // record 0's place
        const store::StoreTrace trace = s.trace();
        // A failed check marks the run as an error, but the loop keeps timing.
        if (!zuvu::check_store_trace(store, "section", trace, records, 1)) state.SkipWithError("check failed");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}

// Runs while the program's statics are set up, so all ten benchmarks exist before the benchmark
// main lists them.
const bool registered = [] {
    for (int section = 1; section <= 5; ++section) {
        const std::string group = "table_runs_section" + std::to_string(section);
        benchmark::RegisterBenchmark((group + "/subject").c_str(), checked, section)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/baseline").c_str(), plain, section)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
