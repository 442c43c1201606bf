// Opening a file in the reader window to the first frame that paints its page: from the open request,
// made in a frame, to the end of the frame that shows the page, on a headless App run as the window
// runs it (the loader thread reads and converts, the frames wait for its answer, then lay the page out
// and paint it), against what any opening must do at least, in the same run.
// open_first_paint_html: a 5 MB HTML page with a linked style sheet, against reading both files and
// parsing the page with libxml2. Goal: at most 5 times that.
// goal open_first_paint_html: ≤ 5×
// open_first_paint_book: a 227 KB book page with twelve JPEG photos of about 1200 × 900 pixels, fitted
// into 144 × 144 by the converter, against reading the page and the photos and parsing the page with
// libxml2. Goal: at most 5 times that.
// goal open_first_paint_book: ≤ 5×
// open_first_paint_vazir, _palmdoc, _palmdoc_lz77: the 100 MB documents of the opening benchmarks,
// against reading the file in 4 MiB steps. Goal: at most 1.3 times the read + 40 ms.
// goal open_first_paint_vazir: ≤ 1.3× + 40 ms
// goal open_first_paint_palmdoc: ≤ 1.3× + 40 ms
// goal open_first_paint_palmdoc_lz77: ≤ 1.3× + 40 ms
// Counters: frames, those run from the request to the painting one (the loop sleeps between frames
// until the loader's answer or a deadline asks for the next); idle_ms, the time slept after the
// document was installed, before the frame that paints it; stalls, openings after which no frame
// was asked for at all (a window would wait for the user's next input; the loop goes on at once).
#if __has_include("app/app.h")

#include "app_loop.h"
#include "first_paint_pages.h"
#include "large_documents.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using bench_support::AppLoop;

void open_first_paint(benchmark::State& state, const std::string& path) {
    AppLoop w;
    w.open(app::AppStart{}, [&] { w.frame(); });
    for (int i = 0; i < 3; ++i) w.frame();
    double frames = 0;
    for (auto _ : state) {
        // The document shown before goes untimed, as it went when the user asked for this one.
        w.frame([&] { w.app->close_document(w.ctx); });
        int run = 0;
        std::string why;
        const auto took = w.until([&] { w.app->open_document(w.ctx, path, false); },
                                  [&] {
                                      ++run;
                                      return w.painted(0) || w.failed(why);
                                  });
        if (!took || !why.empty()) {
            state.SkipWithError(why.empty() ? "the page was not painted" : why.c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
        frames += run;
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["idle_ms"] = benchmark::Counter(std::chrono::duration<double, std::milli>(w.idle).count(),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["stalls"] = benchmark::Counter(static_cast<double>(w.stalls), benchmark::Counter::kAvgIterations);
    if (const loading::OpenDocument* open = w.app->document.loaded())
        state.counters["images"] = static_cast<double>(open->textures.size());
}

// Every file read, the page parsed by libxml2 from the bytes read.
void read_and_parse(benchmark::State& state, const bench_support::PageFiles& files) {
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> read;
        for (const std::string& f : files.files) read.push_back(bench_support::read_in_steps(f));
        const std::vector<std::uint8_t>& page = read.front();
        htmlDocPtr doc = htmlReadMemory(reinterpret_cast<const char*>(page.data()), static_cast<int>(page.size()),
                                        nullptr, "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        if (doc == nullptr) {
            state.SkipWithError("libxml2 failed");
            break;
        }
        xmlFreeDoc(doc);
    }
}

void BM_OpenHtml(benchmark::State& state) { open_first_paint(state, bench_support::html_5mb().page()); }
void BM_ParseHtml(benchmark::State& state) { read_and_parse(state, bench_support::html_5mb()); }
void BM_OpenBook(benchmark::State& state) { open_first_paint(state, bench_support::book_page().page()); }
void BM_ParseBook(benchmark::State& state) { read_and_parse(state, bench_support::book_page()); }
void BM_OpenVazir(benchmark::State& state) { open_first_paint(state, bench_support::vazir().path); }
void BM_ReadVazir(benchmark::State& state) { bench_support::read_in_steps(state, bench_support::vazir().path); }
void BM_OpenPalmDoc(benchmark::State& state) { open_first_paint(state, bench_support::palmdoc().path); }
void BM_ReadPalmDoc(benchmark::State& state) { bench_support::read_in_steps(state, bench_support::palmdoc().path); }
void BM_OpenPalmDocLz77(benchmark::State& state) { open_first_paint(state, bench_support::palmdoc_lz77().path); }
void BM_ReadPalmDocLz77(benchmark::State& state) { bench_support::read_in_steps(state, bench_support::palmdoc_lz77().path); }

#define FIRST_PAINT(subject, baseline, group)                                                                  \
    BENCHMARK(subject)->Name(group "/subject")->UseManualTime()->Unit(benchmark::kMillisecond);                \
    BENCHMARK(baseline)->Name(group "/baseline")->Unit(benchmark::kMillisecond)

FIRST_PAINT(BM_OpenHtml, BM_ParseHtml, "open_first_paint_html");
FIRST_PAINT(BM_OpenBook, BM_ParseBook, "open_first_paint_book");
FIRST_PAINT(BM_OpenVazir, BM_ReadVazir, "open_first_paint_vazir");
FIRST_PAINT(BM_OpenPalmDoc, BM_ReadPalmDoc, "open_first_paint_palmdoc");
FIRST_PAINT(BM_OpenPalmDocLz77, BM_ReadPalmDocLz77, "open_first_paint_palmdoc_lz77");

}  // namespace

#endif
