// The whole assembly of a converted document of 8 MB of text with 50 000
// links, 20 000 table instances and 1 000 image records, against writing its
// text records alone (the text compressor over the same text), in the same
// run: what a converting user waits for beyond the text. Counter: records.
// Goal: at most 1.5 times the text records.
// goal assembly: ≤ 1.5×
#include "../builder/tests/zuvu/assembly_check.h"

#include "deflate/deflate.h"

#include <benchmark/benchmark.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds the one writer input that both benchmarks read, so the subject and the baseline work on
// the same text.
struct Document {
    zuvu::WriterInput input;
};

const Document& document() {
    // Built once as a function-local static, so generating the 8 MB document happens outside every
    // timed loop; seed 45 feeds both the random source and the prose, so each run gets identical
    // input.
    static const Document d = [] {
        Document out;
        zuvu::WriterInput& in = out.input;
        testsupport::Rng r(45);
        in.text = testsupport::prose(8u << 20, 45);
        const auto length = static_cast<std::uint32_t>(in.text.size());
        // 400 pages at even steps of length/400, with the flag set on every third page (p = 0, 3,
        // 6, …).
        for (std::uint32_t p = 0; p < 400; ++p) in.pages.push_back({p * (length / 400), static_cast<std::uint8_t>(p % 3 == 0)});
        for (std::uint32_t at = 0; at < length; at += 20 + r.below(200)) {
            in.text_runs.positions.push_back(at);
            in.text_runs.kinds.push_back(r.below(300));
        }
        for (std::uint32_t at = 0; at < length; at += 100 + r.below(600)) {
            in.paragraph_runs.positions.push_back(at);
            in.paragraph_runs.kinds.push_back(r.below(40));
        }
        zuvu::Group g;
        // The bound at + 400 < length keeps each 200-byte group inside the text.
        for (std::uint32_t at = 0; at + 400 < length; at += 300 + r.below(600)) g.push_back({at, 200, r.below(40)});
        in.paragraph_groups.push_back(std::move(g));
        // For an 8 MiB text the step is 8388608 / 50000 = 167; link i starts at i × 167 with a
        // length from 1 to 166, so links stay in order and never overlap.
        const std::uint32_t step = length / 50000;
        for (std::uint32_t i = 0; i < 50000; ++i) in.resolved_links.push_back({i * step, 1 + r.below(step - 1), r.below(9000)});
        for (std::uint32_t at = 0; at + 100 < length; at += 4000 + r.below(4000)) in.section4.push_back({at, 1 + r.below(5)});

        // 1 000 bitmap records right after the text records.
        zuvu::ImageRecords images;
        // One past the text records, counting one record per started 0x8000 bytes: for 8 MiB that
        // is 256 text records, so the first image record is 257. The 0x8000 matches the baseline's
        // chunk size.
        images.first = static_cast<std::uint16_t>(1 + (length + 0x7FFF) / 0x8000);
        for (std::uint32_t i = 0; i < 1000; ++i) {
            Bytes payload(2000 + r.below(6000));
            for (auto& b : payload) b = static_cast<std::uint8_t>(r.below(256));
            images.records.push_back(deflate::frame_record(0x04, payload));
            const Bytes& rec = images.records.back();
            const auto n = static_cast<std::uint32_t>(rec.size());
            // Each record gets a create, a write of its bytes from offset 4 on, a seal with the
            // same kind 0x04, and a close.
            images.trace.push_back(store::TraceOp::create_open(n, 0));
            images.trace.push_back(store::TraceOp::write(4, Bytes(rec.begin() + 4, rec.end()), 0));
            images.trace.push_back(store::TraceOp::seal(n, 0x04, 0));
            images.trace.push_back(store::TraceOp::close(0));
        }
        in.images = std::move(images);

        // 20 000 table instances spread over the text.
        std::vector<tablecheck::TablePlan> tables;
        tablecheck::Recipe recipe;
        recipe.groups = 2;
        // The next table starts at whichever is later: one past the previous table's end, or gap
        // further on. Tables therefore never overlap and spread over the text at least
        // length/20000 apart.
        std::uint32_t base = 5;
        const std::uint32_t gap = length / 20000;
        for (std::uint32_t t = 0; t < 20000; ++t) {
            tables.push_back(tablecheck::make_table(r, base, recipe));
            base = std::max(tables.back().end + 1, base + gap);
        }
        auto state = assemblycheck::cell_state(tables);
        // Without a cell layout the input is unusable, so the benchmark stops here rather than
        // time a refusal.
        if (!state) std::abort();
        in.cell_layout = std::move(state.value());
        return out;
    }();
    return d;
}

void BM_Assemble(benchmark::State& state) {
    const Document& d = document();
    std::size_t records = 0;
    for (auto _ : state) {
        // Only the record count of the last iteration is kept for the counter; a refused assembly
        // is reported as a skip.
        auto r = zuvu::assemble(d.input, {}, 0, {}, {});
        if (!r) state.SkipWithError("refused");
        records = r ? r->records.size() : 0;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    // Throughput counts the text bytes alone, as the baseline does, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input.text.size()));
}
BENCHMARK(BM_Assemble)->Name("assembly/subject")->Unit(benchmark::kMillisecond);

void BM_AssembleBaselineTextRecords(benchmark::State& state) {
    const Document& d = document();
    const std::span<const std::uint8_t> text(d.input.text);
    for (auto _ : state) {
        std::size_t bytes = 0;
        // Same 0x8000 chunking as the subject's text records; the last chunk takes whatever
        // remains.
        for (std::size_t at = 0; at < text.size(); at += 0x8000)
            bytes += zuvu::text_record(text.subspan(at, std::min<std::size_t>(0x8000, text.size() - at)), false).bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input.text.size()));
}
BENCHMARK(BM_AssembleBaselineTextRecords)->Name("assembly/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
