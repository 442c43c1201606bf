// The cell-layout writer on 200 000 table instances of 1 to 4 row groups of 1
// to 6 cells (a few of them long enough to spread over records of their own):
// every layout written into 04 09 records of a store, read back, and the
// directory built. The baseline is a plain copy of the same group data; a
// second one only walks its runs. Counter: records made. Goal: at most 1.5 times
// the walk; the copy is there for scale.
// goal table_writer_walk: ≤ 1.5×
#include "css/cells/writer_tables.h"

#include "../format/tests/support/texts.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using css::cells::TableInstance;

struct Tables {
    std::vector<TableInstance> instances;
    std::vector<std::uint8_t> data;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables out;
        testsupport::Rng r(44);
        std::uint32_t p = 10;
        auto put = [&](const void* v, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(v);
            out.data.insert(out.data.end(), b, b + n);
        };
        for (std::uint32_t i = 0; i < 200000; ++i) {
            TableInstance t;
            t.base = p;
            t.run_offset = static_cast<std::uint32_t>(out.data.size());
            t.groups = i % 5000 == 0 ? 6000 : 1 + r.below(4);
            p += 1;
            for (std::uint32_t g = 0; g < t.groups; ++g) {
                const auto cells = static_cast<std::uint16_t>(1 + r.below(6));
                put(&cells, 2);
                const std::uint32_t first = p;
                for (std::uint16_t k = 0; k < cells; ++k) {
                    put(&p, 4);
                    t.max_cell_offset = std::max(t.max_cell_offset, p - first);
                    p += 1 + r.below(40);
                }
                t.max_group_start = first;
                t.cells += cells;
            }
            t.end = p++;
            out.instances.push_back(t);
        }
        return out;
    }();
    return t;
}

void BM_WriterTables(benchmark::State& state) {
    const Tables& src = tables();
    std::vector<TableInstance> instances = src.instances;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store::Store store;
        state.ResumeTiming();
        auto out = css::cells::writer_tables(instances, src.data, 0, store);
        if (!out) state.SkipWithError("the writer failed");
        records = out ? out->records.size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.data.size()));
    state.counters["records"] = static_cast<double>(records);
}

void BM_WriterTablesBaselineCopy(benchmark::State& state) {
    const Tables& src = tables();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy = src.data;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.data.size()));
}

// Only visiting every cell start of the same runs, for scale: the runs are
// counted, so each one's length must be read before the next is found.
void BM_WriterTablesBaselineWalk(benchmark::State& state) {
    const Tables& src = tables();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const TableInstance& t : src.instances) {
            std::size_t at = t.run_offset;
            for (std::uint32_t g = 0; g < t.groups; ++g) {
                std::uint16_t cells;
                std::memcpy(&cells, src.data.data() + at, 2);
                at += 2;
                for (std::uint16_t k = 0; k < cells; ++k, at += 4) {
                    std::uint32_t p;
                    std::memcpy(&p, src.data.data() + at, 4);
                    sum += p;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.data.size()));
}

// The writer is timed once against each baseline.
BENCHMARK(BM_WriterTables)->Name("table_writer_copy/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterTablesBaselineCopy)->Name("table_writer_copy/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterTables)->Name("table_writer_walk/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterTablesBaselineWalk)->Name("table_writer_walk/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
