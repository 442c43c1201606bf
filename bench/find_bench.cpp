// The search by ranges over generated 100 MB texts: a PalmDoc text, and vAzir records in
// windows-1252, UTF-16LE and Shift_JIS. Pairs (scripts/bench prints their ratio):
//   find_palmdoc          one task over the PalmDoc text, against memmem over the same text
//   find_vazir            one task over coded records, against decoding them alone
//   find_utf16le          the same over UTF-16LE records
//   find_shift_jis        one task per range over Shift_JIS records without a byte below 0x30,
//                         so each range walks back to the text's start for its context
//   find_tasks_<doc>      8 tasks on the pool (subject) against one (baseline): the speed-up;
//                         find_tasks_<doc>/2 and /4 give the steps between
// Alone:
//   find_memmem/<doc>     memmem over the decoded text, the bound of any search
//   find_queries/<doc>/<query>  one task through the hit sink, with the search's cap:
//                         rare (about every 40 KiB), frequent (to the cap), accented, whole word
//   find_first_hit/<doc>  from the start of 8 tasks to their first batch of hits
//   find_frames/<query>   the window's frames at 60 Hz while its search runs on 1, then on
//                         8 tasks: frame p95 and the longest gap between frame starts of each,
//                         the frame that starts the search apart
// Records are coded once for 2 MiB of text and repeated: the coder is the slow part.
#include "find/worker.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/inflate.h"
#include "read/search.h"
#include "read/text_cache.h"
#include "sys/worker_pool.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../format/tests/support/page_doc.h"

#if __has_include("app/app.h")
#include "app/app.h"
#include "headless_app.h"
#include "ui/context.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#define QR_FIND_FRAMES 1
#endif

namespace {

using qr::read::doc::Document;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTextBytes = 100u << 20;
constexpr std::size_t kChunkBytes = 2u << 20;  // coded once, then repeated
constexpr std::uint32_t kUnit = find::TEXT_RECORD_SPAN;

// Latin words with accents (windows-1252), "aiguille" first and then about every 40 KiB,
// a line break now and then.
Bytes latin_text(std::size_t size) {
    const char* words[] = {"le ", "Ch\xE2teau ", "\xC9t\xE9 ", "de ", "la ", "Biblioth\xE8que ", "r\xE9seau ",
                           "AU ", "bord ", "du ", "lac ", "pr\xE8s ", "d'une ", "for\xEAt ", "chat "};
    std::mt19937 rng(39);
    std::string s = "aiguille ";
    s.reserve(size + 16);
    while (s.size() < size) {
        s += (rng() % 6000 == 0) ? "aiguille " : words[rng() % (sizeof words / sizeof *words)];
        if (rng() % 16 == 0) s += ".\n";
    }
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

// A document and its whole decoded text (a PalmDoc text is its own).
struct Generated {
    std::shared_ptr<const Document> document;
    Bytes decoded;
    std::span<const std::uint8_t> text() const { return document->is_palmdoc() ? *document->palmdoc_text : decoded; }
};

Bytes repeated(const Bytes& chunk, std::size_t size) {
    Bytes out;
    out.reserve(size);
    while (out.size() < size) out.insert(out.end(), chunk.begin(), chunk.begin() + std::min(chunk.size(), size - out.size()));
    return out;
}

// vAzir records of `chunk` (a whole number of units) repeated to kTextBytes, one page per
// unit; the file's bytes.
Bytes vazir_file(const Bytes& chunk, std::uint16_t mib) {
    testsupport::PageDoc d;
    d.db.record0.mib_enum = mib;
    d.db.record0.text_length = static_cast<std::uint32_t>(kTextBytes);
    const auto records = testsupport::textenc::encode_text(chunk, {.max_match = 16});
    const auto units = static_cast<std::uint32_t>(kTextBytes / kUnit);
    const std::uint16_t first = d.db.next();
    for (std::uint32_t u = 0; u < units; ++u) d.db.add(records[u % records.size()].bytes);
    d.db.record0.section(0, first, static_cast<std::uint16_t>(units));
    std::vector<std::uint32_t> starts;
    for (std::uint32_t u = 0; u < units; ++u) starts.push_back(u * kUnit);
    d.db.record0.section(1, d.run({testsupport::rows(starts, std::vector<std::uint32_t>(units, 0))}), 1);
    std::vector<testsupport::DirEntry> dir;
    dir.push_back({6, testsupport::property_widths(6), d.db.add(testsupport::property_record(6, 0, d.block_styles, 3)), 1});
    dir.push_back({7, testsupport::property_widths(7), d.db.add(testsupport::property_record(7, 0, d.text_styles, 2)), 1});
    d.db.record0.property_directory = d.db.add(testsupport::property_directory(dir));
    return d.db.build();
}

Generated vazir(const Bytes& chunk, std::uint16_t mib) {
    auto d = qr::read::doc::classify_document(vazir_file(chunk, mib));
    if (!d) std::abort();
    return {*d, repeated(chunk, kTextBytes)};
}

const Generated& palmdoc_doc() {
    static const Generated g = [] {
        qr::read::doc::DocFields fields;
        fields.text_length = static_cast<std::uint32_t>(kTextBytes);
        return Generated{std::make_shared<const Document>(qr::read::doc::RecordOffsets{0, 0},
                                                          qr::read::doc::FileImage{}, fields, latin_text(kTextBytes)),
                         {}};
    }();
    return g;
}
const Bytes& latin_chunk() {
    static const Bytes b = latin_text(kChunkBytes);
    return b;
}
const Generated& vazir_doc() {
    static const Generated g = vazir(latin_chunk(), 2252);
    return g;
}
const Generated& utf16le_doc() {
    static const Generated g = [] {
        const Bytes latin = latin_text(kChunkBytes / 2);
        Bytes text;
        for (std::uint8_t b : latin) {
            const std::uint32_t c = b < 0x80 ? b : 0xC0 + (b & 0x3F);  // accented letters of Latin-1
            text.push_back(static_cast<std::uint8_t>(c));
            text.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return vazir(text, 1014);
    }();
    return g;
}
// Kanji only (two bytes each, both 0x88 and above): no byte below 0x30 anywhere.
const Generated& shift_jis_doc() {
    static const Generated g = [] {
        std::mt19937 rng(17);
        Bytes text;
        while (text.size() < kChunkBytes) {
            text.push_back(static_cast<std::uint8_t>(0x88 + rng() % 8));
            text.push_back(static_cast<std::uint8_t>(0x9F + rng() % 0x5D));
        }
        return vazir(text, 17);
    }();
    return g;
}

const Generated& doc_of(std::int64_t i) {
    switch (i) {
    case 0: return palmdoc_doc();
    case 1: return vazir_doc();
    case 2: return utf16le_doc();
    default: return shift_jis_doc();
    }
}
const char* const DOC_NAMES[] = {"palmdoc", "vazir", "utf16le", "shift_jis"};

const find::SearchQuery RARE{"aiguille", false, false};
const find::SearchQuery KANJI{"\xE4\xBA\x9C", false, false};  // U+4E9C, 0x88 0x9F in Shift_JIS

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

// memmem over the decoded text for the query's pattern as the search builds it (folded
// when the search folds: the text is taken as it stands).
void memmem_text(benchmark::State& state, const Generated& g, const find::SearchQuery& q) {
    qr::read::search::Searcher searcher(qr::read::charset::text_charset(g.document->text_flags, g.document->mib_enum),
                                        !q.match_case);
    if (searcher.set_pattern(q.text) != qr::read::search::Searcher::PatternStatus::Ok) {
        state.SkipWithError("no pattern");
        return;
    }
    const auto pattern = searcher.pattern();
    const std::span<const std::uint8_t> text = g.text();
    std::uint64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::uint8_t* p = text.data(); p < text.data() + text.size(); ++p) {
            p = static_cast<const std::uint8_t*>(
                ::memmem(p, text.data() + text.size() - p, pattern.data(), pattern.size()));
            if (p == nullptr) break;
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

void BM_PalmDocSearch(benchmark::State& s) { one_task(s, *palmdoc_doc().document, {"aiguille", true, false}); }
BENCHMARK(BM_PalmDocSearch)->Name("find_palmdoc/subject")->Unit(benchmark::kMillisecond);
void BM_PalmDocMemmem(benchmark::State& s) { memmem_text(s, palmdoc_doc(), {"aiguille", true, false}); }
BENCHMARK(BM_PalmDocMemmem)->Name("find_palmdoc/baseline")->Unit(benchmark::kMillisecond);

void BM_VazirSearch(benchmark::State& s) { one_task(s, *vazir_doc().document, RARE); }
BENCHMARK(BM_VazirSearch)->Name("find_vazir/subject")->Unit(benchmark::kMillisecond);
void BM_VazirDecode(benchmark::State& s) { decode_only(s, *vazir_doc().document); }
BENCHMARK(BM_VazirDecode)->Name("find_vazir/baseline")->Unit(benchmark::kMillisecond);

void BM_Utf16Search(benchmark::State& s) { one_task(s, *utf16le_doc().document, RARE); }
BENCHMARK(BM_Utf16Search)->Name("find_utf16le/subject")->Unit(benchmark::kMillisecond);
void BM_Utf16Decode(benchmark::State& s) { decode_only(s, *utf16le_doc().document); }
BENCHMARK(BM_Utf16Decode)->Name("find_utf16le/baseline")->Unit(benchmark::kMillisecond);

// One range at a time, the ranges of 8 tasks: each walks back to the start for its context.
void BM_ShiftJisSearch(benchmark::State& state) {
    const Document& d = *shift_jis_doc().document;
    std::atomic<bool> stop{false};
    const auto ranges = find::plan_ranges(find::text_units(d), 8);
    std::uint64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const find::SearchRange& r : ranges) {
            Count c;
            if (find::search_range(d, KANJI, r, stop, c)) state.SkipWithError("failed");
            hits += c.hits;
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["ranges"] = static_cast<double>(ranges.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.text_length);
}
BENCHMARK(BM_ShiftJisSearch)->Name("find_shift_jis/subject")->Unit(benchmark::kMillisecond);
void BM_ShiftJisDecode(benchmark::State& s) { decode_only(s, *shift_jis_doc().document); }
BENCHMARK(BM_ShiftJisDecode)->Name("find_shift_jis/baseline")->Unit(benchmark::kMillisecond);

void memmem_benchmarks() {
    for (int doc = 0; doc < 4; ++doc) {
        benchmark::RegisterBenchmark(fmt::format("find_memmem/{}", DOC_NAMES[doc]).c_str(),
                                     [doc](benchmark::State& s) { memmem_text(s, doc_of(doc), doc == 3 ? KANJI : RARE); })
            ->Unit(benchmark::kMillisecond);
    }
}

sys::WorkerPool& pool() {
    static sys::WorkerPool p("bench", find::MAX_SEARCH_THREADS);
    return p;
}

struct TaskRun {
    double first_hit = 0;  // seconds from the start to the first batch of hits
    std::uint64_t hits = 0;
    bool capped = false;
};

// One search of `d` on `tasks` tasks, as the window starts it; ends at its first hits
// when `first_hit`.
TaskRun run_tasks(const std::shared_ptr<const Document>& d, const find::SearchQuery& q, unsigned tasks,
                  bool first_hit) {
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    const auto ranges =
        std::make_shared<const std::vector<find::SearchRange>>(find::plan_ranges(find::text_units(*d), tasks));
    const auto shared = std::make_shared<find::SearchShared>();
    const auto start = std::chrono::steady_clock::now();
    const unsigned started = find::start_workers(pool(), {std::move(tx), q, d, ranges, shared, {}}, tasks);
    TaskRun run;
    for (unsigned exited = 0; exited < started;) {
        auto r = rx.recv();
        if (r.status != sys::RecvStatus::Value) break;
        if (r.value->kind == find::SearchMessage::Kind::Exited) ++exited;
        if (r.value->kind != find::SearchMessage::Kind::Hits) continue;
        if (run.first_hit == 0) {
            run.first_hit = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (first_hit) shared->stop = true;  // the rest still ends, counted above
        }
        run.hits += r.value->hits.size();
    }
    run.capped = shared->capped;
    return run;
}

// find_tasks_<doc>: 1 task is the baseline, 8 the subject.
void tasks_bench(benchmark::State& state, int doc, unsigned tasks) {
    const Generated& g = doc_of(doc);
    for (auto _ : state) run_tasks(g.document, RARE, tasks, false);
    state.counters["tasks"] = tasks;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g.document->text_length);
}
void task_benchmarks() {
    for (int doc = 0; doc < 3; ++doc) {
        for (const auto& [tasks, role] : {std::pair{1, "baseline"}, {2, "2"}, {4, "4"}, {8, "subject"}}) {
            benchmark::RegisterBenchmark(fmt::format("find_tasks_{}/{}", DOC_NAMES[doc], role).c_str(), tasks_bench, doc,
                                         static_cast<unsigned>(tasks))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

const find::SearchQuery QUERIES[] = {RARE, {"e", false, false}, {"\xC3\xA9t\xC3\xA9", false, false}, {"chat", false, true}};
const char* const QUERY_NAMES[] = {"rare", "frequent", "accented", "whole_word"};

void queries_bench(benchmark::State& state, int doc, int query) {
    const Generated& g = doc_of(doc);
    TaskRun run;
    for (auto _ : state) run = run_tasks(g.document, QUERIES[query], 1, false);
    state.counters["hits"] = static_cast<double>(run.hits);
    state.counters["capped"] = run.capped;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g.document->text_length);
}
void query_benchmarks() {
    for (int doc = 0; doc < 3; ++doc) {
        for (int q = 0; q < 4; ++q) {
            benchmark::RegisterBenchmark(fmt::format("find_queries/{}/{}", DOC_NAMES[doc], QUERY_NAMES[q]).c_str(),
                                         queries_bench, doc, q)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

void first_hit_bench(benchmark::State& state, int doc) {
    const Generated& g = doc_of(doc);
    for (auto _ : state) state.SetIterationTime(run_tasks(g.document, {"e", false, false}, 8, true).first_hit);
}
void first_hit_benchmarks() {
    for (int doc = 0; doc < 2; ++doc) {
        benchmark::RegisterBenchmark(fmt::format("find_first_hit/{}", DOC_NAMES[doc]).c_str(), first_hit_bench, doc)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

#ifdef QR_FIND_FRAMES

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// The vAzir text as a file the window opens; removed at exit.
struct DocumentFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::format("qr-find-frames-{}.pdb", ::getpid());
    DocumentFile() {
        const Bytes bytes = vazir_file(latin_chunk(), 2252);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~DocumentFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The App on a headless context, showing the document's first page.
struct Window : bench_support::HeadlessApp {
    DocumentFile file;

    Window() {
        app::AppStart start;
        start.document = file.path;
        open(std::move(start), [this] { frame(nullptr); }, 20000);
        app->search.pool = &pool();
        for (int i = 0; i < 10; ++i) frame(nullptr);
    }

    // One whole frame, `before` run first inside it.
    void frame(const std::function<void(ui::Context&)>& before) {
        begin_frame();
        if (before) before(ctx);
        shell::Frame f;
        app->update(ctx, f);
        ctx.end_frame();
    }
};

Window& window() {
    static Window w;
    return w;
}

struct FrameTimes {
    std::vector<double> lengths;  // ms, of the frames after the one that starts the search
    double longest_start = 0;     // ms, the frame that starts the search
    double longest_gap = 0;       // ms between two frame starts
    void add(const FrameTimes& o) {
        lengths.insert(lengths.end(), o.lengths.begin(), o.lengths.end());
        longest_start = std::max(longest_start, o.longest_start);
        longest_gap = std::max(longest_gap, o.longest_gap);
    }
    double p95() {
        if (lengths.empty()) return 0;
        std::sort(lengths.begin(), lengths.end());
        return lengths[std::min(lengths.size() - 1, lengths.size() * 95 / 100)];
    }
};

// Frames at 60 Hz from the search's start on `tasks` tasks until its tasks are done.
FrameTimes frames_during_search(const std::string& query, unsigned tasks) {
    Window& w = window();
    app::App& a = *w.app;
    a.search.stop(a.settings.now());
    a.search.processors = tasks;
    a.search.bar.query = query;
    FrameTimes times;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    Clock::time_point next = Clock::now();
    std::optional<Clock::time_point> previous;
    do {
        std::this_thread::sleep_until(next);
        const Clock::time_point start = Clock::now();
        w.frame([&](ui::Context& ctx) {
            if (!previous) a.start_search(ctx, false);
        });
        // The starting frame stands apart: with 8 tasks a search lasts two or three frames, and
        // it alone would make their p95.
        const double length = Millis(Clock::now() - start).count();
        if (previous) {
            times.lengths.push_back(length);
        } else {
            times.longest_start = length;
        }
        if (previous) times.longest_gap = std::max(times.longest_gap, Millis(start - *previous).count());
        previous = start;
        next = std::max(next + period, Clock::now());
    } while (a.search.state && !a.search.state->over());
    return times;
}

void frames_bench(benchmark::State& state, int q) {
    const std::string query = QUERIES[q].text;
    window();
    FrameTimes one, eight;
    for (auto _ : state) {
        one.add(frames_during_search(query, 1));
        eight.add(frames_during_search(query, 8));
    }
    if (one.lengths.empty() || eight.lengths.empty()) state.SkipWithError("no search ran in the window");
    state.counters["frames_1"] = static_cast<double>(one.lengths.size());
    state.counters["frames_8"] = static_cast<double>(eight.lengths.size());
    state.counters["start_ms_1"] = one.longest_start;
    state.counters["start_ms_8"] = eight.longest_start;
    const double p1 = one.p95(), p8 = eight.p95();
    state.counters["p95_ms_1"] = p1;
    state.counters["p95_ms_8"] = p8;
    state.counters["p95_8_over_1"] = p1 > 0 ? p8 / p1 : 0;
    state.counters["gap_max_ms_1"] = one.longest_gap;
    state.counters["gap_max_ms_8"] = eight.longest_gap;
}
void frame_benchmarks() {
    for (int q = 0; q < 2; ++q) {
        benchmark::RegisterBenchmark(fmt::format("find_frames/{}", QUERY_NAMES[q]).c_str(), frames_bench, q)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

#endif

[[maybe_unused]] const bool registered = [] {
    memmem_benchmarks();
    task_benchmarks();
    query_benchmarks();
    first_hit_benchmarks();
#ifdef QR_FIND_FRAMES
    frame_benchmarks();
#endif
    return true;
}();

}  // namespace
