// The registry store near its 8 MiB bound, parsed and written again, against
// reading its file: every registry call reads the whole store, the start-up
// association check among them. Two stores: association keys with their
// commands, as many as fit; and lines naming keys 512 levels deep, the most
// lookups a text of that size asks for.
// Benchmarks come in pairs named <group>/subject and <group>/baseline; scripts/bench prints their ratio.
#include "registry/registry.h"
#include "registry/store.h"
#include "sys/atomic_file.h"
#include "sys/sys.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace store = reg::store;

// Both stores are sized against this mark, 64 KiB below the store's text limit.
constexpr std::size_t NEAR_BOUND = store::MAX_TEXT_BYTES - 64 * 1024;

// Adds numbered association ids, each with a default value on its class key and on its
// shell\open\command key, until the serialized store passes NEAR_BOUND. Aborts if a key cannot be
// created.
std::string associations() {
    store::Store s;
    for (std::size_t i = 0;; ++i) {
        const std::string id = "Quorvin.Reader." + std::to_string(i);
        store::Key* progid = s.create("Software\\Classes\\" + id);
        if (!progid) std::abort();
        s.set_value(*progid, "", reg::REG_SZ, reg::sz_data("Document Quorvin Reader numéro " + std::to_string(i)));
        store::Key* command = s.create("Software\\Classes\\" + id + "\\shell\\open\\command");
        if (!command) std::abort();
        s.set_value(*command, "", reg::REG_SZ,
                    reg::sz_data("\"/usr/local/bin/quorvin-reader\" --settings \"/home/u/.config/q/" + id +
                                 ".txt\" \"%1\""));
        // Serializing the whole store is costly, so the size is checked only on every 64th id,
        // starting at id 0. The returned text can therefore pass NEAR_BOUND by up to 63 ids' worth
        // of keys.
        if (i % 64 == 0) {
            std::string text = store::text(s);
            if (text.size() > NEAR_BOUND) return text;
        }
    }
}

// Builds a text of repeated identical lines, each naming one key store::MAX_DEPTH levels deep.
std::string deep_keys() {
    std::string line = "key \"Software";
    // "Software" counts as the first level, and each further level adds "Level" plus the level
    // modulo 10. For example, level 12 gives "Level2".
    for (std::size_t level = 1; level < store::MAX_DEPTH; ++level) line += "\\\\Level" + std::to_string(level % 10);
    line += "\"\n";
    std::string text = "quorvin-reader-registry 1\n";
    while (text.size() + line.size() <= NEAR_BOUND) text += line;
    return text;
}

// Holds one store's text, that text written to a file in a fresh temporary folder, and the parsed
// store the write benchmark serializes.
struct Fixture {
    fs::path folder, file;
    std::string text;
    store::Store parsed;
    explicit Fixture(std::string t) : text(std::move(t)) {
        char tmpl[] = "/tmp/qr-bench-registry-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        folder = tmpl;
        file = folder / "quorvin-reader-registry.txt";
        auto p = store::parse(text);
        // Aborts if the text is refused by the parser or cannot be written, so every benchmark
        // starts from a valid file.
        if (!p || sys::write_atomically(file, text) != 0) std::abort();
        parsed = std::move(*p);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture(bool deep) {
    // Both statics are initialized on the first call of either benchmark, and their folders are
    // removed at program exit.
    static Fixture wide(associations());
    static Fixture tall(deep_keys());
    return deep ? tall : wide;
}

void parse_loop(benchmark::State& state, bool deep) {
    const Fixture& f = fixture(deep);
    for (auto _ : state) {
        auto s = store::parse(f.text);
        if (!s) state.SkipWithError("refused");
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

// Uses only the association store, serializing it on each iteration.
void write_loop(benchmark::State& state) {
    const Fixture& f = fixture(false);
    for (auto _ : state) {
        const std::string t = store::text(f.parsed);
        // Comparing only the length with the parsed text catches output that grew or shrank, not
        // output that changed at the same length.
        if (t.size() != f.text.size()) state.SkipWithError("another text");
        benchmark::DoNotOptimize(t.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

// Baseline: the store's file read whole, as each call does before parsing it.
void read_loop(benchmark::State& state, bool deep) {
    const Fixture& f = fixture(deep);
    for (auto _ : state) {
        // Reads with the same byte limit the store enforces, as a registry call would.
        const sys::ReadResult r = sys::read_file(f.file.native(), store::MAX_TEXT_BYTES);
        if (!r.ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

void BM_RegistryParse(benchmark::State& state) { parse_loop(state, false); }
void BM_RegistryWrite(benchmark::State& state) { write_loop(state); }
void BM_RegistryParseDeep(benchmark::State& state) { parse_loop(state, true); }
void BM_RegistryRead(benchmark::State& state) { read_loop(state, false); }
void BM_RegistryReadDeep(benchmark::State& state) { read_loop(state, true); }

BENCHMARK(BM_RegistryParse)->Name("registry_parse/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryRead)->Name("registry_parse/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryWrite)->Name("registry_write/subject")->Unit(benchmark::kMillisecond);
// The write pair shares the association store's read as its baseline.
BENCHMARK(BM_RegistryRead)->Name("registry_write/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryParseDeep)->Name("registry_parse_deep/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryReadDeep)->Name("registry_parse_deep/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
