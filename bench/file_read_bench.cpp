// Reading a document whole from disk, against copying the same bytes in memory.
// The ratio tells how much the read path costs over the bare memory traffic.
// Benchmarks come in pairs named <group>/subject and <group>/baseline; scripts/bench prints their ratio.
#include "sys/sys.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Fixture {
    std::string path;
    std::vector<std::uint8_t> bytes;
    explicit Fixture(std::size_t size) {
        char tmpl[] = "/tmp/qr-bench-XXXXXX";
        int fd = ::mkstemp(tmpl);
        path = tmpl;
        bytes.resize(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd, bytes.data() + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~Fixture() { ::unlink(path.c_str()); }
};

Fixture& fixture(std::size_t size) {
    static Fixture f(size);  // one size for the whole run, shared by both sides
    return f;
}

constexpr std::size_t kSize = 16 << 20;

void BM_ReadFileWhole(benchmark::State& state) {
    Fixture& f = fixture(kSize);
    for (auto _ : state) {
        auto r = sys::read_file(f.path, kSize);
        benchmark::DoNotOptimize(r.bytes.data());
        if (!r.ok()) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_ReadFileWhole)->Name("file_read/subject")->Unit(benchmark::kMillisecond);

// Baseline: a fresh buffer filled by memcpy, as the read must allocate one too.
void BM_MemcpyBaseline(benchmark::State& state) {
    Fixture& f = fixture(kSize);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(f.bytes.size());
        std::memcpy(copy.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_MemcpyBaseline)->Name("file_read/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
