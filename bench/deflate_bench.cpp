// The writer's text compressor on 32 KiB text records, against libdeflate at
// level 9 (the baseline) and zlib at level 9 (raw, 4 KiB window, reset between
// blocks), both given each 4 KiB block as its own raw stream, the confinement
// of our blocks. The subject builds whole text records: match search, one
// model per record, coding, padding and the record head. Counters: bytes out
// per input byte, and the size of our records (head and model included) over
// the sum of the other's blocks.
#include "zuvu/zuvu.h"

#include "../format/tests/support/texts.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecord = 0x8000;
constexpr std::size_t kRecords = 32;  // 1 MiB of text per kind

// Long runs of one byte broken by sparse random bytes: every position shares
// its hash with the whole chain and each candidate compares far, so every
// search walks all 384 candidates (twice with the look-ahead).
Bytes adversarial(std::size_t size) {
    testsupport::Rng r(77);
    Bytes b(size, 'a');
    for (auto& x : b)
        if (r.below(150) == 0) x = static_cast<std::uint8_t>('b' + r.below(3));
    return b;
}

// Random bytes over a small alphabet: short matches everywhere and full
// chains, so nearly every byte starts two searches of 384 candidates.
Bytes small_alphabet(std::size_t size, std::uint32_t letters) {
    testsupport::Rng r(78);
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>('a' + r.below(letters));
    return b;
}

const Bytes& text_of(const std::string& kind) {
    static std::map<std::string, Bytes> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    const std::size_t n = kRecord * kRecords;
    Bytes b;
    if (kind == "prose") b = testsupport::prose(n, 11);
    else if (kind == "html") b = testsupport::html(n, 12);
    else if (kind == "cjk") b = testsupport::cjk_utf8(n, 13);
    else if (kind == "alphabet4") b = small_alphabet(n, 4);
    else if (kind == "alphabet2") b = small_alphabet(n, 2);
    else if (kind == "random") b = testsupport::random_bytes(n, 14);
    else b = adversarial(n);
    return cache.emplace(kind, std::move(b)).first->second;
}

std::size_t ours(const Bytes& text) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size(); at += kRecord) {
        const auto rec = zuvu::text_record(std::span(text).subspan(at, std::min(kRecord, text.size() - at)), false);
        out += rec.bytes.size();
        benchmark::DoNotOptimize(rec.bytes.data());
    }
    return out;
}

class Zlib {
public:
    Zlib() {
        if (deflateInit2(&s_, 9, Z_DEFLATED, -12, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        out_.resize(deflateBound(&s_, 4096));
    }
    ~Zlib() { deflateEnd(&s_); }
    std::size_t run(const Bytes& text) {
        std::size_t total = 0;
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            deflateReset(&s_);
            s_.next_in = const_cast<Bytef*>(text.data() + at);
            s_.avail_in = static_cast<uInt>(std::min<std::size_t>(4096, text.size() - at));
            s_.next_out = out_.data();
            s_.avail_out = static_cast<uInt>(out_.size());
            if (deflate(&s_, Z_FINISH) != Z_STREAM_END) std::abort();
            total += out_.size() - s_.avail_out;
            benchmark::DoNotOptimize(out_.data());
        }
        return total;
    }

private:
    z_stream s_{};
    Bytes out_;
};

class Libdeflate {
public:
    Libdeflate() : c_(libdeflate_alloc_compressor(9)) {
        if (c_ == nullptr) std::abort();
        out_.resize(libdeflate_deflate_compress_bound(c_, 4096));
    }
    ~Libdeflate() { libdeflate_free_compressor(c_); }
    Libdeflate(const Libdeflate&) = delete;
    Libdeflate& operator=(const Libdeflate&) = delete;
    std::size_t run(const Bytes& text) {
        std::size_t total = 0;
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, text.size() - at);
            const std::size_t got = libdeflate_deflate_compress(c_, text.data() + at, n, out_.data(), out_.size());
            if (got == 0) std::abort();
            total += got;
            benchmark::DoNotOptimize(out_.data());
        }
        return total;
    }

private:
    libdeflate_compressor* c_;
    Bytes out_;
};

// Output sizes of the two others, computed once per text.
template <class Coder>
std::size_t size_of(const Bytes& text) {
    static std::map<const Bytes*, std::size_t> sizes;
    auto it = sizes.find(&text);
    if (it == sizes.end()) it = sizes.emplace(&text, Coder().run(text)).first;
    return it->second;
}

void subject(benchmark::State& state, const std::string& kind) {
    const Bytes& text = text_of(kind);
    std::size_t size = 0;
    for (auto _ : state) size = ours(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["out_per_in"] = static_cast<double>(size) / static_cast<double>(text.size());
    state.counters["size_vs_libdeflate"] =
        static_cast<double>(size) / static_cast<double>(size_of<Libdeflate>(text));
    state.counters["size_vs_zlib"] = static_cast<double>(size) / static_cast<double>(size_of<Zlib>(text));
}

template <class Coder>
void other(benchmark::State& state, const std::string& kind) {
    const Bytes& text = text_of(kind);
    Coder coder;
    std::size_t size = 0;
    for (auto _ : state) size = coder.run(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["out_per_in"] = static_cast<double>(size) / static_cast<double>(text.size());
}

// The goal is libdeflate's speed, so it is the baseline; zlib runs beside it.
const bool registered = [] {
    for (const char* kind : {"prose", "html", "cjk", "alphabet4", "random", "adversarial", "alphabet2"}) {
        const std::string group = std::string("deflate_") + kind;
        benchmark::RegisterBenchmark((group + "/subject").c_str(), subject, std::string(kind))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/baseline").c_str(), other<Libdeflate>, std::string(kind))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/zlib").c_str(), other<Zlib>, std::string(kind))
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
