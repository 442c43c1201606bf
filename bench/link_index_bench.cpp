// Building the link-target index of a document with 500 000 named anchors in 1000
// coded name chunks and a few thousand links: one thread per processor (at most 16)
// against one thread on the same document. The label gives the thread and core
// counts; the wall-clock ratio is the speed-up. The cut-over group does the same on
// smaller documents (4 to 64 chunks of 250 anchors): where its ratio passes 1 is the
// work from which the reader starts threads (page::THREADED_INDEX_WORK).
#include "read/link_index.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "names.h"
#include "read/names.h"
#include "sys/sys.h"
#include "vazir.h"

namespace {

using namespace testsupport;
namespace craft = testsupport::namecraft;
namespace page = qr::read::page;

constexpr int kChunks = 1000;
constexpr int kAnchorsPerChunk = 500;
constexpr int kCutoverAnchorsPerChunk = 250;

std::string numbered(std::string prefix, long n) {
    prefix += std::to_string(n);
    return prefix;
}

std::shared_ptr<const qr::read::doc::Document> make_document(int chunks, int anchors_per_chunk) {
    std::mt19937 rng(42);
    VazirDb db;
    db.record0.text_length = 8u << 20;
    const std::uint16_t first_chunk = db.next();
    for (int c = 0; c < chunks; ++c) {
        // Ten pages a chunk, each with a tenth of the anchors, in hash ranges that tile 0..FFFF.
        std::vector<std::pair<std::string, std::uint16_t>> pages;
        std::vector<std::pair<std::string, std::uint32_t>> anchors;
        for (int p = 0; p < 10; ++p) {
            std::string page_name = numbered("chapter", c);
            page_name += numbered("/section-", p);
            page_name += ".html";
            pages.emplace_back(page_name, static_cast<std::uint16_t>(anchors_per_chunk / 10));
            for (int a = 0; a < anchors_per_chunk / 10; ++a) {
                anchors.emplace_back(numbered("footnote-", a * 1000 + p), rng() % db.record0.text_length);
            }
        }
        craft::NameRecordRecipe s;
        s.first_hash = static_cast<std::uint16_t>(c * 0x10000 / chunks);
        s.last_hash = static_cast<std::uint16_t>((c + 1) * 0x10000 / chunks - 1);
        // Coded as the converter writes them: each chunk decodes its model and pieces.
        const auto half = anchors.begin() + static_cast<std::ptrdiff_t>(anchors.size() / 2);
        s.columns = {craft::coded_column({craft::page_node(pages)}),
                     craft::coded_column({craft::anchor_node({anchors.begin(), half}),
                                          craft::anchor_node({half, anchors.end()})})};
        db.add(s.build());
    }
    db.record0.section(16, first_chunk, static_cast<std::uint16_t>(chunks));

    const std::uint16_t first_table = db.next();
    std::uint32_t key = 0;
    const int tables = 8;
    std::vector<Bytes> built;
    for (int t = 0; t < tables; ++t) {
        TableRecipe s;
        s.layout = 2;
        s.second.emplace();
        for (int i = 0; i < 500; ++i) {
            key += 1 + rng() % 2000;
            s.keys.push_back(key);
            s.values.push_back(0);
            s.second->push_back(rng() % db.record0.text_length);
        }
        built.push_back(s.build());
    }
    for (int t = 0; t + 1 < tables; ++t) set_u32(built[t], 16, qr::read::u32_at(built[t + 1], 12).value());
    for (auto& b : built) db.add(std::move(b));
    db.record0.section(5, first_table, tables);
    // Stands for the text records, so that the names stay within the file's length.
    db.add(Bytes(std::size_t(chunks) * anchors_per_chunk * 16, 0x20));

    auto opened = qr::read::doc::classify_document(db.build());
    if (!opened) std::abort();
    return *opened;
}

const qr::read::doc::Document& document() {
    static const auto d = make_document(kChunks, kAnchorsPerChunk);
    return *d;
}

unsigned threads() { return std::clamp(sys::processor_count(), 1u, page::MAX_INDEX_THREADS); }

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void run(benchmark::State& state, unsigned n) {
    const auto& d = document();
    page::IndexRun info;
    // Both sides warmed alike: one untimed build first, and the pages each build faults in are
    // counted, since a build that refaults its memory measures the allocator, not the index.
    benchmark::DoNotOptimize(page::gather_link_index(d, n, &info).anchors.data());
    const long faults_before = minor_faults();
    for (auto _ : state) {
        auto index = page::gather_link_index(d, n, &info);
        if (index.anchors.size() != kChunks * kAnchorsPerChunk) state.SkipWithError("anchors missing");
        benchmark::DoNotOptimize(index.anchors.data());
    }
    state.SetLabel(std::to_string(info.threads) + " threads, " + std::to_string(sys::processor_count()) + " cores");
    state.counters["threads"] = info.threads;
    state.counters["cores"] = sys::processor_count();
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults_before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_LinkIndexThreads(benchmark::State& state) { run(state, threads()); }
BENCHMARK(BM_LinkIndexThreads)->Name("link_index/subject")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LinkIndexOneThread(benchmark::State& state) { run(state, 1); }
BENCHMARK(BM_LinkIndexOneThread)->Name("link_index/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);

void cutover(benchmark::State& state, unsigned n) {
    static std::map<int, std::shared_ptr<const qr::read::doc::Document>> documents;
    const int chunks = static_cast<int>(state.range(0));
    auto& d = documents[chunks];
    if (!d) d = make_document(chunks, kCutoverAnchorsPerChunk);
    for (auto _ : state) benchmark::DoNotOptimize(page::gather_link_index(*d, n).anchors.data());
    state.SetLabel(std::to_string(page::index_work(*d) / 1024) + " KiB of work, index_threads " +
                   std::to_string(page::index_threads(*d, threads())));
}

void BM_CutoverThreads(benchmark::State& state) { cutover(state, threads()); }
BENCHMARK(BM_CutoverThreads)->Name("link_index_cutover/subject")->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CutoverOneThread(benchmark::State& state) { cutover(state, 1); }
BENCHMARK(BM_CutoverOneThread)->Name("link_index_cutover/baseline")->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
