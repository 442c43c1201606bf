// Printing a page of about 20 A4 sheets to PDF (layout at the print width, sheet breaking, every
// glyph drawn through the printer device context, the PDF written), against laying the same page
// out once at the print width. Goal: printing at most 3 times the layout, i.e. drawing and
// writing at most 2 times it: the window's frames wait while it prints.
// The same for a text file of 20 000 short lines converted on opening: its page is one block
// that runs over 271 sheets, each of which draws only its own share of it.
// goal print: ≤ 3×
// goal print_text_file: ≤ 3×
#include "long_page.h"
#include "crawl/entry.h"
#include "layout/item_layout.h"
#include "print/print_page.h"
#include "read/doc.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct LongPage {
    std::shared_ptr<const qr::read::doc::Document> doc;
    std::optional<qr::read::page::Page> page;
    print::PageToPrint to_print;
    text::TextContext tc = text::TextContext::headless();

    LongPage(std::shared_ptr<const qr::read::doc::Document> document, std::string title) : doc(std::move(document)) {
        if (doc)
            if (auto p = qr::read::page::build_page(doc, 0)) page = std::move(*p);
        if (!page) std::abort();
        layout::LayoutKey key;
        key.found.fill(true);
        to_print.document = doc;
        to_print.elements = &page->elements;
        to_print.style = print::print_style(U'\u2003', 1.0f, key, config::TextSize{}, qr::read::TextCharset{});
        to_print.title = std::move(title);
    }
};

std::shared_ptr<const qr::read::doc::Document> opened(const std::vector<std::uint8_t>& bytes) {
    auto doc = qr::read::doc::classify_document(bytes);
    return doc ? *doc : nullptr;
}

LongPage& long_page() {
    static LongPage p(opened(testsupport::long_page_document(580)), "Long page");
    return p;
}

// "L000001 abcdefghijabcdefghij" and on, one line each, converted as the reader converts a text file.
LongPage& text_file_page() {
    static LongPage p = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / fmt::format("qr-print-bench-{}.txt", ::getpid());
        {
            std::ofstream out(file, std::ios::binary);
            for (int i = 1; i <= 20000; ++i) out << fmt::format("L{:06} abcdefghijabcdefghij\n", i);
        }
        const auto converted = crawl::convert_path(file.string());
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return LongPage(converted ? opened(converted->image) : nullptr, "Text file");
    }();
    return p;
}

// A4 at 600 dpi, no margin: what the PDF pseudo-printer offers.
constexpr int DEVICE_WIDTH = 4960, DEVICE_HEIGHT = 7015;

void BM_PrintToPdf(benchmark::State& state, LongPage& (*subject)()) {
    LongPage& p = subject();
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "qr-print-bench.pdf";
    print::PrintSetup setup;
    setup.ask = [&](const std::string&) {
        return dialogs::PrintChoice{dialogs::PrintChoice::Kind::Chosen, std::nullopt, out, 1};
    };
    std::size_t sheets = 0;
    for (auto _ : state) {
        const print::PrintOutcome o = print::print_page(p.to_print, p.tc, setup);
        if (o) state.SkipWithError(print::outcome_text(o).c_str());
    }
    sheets = print::make_job(p.to_print, p.tc, DEVICE_WIDTH, DEVICE_HEIGHT, 600)->page_starts.size();
    state.counters["sheets"] = static_cast<double>(sheets);
    std::error_code ec;
    state.counters["pdf_kb"] = static_cast<double>(std::filesystem::file_size(out, ec)) / 1024;
    std::filesystem::remove(out, ec);
}
BENCHMARK_CAPTURE(BM_PrintToPdf, paragraphs, long_page)->Name("print/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintToPdf, text_file, text_file_page)
    ->Name("print_text_file/subject")
    ->Unit(benchmark::kMillisecond);

void BM_LayoutAtPrintWidth(benchmark::State& state, LongPage& (*subject)()) {
    LongPage& p = subject();
    const float width = static_cast<float>(DEVICE_WIDTH - 8) * 96 / 600;
    for (auto _ : state) {
        layout::StackedItems items = layout::layout_elements(p.tc, *p.to_print.elements, p.to_print.style, width, 0, width);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK_CAPTURE(BM_LayoutAtPrintWidth, paragraphs, long_page)->Name("print/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutAtPrintWidth, text_file, text_file_page)
    ->Name("print_text_file/baseline")
    ->Unit(benchmark::kMillisecond);

}  // namespace
