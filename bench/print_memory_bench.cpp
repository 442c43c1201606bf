// The memory of printing one long page to PDF against the page's size: a text file of 1, 2, 4
// and 8 MiB converted as the reader converts it, its one page printed twice in a child process.
// Counters, in MiB over what the child held with the page built: the first print's peak
// (peak_MiB) and what stayed after it (retained_MiB: the caches a first print fills, fonts,
// glyphs and the layout's buffers), the same for a second print of the same page (peak_2nd_MiB,
// retained_2nd_MiB), and what the second added to the first (second_adds_MiB): a print keeps
// nothing of its own. Also the peak per byte of text, the sheets and the first print's time. The
// timed loop prints the page in this process, against laying the same page out once at the
// print width.
// goal print_memory: peak_per_text_byte ≤ 80
// goal print_memory: retained_MiB ≤ 16
// goal print_memory: second_adds_MiB ≤ 0.25
#include "crawl/entry.h"
#include "layout/item_layout.h"
#include "print/print_page.h"
#include "read/doc.h"
#include "read/page.h"
#include "resident_memory.h"
#include "sys/heap.h"
#include "texts.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// A4 at 600 dpi, no margin: what the PDF pseudo-printer offers.
constexpr int DEVICE_WIDTH = 4960, DEVICE_HEIGHT = 7015;

using fixtures::reset_peak;
using fixtures::status_kib;

print::PageToPrint page_to_print(const std::shared_ptr<const qr::read::doc::Document>& doc,
                                 const qr::read::page::Page& page) {
    layout::LayoutKey key;
    key.found.fill(true);
    print::PageToPrint p;
    p.document = doc;
    p.elements = &page.elements;
    p.style = print::print_style(U'\u2003', 1.0f, key, config::TextSize{}, qr::read::TextCharset{});
    p.title = "Long text";
    return p;
}

print::PrintSetup save_as(const fs::path& out) {
    print::PrintSetup setup;
    setup.ask = [out](const std::string&) {
        return dialogs::PrintChoice{dialogs::PrintChoice::Kind::Chosen, std::nullopt, out, 1};
    };
    return setup;
}

// The first page of the converted file, with the document its elements read from.
struct Built {
    std::shared_ptr<const qr::read::doc::Document> doc;
    std::optional<qr::read::page::Page> page;
};

Built build(const std::string& path) {
    Built b;
    auto converted = crawl::convert_path(path);
    if (!converted) return b;
    auto doc = qr::read::doc::classify_document(std::move(converted->image));
    if (!doc) return b;
    b.doc = *doc;
    if (auto page = qr::read::page::build_page(b.doc, 0)) b.page = std::move(*page);
    return b;
}

// What a child measured, in KiB; ok false when something failed.
struct Figures {
    bool ok = false;
    long before = 0, peak = 0, after = 0, peak_2nd = 0, after_2nd = 0;
    double seconds = 0;  // the first print
    std::size_t sheets = 0;
};

// Two prints of the file's page in a fresh child, so that nothing this process did before counts.
Figures child_figures(const std::string& path, const fs::path& out) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Figures f;
        Built b = build(path);
        if (b.page) {
            const print::PageToPrint p = page_to_print(b.doc, *b.page);
            const text::TextContext tc = text::TextContext::headless();
            const print::PrintSetup setup = save_as(out);
            // What the conversion freed is not the print's.
            sys::release_free_memory();
            f.before = status_kib("VmRSS:");
            f.ok = reset_peak();
            const auto start = std::chrono::steady_clock::now();
            f.ok = f.ok && !print::print_page(p, tc, setup);
            f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            f.peak = status_kib("VmHWM:");
            f.after = status_kib("VmRSS:");
            f.ok = f.ok && reset_peak() && !print::print_page(p, tc, setup);
            f.peak_2nd = status_kib("VmHWM:");
            f.after_2nd = status_kib("VmRSS:");
            f.sheets = print::make_job(p, tc, DEVICE_WIDTH, DEVICE_HEIGHT, 600)->page_starts.size();
        }
        (void)!::write(fds[1], &f, sizeof f);
        ::_exit(0);
    }
    ::close(fds[1]);
    Figures f;
    if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return f;
}

struct Subject {
    std::string path;
    std::size_t bytes = 0;
    Figures figures;
    Built built;

    Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    ~Subject() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

fs::path pdf_file() { return fs::temp_directory_path() / ("qr-print-memory-" + std::to_string(::getpid()) + ".pdf"); }

// Every size is measured in its child before this process converts or prints anything.
std::map<int, std::unique_ptr<Subject>> make_subjects() {
    std::map<int, std::unique_ptr<Subject>> made;
    for (const int mib : {1, 2, 4, 8}) {
        auto s = std::make_unique<Subject>();
        const auto text = testsupport::prose(std::size_t(mib) << 20, 3);
        s->bytes = text.size();
        s->path = (fs::temp_directory_path() /
                   ("qr-print-memory-" + std::to_string(::getpid()) + "-" + std::to_string(mib) + ".txt"))
                      .string();
        std::ofstream(s->path, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
        made.emplace(mib, std::move(s));
    }
    for (auto& [mib, s] : made) s->figures = child_figures(s->path, pdf_file());
    for (auto& [mib, s] : made) s->built = build(s->path);
    return made;
}

Subject& subject(int mib) {
    static const std::map<int, std::unique_ptr<Subject>> made = make_subjects();
    return *made.at(mib);
}

double mib_of(long kib) { return static_cast<double>(kib) / 1024; }

// Pages of 1 to 8 MiB of text, each measured once: a print's memory is the figure, not its time.
void page_sizes(benchmark::internal::Benchmark* b) {
    for (const int mib : {1, 2, 4, 8}) b->Arg(mib);
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

void BM_PrintMemory(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    const Figures& f = s.figures;
    if (!s.built.page || !f.ok) {
        state.SkipWithError("the page could not be built, printed or measured (is /proc/self/clear_refs writable?)");
        return;
    }
    const print::PageToPrint p = page_to_print(s.built.doc, *s.built.page);
    const text::TextContext tc = text::TextContext::headless();
    const fs::path out = pdf_file();
    const print::PrintSetup setup = save_as(out);
    for (auto _ : state) {
        const print::PrintOutcome o = print::print_page(p, tc, setup);
        if (o) state.SkipWithError(print::outcome_text(o).c_str());
    }
    std::error_code ec;
    fs::remove(out, ec);
    state.counters["text_MiB"] = static_cast<double>(s.bytes) / (1 << 20);
    state.counters["before_MiB"] = mib_of(f.before);
    state.counters["peak_MiB"] = mib_of(f.peak - f.before);
    state.counters["retained_MiB"] = mib_of(f.after - f.before);
    state.counters["peak_2nd_MiB"] = mib_of(f.peak_2nd - f.before);
    state.counters["retained_2nd_MiB"] = mib_of(f.after_2nd - f.before);
    state.counters["second_adds_MiB"] = mib_of(f.after_2nd - f.after);
    state.counters["peak_per_text_byte"] = static_cast<double>(f.peak - f.before) * 1024 / static_cast<double>(s.bytes);
    state.counters["first_print_s"] = f.seconds;
    state.counters["sheets"] = static_cast<double>(f.sheets);
}
BENCHMARK(BM_PrintMemory)
    ->Name("print_memory/subject")
    ->Apply(page_sizes);

void BM_PrintMemoryLayout(benchmark::State& state) {
    Subject& s = subject(static_cast<int>(state.range(0)));
    if (!s.built.page) {
        state.SkipWithError("the page could not be built");
        return;
    }
    const print::PageToPrint p = page_to_print(s.built.doc, *s.built.page);
    const text::TextContext tc = text::TextContext::headless();
    const float width = static_cast<float>(DEVICE_WIDTH - 8) * 96 / 600;
    for (auto _ : state) {
        layout::StackedItems items = layout::layout_elements(tc, *p.elements, p.style, width, 0, width);
        benchmark::DoNotOptimize(items);
    }
    sys::release_free_memory();
}
BENCHMARK(BM_PrintMemoryLayout)
    ->Name("print_memory/baseline")
    ->Apply(page_sizes);

}  // namespace
