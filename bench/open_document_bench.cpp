// Opening a 100 MB document to its first page (read in steps, classified, first page decoded and
// cut into items, file identified, the first page's height estimates at the window's width),
// against reading the same file in 4 MiB steps into one reserved buffer. A PalmDoc text is
// decoded whole when it is classified: stored plain (open_palmdoc_100mb) or compressed
// (open_palmdoc_lz77_100mb). Goal: the opening takes at most 1.3 × the bare read + 40 ms. Each
// subject prints its phases: read_ms (up to the last step), rest_ms (classification, page starts,
// first page, key) and estimate_ms (the first page's height table).
#include "loading/loading.h"
#include "lz77_encoder.h"
#include "page_doc.h"
#include "palmdb.h"
#include "pageview/frame_style.h"
#include "pageview/heights.h"
#include "sys/huge_pages.h"
#include "text_encoder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::size_t TEXT_BYTES = 100u << 20;
constexpr std::size_t PAGE_BYTES = 64u << 10;

std::string write_temporary(const Bytes& bytes) {
    char name[] = "/tmp/qr-open-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return name;
}

// Text blocks stored plain: the opening decodes only the first page, and compressing 100 MB
// here would only slow the set-up.
Bytes vazir_document() {
    namespace te = testsupport::textenc;
    testsupport::PageDoc d;
    d.db.name = "Generated 100 MB";
    d.text = te::generate(te::Kind::Prose, TEXT_BYTES, 7);
    std::vector<std::uint32_t> starts;
    for (std::size_t at = 0; at < d.text.size(); at += PAGE_BYTES) starts.push_back(static_cast<std::uint32_t>(at));
    d.sections[1] = testsupport::rows(starts, std::vector<std::uint32_t>(starts.size(), 0));
    d.encoding.store_chance = 1.0;
    return d.build();
}

// A PalmDoc text of 4096-byte records, stored plain or compressed. Compressed records repeat the
// first 16 in turn: the compressor is slow, and decoding costs the same on any record.
Bytes palmdoc_document(bool compressed) {
    namespace te = testsupport::textenc;
    const Bytes text = te::generate(te::Kind::Prose, TEXT_BYTES, 11);
    testsupport::PalmDb db;
    db.name = "Generated PalmDoc";
    db.type = "TEXt";
    db.creator = "REAd";
    const auto records = static_cast<std::uint16_t>((text.size() + 4095) / 4096);
    Bytes r0;
    testsupport::put_u16(r0, compressed ? 2 : 1);
    testsupport::put_u16(r0, 0);
    testsupport::put_u32(r0, static_cast<std::uint32_t>(text.size()));
    testsupport::put_u16(r0, records);
    testsupport::put_u16(r0, 4096);
    testsupport::put_u32(r0, 0);
    db.add(r0);
    std::vector<Bytes> packed;
    for (std::size_t at = 0, i = 0; at < text.size(); at += 4096, ++i) {
        const Bytes plain(text.begin() + at, text.begin() + std::min(text.size(), at + 4096));
        if (!compressed) {
            db.add(plain);
        } else if (plain.size() < 4096) {
            db.add(testsupport::lz77::compress(plain));
        } else {
            if (packed.size() < 16) packed.push_back(testsupport::lz77::compress(plain));
            db.add(packed[i % 16]);
        }
    }
    return db.build();
}

struct Fixture {
    std::string path;
    explicit Fixture(const Bytes& bytes) : path(write_temporary(bytes)) {}
    ~Fixture() { ::unlink(path.c_str()); }
};

const Fixture& vazir() {
    static const Fixture f(vazir_document());
    return f;
}
const Fixture& palmdoc() {
    static const Fixture f(palmdoc_document(false));
    return f;
}
const Fixture& palmdoc_lz77() {
    static const Fixture f(palmdoc_document(true));
    return f;
}

// The first page's height table at the width of a 1000-pixel window, as its first frame makes it.
void estimate_first_page(loading::OpenDocument& open) {
    pageview::StyleInputs in;
    in.carrier = U'\u2003';
    in.carrier_em = 1;
    in.charset = open.charset();
    const layout::PageStyle style = pageview::frame_page_style(in);
    pageview::ItemHeights& table = pageview::height_table(*open.current_ready(), style, 992);
    benchmark::DoNotOptimize(table.total());
}

void open_to_first_page(benchmark::State& state, const Fixture& f) {
    double read_ms = 0, rest_ms = 0, estimate_ms = 0;
    for (auto _ : state) {
        loading::LoadProgress progress;
        loading::LoadHooks hooks;
        Clock::time_point last_step{};
        hooks.after_step = [&](const loading::LoadProgress&) { last_step = Clock::now(); };
        const Clock::time_point start = Clock::now();
        loading::LoadResult r = loading::load_document(f.path, 0, progress, hooks);
        const Clock::time_point end = Clock::now();
        auto* open = std::get_if<std::unique_ptr<loading::OpenDocument>>(&r);
        if (open == nullptr || (*open)->page_count == 0 || (*open)->current_ready() == nullptr) {
            state.SkipWithError("the document did not open to a decoded first page");
            break;
        }
        estimate_first_page(**open);
        const Clock::time_point estimated = Clock::now();
        read_ms += std::chrono::duration<double, std::milli>(last_step - start).count();
        rest_ms += std::chrono::duration<double, std::milli>(end - last_step).count();
        estimate_ms += std::chrono::duration<double, std::milli>(estimated - end).count();
        benchmark::DoNotOptimize(open->get());
    }
    state.counters["read_ms"] = benchmark::Counter(read_ms, benchmark::Counter::kAvgIterations);
    state.counters["rest_ms"] = benchmark::Counter(rest_ms, benchmark::Counter::kAvgIterations);
    state.counters["estimate_ms"] = benchmark::Counter(estimate_ms, benchmark::Counter::kAvgIterations);
}

// What any opening must do at least: the bytes from disk into one buffer of the file's size.
void read_in_steps(benchmark::State& state, const Fixture& f) {
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("cannot open the file");
            break;
        }
        std::vector<std::uint8_t> buffer;
        buffer.reserve(static_cast<std::size_t>(st.st_size));
        // The same large pages the opening asks for: faulting is not the work compared.
        sys::advise_huge_pages(buffer.data(), buffer.capacity());
        const std::size_t step = std::size_t{4} << 20;
        for (std::size_t done = 0; done < static_cast<std::size_t>(st.st_size);) {
            const std::size_t want = std::min(step, static_cast<std::size_t>(st.st_size) - done);
            buffer.resize(done + want);
            const ssize_t n = ::read(fd, buffer.data() + done, want);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
            buffer.resize(done);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_OpenVazir(benchmark::State& state) { open_to_first_page(state, vazir()); }
void BM_ReadVazir(benchmark::State& state) { read_in_steps(state, vazir()); }
void BM_OpenPalmDoc(benchmark::State& state) { open_to_first_page(state, palmdoc()); }
void BM_ReadPalmDoc(benchmark::State& state) { read_in_steps(state, palmdoc()); }
void BM_OpenPalmDocLz77(benchmark::State& state) { open_to_first_page(state, palmdoc_lz77()); }
void BM_ReadPalmDocLz77(benchmark::State& state) { read_in_steps(state, palmdoc_lz77()); }

BENCHMARK(BM_OpenVazir)->Name("open_vazir_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVazir)->Name("open_vazir_100mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPalmDoc)->Name("open_palmdoc_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPalmDoc)->Name("open_palmdoc_100mb/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPalmDocLz77)->Name("open_palmdoc_lz77_100mb/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPalmDocLz77)->Name("open_palmdoc_lz77_100mb/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
