// A text file of 16 MiB converted end to end by the entry (read, page text,
// flush, sections, assembly, packing), ASCII and UTF-8, against writing the
// text records of the same converted text alone, in the same run: the text
// compressor is the floor of what a converting user waits for. Counters: the
// peak resident memory of one conversion in a child process, and its growth
// over what the child started with. Goals: at most 1.5 times the text records,
// the peak within 4 times the file + 64 MiB (goal_MiB).
// goal plain_convert_ascii: ≤ 1.5×
// goal plain_convert_ascii: peak_rss_MiB ≤ 128
// goal plain_convert_utf8: ≤ 1.5×
// goal plain_convert_utf8: peak_rss_MiB ≤ 126
#include "crawl/entry.h"
#include "read/doc.h"
#include "read/text_cache.h"
#include "texts.h"
#include "zuvu/zuvu.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = std::size_t{16} << 20;

// Prose, and the same prose with every "e" accented (valid UTF-8 throughout).
Bytes source(bool utf8) {
    Bytes text = testsupport::prose(utf8 ? kSize * 10 / 11 : kSize, 61);
    if (!utf8) return text;
    Bytes out;
    out.reserve(kSize + 8);
    for (const std::uint8_t b : text) {
        if (out.size() + 2 > kSize) break;
        if (b == 'e') {
            out.push_back(0xC3);
            out.push_back(0xA9);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

struct Subject {
    std::string path;
    std::size_t size = 0;
    Bytes converted_text;  // the text the conversion wrote, read back from the image
    long peak_kib = 0;     // one conversion's peak resident memory, in a fresh child
    long base_kib = 0;     // what that child held before it

    Subject() = default;
    Subject(Subject&& other) noexcept
        : path(std::exchange(other.path, {})),
          size(other.size),
          converted_text(std::move(other.converted_text)),
          peak_kib(other.peak_kib),
          base_kib(other.base_kib) {}
    ~Subject() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One conversion in a child: its peak resident memory and what it started with, in KiB.
std::pair<long, long> child_peak(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {0, 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long base = resident_kib();
        const bool ok = crawl::convert_path(path).ok();
        const long sent = ok ? base : -1;
        (void)!::write(fds[1], &sent, sizeof sent);
        ::_exit(0);
    }
    ::close(fds[1]);
    long base = -1;
    (void)!::read(fds[0], &base, sizeof base);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {usage.ru_maxrss, base};
}

// Both files are written and measured before this process converts anything,
// and once: after a fork the parent's writes copy pages, which the timings
// must not see.
std::map<bool, Subject> make_subjects() {
    std::map<bool, Subject> made;
    for (const bool utf8 : {false, true}) {
        Subject s;
        {
            const Bytes bytes = source(utf8);
            s.size = bytes.size();
            s.path = (fs::temp_directory_path() / (std::string("qr-bench-") + std::to_string(::getpid()) +
                                                   (utf8 ? "-utf8.txt" : "-ascii.txt")))
                         .string();
            std::ofstream(s.path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::tie(s.peak_kib, s.base_kib) = child_peak(s.path);
        made.emplace(utf8, std::move(s));
    }
    for (auto& [utf8, s] : made) {
        const auto r = crawl::convert_path(s.path);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            std::abort();
        }
        const auto doc = qr::read::doc::classify_document(r->image);
        if (!doc || !qr::read::page::text_blocks(**doc, 0, (*doc)->text_length, s.converted_text).ok()) std::abort();
    }
    return made;
}

const Subject& subject(bool utf8) {
    static const std::map<bool, Subject> made = make_subjects();
    return made.at(utf8);
}

void convert_file(benchmark::State& state, bool utf8) {
    const Subject& s = subject(utf8);
    for (auto _ : state) {
        auto r = crawl::convert_path(s.path);
        if (!r) state.SkipWithError("refused");
        benchmark::DoNotOptimize(r);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(s.peak_kib) / 1024;
    state.counters["rss_growth_MiB"] = static_cast<double>(s.peak_kib - s.base_kib) / 1024;
    state.counters["goal_MiB"] = static_cast<double>(4 * s.size + (std::size_t{64} << 20)) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void text_records(benchmark::State& state, bool utf8) {
    const Subject& s = subject(utf8);
    const std::span<const std::uint8_t> text(s.converted_text);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t at = 0; at < text.size(); at += zuvu::kTextRecordSize)
            bytes += zuvu::text_record(text.subspan(at, std::min(zuvu::kTextRecordSize, text.size() - at)), false)
                         .bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void BM_ConvertTextAscii(benchmark::State& state) { convert_file(state, false); }
void BM_ConvertTextAsciiBaselineTextRecords(benchmark::State& state) { text_records(state, false); }
void BM_ConvertTextUtf8(benchmark::State& state) { convert_file(state, true); }
void BM_ConvertTextUtf8BaselineTextRecords(benchmark::State& state) { text_records(state, true); }

BENCHMARK(BM_ConvertTextAscii)->Name("plain_convert_ascii/subject")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertTextAsciiBaselineTextRecords)
    ->Name("plain_convert_ascii/baseline")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_ConvertTextUtf8)->Name("plain_convert_utf8/subject")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertTextUtf8BaselineTextRecords)
    ->Name("plain_convert_utf8/baseline")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
