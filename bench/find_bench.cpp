// The search by ranges of text units. Pairs (scripts/bench prints their ratio):
//   find_palmdoc      one task over a PalmDoc text, against memmem over the same text
//   find_vazir        one task over coded text records, against decoding them alone
//   find_utf16le      one task over UTF-16LE records, against decoding them alone
//   find_shift_jis    one task over Shift_JIS records without a byte below 0x30, so each
//                     range walks back to the text's start for its context, against decoding
//   find_tasks/N      N tasks on the pool over the PalmDoc text (N = 1, 2, 4, 8)
//   find_first_hit    from the start of 8 tasks to their first batch of hits
// Queries: rare (about every 64 KiB), frequent (capped at a million hits), accented, whole word.
#include "find/worker.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/inflate.h"
#include "read/text_cache.h"
#include "sys/worker_pool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../format/tests/support/text_encoder.h"
#include "../format/tests/support/vazir.h"

namespace {

using qr::read::doc::Document;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPalmDocBytes = 100u << 20;
constexpr std::size_t kCodedBytes = 24u << 20;  // encoding the records is the fixture's slow part

// Latin words with accents (windows-1252), "aiguille" about every 64 KiB.
Bytes latin_text(std::size_t size) {
    const char* words[] = {"le ", "Ch\xE2teau ", "\xC9t\xE9 ", "de ", "la ", "Biblioth\xE8que ", "r\xE9seau ",
                           "AU ", "bord ", "du ", "lac ", "pr\xE8s ", "d'une ", "for\xEAt ", "chat "};
    std::mt19937 rng(39);
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) s += (rng() % 6000 == 0) ? "aiguille " : words[rng() % (sizeof words / sizeof *words)];
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

std::shared_ptr<const Document> palmdoc(Bytes text) {
    qr::read::doc::DocFields fields;
    fields.text_length = static_cast<std::uint32_t>(text.size());
    return std::make_shared<const Document>(qr::read::doc::RecordOffsets{0, 0}, qr::read::doc::FileImage{}, fields,
                                            std::move(text));
}

std::shared_ptr<const Document> vazir(const Bytes& text, std::uint16_t flags, std::uint16_t mib) {
    testsupport::VazirDb db;
    db.record0.text_flags = flags;
    db.record0.mib_enum = mib;
    db.record0.text_length = static_cast<std::uint32_t>(text.size());
    const auto records = testsupport::textenc::encode_text(text, {.max_match = 16});
    db.record0.section(0, db.next(), static_cast<std::uint16_t>(records.size()));
    for (const auto& r : records) db.add(r.bytes);
    auto d = qr::read::doc::classify_document(db.build());
    if (!d) std::abort();
    return *d;
}

const std::shared_ptr<const Document>& palmdoc_doc() {
    static const auto d = palmdoc(latin_text(kPalmDocBytes));
    return d;
}
const std::shared_ptr<const Document>& vazir_doc() {
    static const auto d = vazir(latin_text(kCodedBytes), 0, 2252);
    return d;
}
const std::shared_ptr<const Document>& utf16le_doc() {
    static const auto d = [] {
        const Bytes latin = latin_text(kCodedBytes / 2);
        Bytes text;
        for (std::uint8_t b : latin) {
            const std::uint32_t c = b < 0x80 ? b : 0xC0 + (b & 0x3F);  // accented letters of Latin-1
            text.push_back(static_cast<std::uint8_t>(c));
            text.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return vazir(text, 0, 1014);
    }();
    return d;
}
// Kanji only (two bytes each, both 0x88 and above): no byte below 0x30 anywhere.
const std::shared_ptr<const Document>& shift_jis_doc() {
    static const auto d = [] {
        std::mt19937 rng(17);
        Bytes text;
        while (text.size() < kCodedBytes / 4) {
            text.push_back(static_cast<std::uint8_t>(0x88 + rng() % 8));
            text.push_back(static_cast<std::uint8_t>(0x9F + rng() % 0x5D));
        }
        return vazir(text, 0, 17);
    }();
    return d;
}

struct Count final : find::SearchEvents {
    std::uint64_t hits = 0;
    void hit(std::uint32_t, std::uint32_t) override { ++hits; }
    void progress(std::uint32_t) override {}
};

void one_task(benchmark::State& state, const Document& d, const find::SearchQuery& q) {
    std::atomic<bool> stop{false};
    const std::uint32_t units = find::text_units(d);
    std::uint64_t hits = 0;
    for (auto _ : state) {
        Count c;
        if (find::search_range(d, q, {0, units}, stop, c)) state.SkipWithError("the search failed");
        hits = c.hits;
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.text_length);
}

void decode_only(benchmark::State& state, const Document& d) {
    const std::uint32_t units = find::text_units(d);
    Bytes out;
    for (auto _ : state) {
        for (std::uint32_t u = 0; u < units; ++u) {
            for (std::uint32_t j = 0; j < 8; ++j) {
                out.clear();
                if (!qr::read::inflate::decode_text_record(d, u, j, out)) state.SkipWithError("decoding failed");
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.text_length);
}

void BM_PalmDocSearch(benchmark::State& s) { one_task(s, *palmdoc_doc(), {"aiguille", true, false}); }
BENCHMARK(BM_PalmDocSearch)->Name("find_palmdoc/subject")->Unit(benchmark::kMillisecond);

void BM_PalmDocMemmem(benchmark::State& state) {
    const Bytes& text = *palmdoc_doc()->palmdoc_text;
    const std::string_view pattern = "aiguille";
    for (auto _ : state) {
        std::uint64_t hits = 0;
        for (const std::uint8_t* p = text.data(); p < text.data() + text.size(); ++p) {
            p = static_cast<const std::uint8_t*>(
                ::memmem(p, text.data() + text.size() - p, pattern.data(), pattern.size()));
            if (p == nullptr) break;
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_PalmDocMemmem)->Name("find_palmdoc/baseline")->Unit(benchmark::kMillisecond);

void BM_PalmDocQueries(benchmark::State& s) {
    const find::SearchQuery queries[] = {
        {"aiguille", false, false}, {"le", false, false}, {"\xC3\xA9t\xC3\xA9", false, false}, {"chat", false, true}};
    one_task(s, *palmdoc_doc(), queries[s.range(0)]);
}
BENCHMARK(BM_PalmDocQueries)->Name("find_palmdoc_queries")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_VazirSearch(benchmark::State& s) { one_task(s, *vazir_doc(), {"aiguille", false, false}); }
BENCHMARK(BM_VazirSearch)->Name("find_vazir/subject")->Unit(benchmark::kMillisecond);
void BM_VazirDecode(benchmark::State& s) { decode_only(s, *vazir_doc()); }
BENCHMARK(BM_VazirDecode)->Name("find_vazir/baseline")->Unit(benchmark::kMillisecond);

void BM_Utf16Search(benchmark::State& s) { one_task(s, *utf16le_doc(), {"aiguille", false, false}); }
BENCHMARK(BM_Utf16Search)->Name("find_utf16le/subject")->Unit(benchmark::kMillisecond);
void BM_Utf16Decode(benchmark::State& s) { decode_only(s, *utf16le_doc()); }
BENCHMARK(BM_Utf16Decode)->Name("find_utf16le/baseline")->Unit(benchmark::kMillisecond);

// One range per unit, as many tasks make: each walks back to the start for its context.
void BM_ShiftJisSearch(benchmark::State& state) {
    const Document& d = *shift_jis_doc();
    std::atomic<bool> stop{false};
    const auto ranges = find::plan_ranges(find::text_units(d), 8);
    for (auto _ : state) {
        for (const find::SearchRange& r : ranges) {
            Count c;
            if (find::search_range(d, {"\xE4\xBA\x9C", false, false}, r, stop, c)) state.SkipWithError("failed");
        }
    }
    state.counters["ranges"] = static_cast<double>(ranges.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.text_length);
}
BENCHMARK(BM_ShiftJisSearch)->Name("find_shift_jis/subject")->Unit(benchmark::kMillisecond);
void BM_ShiftJisDecode(benchmark::State& s) { decode_only(s, *shift_jis_doc()); }
BENCHMARK(BM_ShiftJisDecode)->Name("find_shift_jis/baseline")->Unit(benchmark::kMillisecond);

sys::WorkerPool& pool() {
    static sys::WorkerPool p("bench", 8);
    return p;
}

// Runs one search on `tasks` tasks; the time until the first hits when `first_hit`.
double run_tasks(const find::SearchQuery& q, unsigned tasks, bool first_hit) {
    const auto& d = palmdoc_doc();
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    const auto ranges = std::make_shared<const std::vector<find::SearchRange>>(
        find::plan_ranges(find::text_units(*d), tasks));
    const auto shared = std::make_shared<find::SearchShared>();
    const auto start = std::chrono::steady_clock::now();
    find::start_workers(pool(), {std::move(tx), q, d, ranges, shared, {}}, tasks);
    double first = 0;
    for (unsigned exited = 0; exited < tasks;) {
        auto r = rx.recv();
        if (r.status != sys::RecvStatus::Value) break;
        if (r.value->kind == find::SearchMessage::Kind::Exited) ++exited;
        if (first == 0 && r.value->kind == find::SearchMessage::Kind::Hits) {
            first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (first_hit) shared->stop = true;  // the rest still ends, counted below
        }
    }
    return first;
}

void BM_Tasks(benchmark::State& state) {
    for (auto _ : state) run_tasks({"aiguille", false, false}, static_cast<unsigned>(state.range(0)), false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * palmdoc_doc()->text_length);
}
BENCHMARK(BM_Tasks)->Name("find_tasks")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstHit(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(run_tasks({"le", false, false}, 8, true));
}
BENCHMARK(BM_FirstHit)->Name("find_first_hit")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
