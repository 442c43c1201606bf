// The search's scan for hits over fed text, against memmem finding the same
// pattern in the same buffer; and the feeding of 4096-byte blocks with folding
// against appending them unchanged (goal: at most 3 times the append).
// Benchmarks come in pairs named <group>/subject and <group>/baseline;
// scripts/bench prints their ratio.
#include "read/search.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace search = qr::read::search;
using qr::read::TextCharset;

namespace {

constexpr std::size_t kSize = 16 << 20;
constexpr std::size_t kBlock = 4096;

// Words of Latin text with accented letters in both cases (UTF-8), and a pattern
// that occurs about every 64 KiB.
const std::vector<std::uint8_t>& text() {
    static const std::vector<std::uint8_t> bytes = [] {
        const char* words[] = {"le ", "Ch\xC3\xA2teau ", "\xC3\x89t\xC3\xA9 ", "de ", "la ", "Biblioth\xC3\xA8que ",
                               "r\xC3\xA9seau ", "AU ", "bord ", "du ", "lac ", "pr\xC3\xA8s ", "d'une ", "for\xC3\xAAt "};
        std::mt19937 rng(7);
        std::string s;
        s.reserve(kSize + 64);
        while (s.size() < kSize) {
            s += (rng() % 4096 == 0) ? "aiguille " : words[rng() % (sizeof words / sizeof *words)];
        }
        s.resize(kSize);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }();
    return bytes;
}

const std::string kPattern = "AIGUILLE";

struct Fed {
    search::Searcher searcher{{TextCharset::Utf8, 0}, true};
    search::SearchBuffers buffers;
    Fed() {
        searcher.set_pattern(kPattern);
        const auto& t = text();
        for (std::size_t at = 0; at < t.size(); at += kBlock) {
            searcher.append_block(buffers, std::span(t).subspan(at, std::min(kBlock, t.size() - at)));
        }
    }
};

Fed& fed() {
    static Fed f;
    return f;
}

void BM_SearchScan(benchmark::State& state) {
    Fed& f = fed();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (auto p = search::find_hit(f.searcher, f.buffers, 0); p; p = search::find_hit(f.searcher, f.buffers, *p + 1)) {
            ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_SearchScan)->Name("search_scan/subject")->Unit(benchmark::kMillisecond);

// Baseline: memmem over the same folded buffer with the same folded pattern.
void BM_MemmemScan(benchmark::State& state) {
    Fed& f = fed();
    const auto pattern = f.searcher.pattern();
    const std::uint8_t* data = f.buffers.bytes.data();
    const std::size_t size = f.buffers.bytes.size();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        std::size_t from = 0;
        while (const void* at = ::memmem(data + from, size - from, pattern.data(), pattern.size())) {
            ++hits;
            from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_MemmemScan)->Name("search_scan/baseline")->Unit(benchmark::kMillisecond);

// Feeding UTF-8 blocks with case folding, as a case-insensitive search does.
void BM_SearchFeed(benchmark::State& state) {
    const auto& t = text();
    search::Searcher searcher({TextCharset::Utf8, 0}, true);
    for (auto _ : state) {
        search::SearchBuffers buffers;
        for (std::size_t at = 0; at < t.size(); at += kBlock) {
            searcher.append_block(buffers, std::span(t).subspan(at, std::min(kBlock, t.size() - at)));
        }
        benchmark::DoNotOptimize(buffers.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_SearchFeed)->Name("search_feed/subject")->Unit(benchmark::kMillisecond);

// Baseline: the same blocks appended unchanged.
void BM_AppendBlocks(benchmark::State& state) {
    const auto& t = text();
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t at = 0; at < t.size(); at += kBlock) {
            bytes.insert(bytes.end(), t.begin() + at, t.begin() + std::min(at + kBlock, t.size()));
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_AppendBlocks)->Name("search_feed/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
