// Copying text to the clipboard: `export_::range_text` over a decoded page of 300 prose
// paragraphs (about 120 KB), against a memcpy of the page's text into a fresh string.
// copy_page: the whole page. copy_selection: 4 KB from the middle of the page, against a memcpy of
// as many bytes. Goal: at most 5 times the memcpy.
#if __has_include("export/export.h")

#include "export/export.h"
#include "layout/page_style.h"
#include "prose_pages.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/page.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

namespace page = qr::read::page;

// The decoded page to copy from, with the encoding class that range_text needs to read its text.
struct Fixture {
    page::Page page;
    layout::EncodingClass encoding;
    explicit Fixture(page::Page p, layout::EncodingClass e) : page(std::move(p)), encoding(e) {}
};

const Fixture& fixture() {
    // Built once, outside timing: page 1 of the generated prose document. Any failure to classify
    // or build aborts, since there would be nothing to copy.
    static const Fixture f = [] {
        auto doc = qr::read::doc::classify_document(bench_support::prose_pages_document(2, 300));
        if (!doc) std::abort();
        auto p = page::build_page(*doc, 1);
        if (!p) std::abort();
        // The encoding class comes from the document's own text flags and charset number, as the
        // copy would use for this page.
        const auto cs = qr::read::charset::text_charset((*doc)->text_flags, (*doc)->mib_enum);
        return Fixture(std::move(p).value(), layout::encoding_class(cs));
    }();
    return f;
}

// Both the byte counter and the throughput use the size of the produced string from the last
// iteration, not the span from `from` to `to`.
void copy_range(benchmark::State& state, std::uint32_t from, std::uint32_t to) {
    const Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = export_::range_text(f.page, from, to, f.encoding);
        bytes = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void memcpy_text(benchmark::State& state, std::size_t offset, std::size_t size) {
    const std::string& text = *fixture().page.text;
    // Clamps so that offset plus size never passes the end of the text; the offset itself must not
    // exceed the text's size.
    size = std::min(size, text.size() - offset);
    for (auto _ : state) {
        std::string s;
        // Reserving first gives exactly one allocation per copy, like a fresh result string.
        s.reserve(size);
        s.append(text, offset, size);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

constexpr std::uint32_t SELECTION = 4096;

// Halfway between the page's text bounds: for bounds 100 and 120100 this gives 60100.
std::uint32_t middle() {
    const page::Page& p = fixture().page;
    return p.text_start + (p.text_end - p.text_start) / 2;
}

void BM_CopyPage(benchmark::State& state) {
    const page::Page& p = fixture().page;
    copy_range(state, p.text_start, p.text_end);
}
BENCHMARK(BM_CopyPage)->Name("copy_page/subject")->Unit(benchmark::kMicrosecond);

void BM_MemcpyPage(benchmark::State& state) { memcpy_text(state, 0, fixture().page.text->size()); }
BENCHMARK(BM_MemcpyPage)->Name("copy_page/baseline")->Unit(benchmark::kMicrosecond);

void BM_CopySelection(benchmark::State& state) { copy_range(state, middle(), middle() + SELECTION); }
BENCHMARK(BM_CopySelection)->Name("copy_selection/subject")->Unit(benchmark::kMicrosecond);

void BM_MemcpySelection(benchmark::State& state) {
    // The same 4096 bytes taken from half the text string's size, so both sides copy an equal
    // amount from the page's middle.
    memcpy_text(state, fixture().page.text->size() / 2, SELECTION);
}
BENCHMARK(BM_MemcpySelection)->Name("copy_selection/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
