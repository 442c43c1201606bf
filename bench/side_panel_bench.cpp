// One headless frame of the whole reader window with the side panel on its bookmarks tab:
// the subject lists 1000 bookmarks of the shown document, the baseline none, in the same run.
// Rows are built anew every frame, only those in view are laid out and drawn; the difference
// is what a full list costs (goal: at most 1 ms added).
// goal side_panel_bookmarks: ≤ 1× + 1 ms
// side_panel_rows: the building of the 1000 rows alone, a part of that frame, against copying the
// bookmarks they are built from.
// goal side_panel_rows: ≤ 1 ms
#if __has_include("app/app.h")

#include "app/app.h"
#include "headless_app.h"
#include "sys/clock.h"
#include "ui/context.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Window : bench_support::HeadlessApp {
    explicit Window(std::uint32_t bookmarks) {
        app::AppStart start;
        start.document = std::filesystem::path(QR_SAMPLE_DIR) / "sample.pdb";
        start.panel = config::SidebarTab::Signets;
        open(std::move(start), [this] { frame(); });
        if (const loading::OpenDocument* open = app->document.loaded(); open != nullptr && open->key) {
            config::DocEntry& entry = app->settings.settings.document_entry(*open->key);
            for (std::uint32_t i = 0; i < bookmarks; ++i)
                entry.bookmarks.push_back({"Signet " + std::to_string(i), 1'700'000'000 + i, i * 7});
        }
        for (int i = 0; i < 10; ++i) frame();
    }

    std::chrono::nanoseconds frame() {
        begin_frame();
        const std::chrono::nanoseconds start = sys::monotonic_now();
        shell::Frame f;
        app->update(ctx, f);
        const std::chrono::nanoseconds took = sys::monotonic_now() - start;
        ctx.end_frame();
        return took;
    }
};

void side_panel_bench(benchmark::State& state, std::uint32_t bookmarks) {
    Window w(bookmarks);
    if (w.app->document_bookmarks().size() != bookmarks) state.SkipWithError("the bookmarks were not listed");
    for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(w.frame()).count());
}

void BM_ThousandBookmarks(benchmark::State& state) { side_panel_bench(state, 1000); }
BENCHMARK(BM_ThousandBookmarks)->Name("side_panel_bookmarks/subject")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NoBookmark(benchmark::State& state) { side_panel_bench(state, 0); }
BENCHMARK(BM_NoBookmark)->Name("side_panel_bookmarks/baseline")->UseManualTime()->Unit(benchmark::kMicrosecond);

// The part of the subject's frame that builds the 1000 rows (texts, pages, the current one).
void BM_BuildRows(benchmark::State& state) {
    Window w(1000);
    std::string hint;
    if (w.app->side_rows(hint).size() != 1000) state.SkipWithError("the bookmarks were not listed");
    for (auto _ : state) benchmark::DoNotOptimize(w.app->side_rows(hint));
}
BENCHMARK(BM_BuildRows)->Name("side_panel_rows/subject")->Unit(benchmark::kMicrosecond);

void BM_CopyBookmarks(benchmark::State& state) {
    Window w(1000);
    if (w.app->document_bookmarks().size() != 1000) state.SkipWithError("the bookmarks were not listed");
    for (auto _ : state) {
        std::vector<config::Bookmark> copy = w.app->document_bookmarks();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyBookmarks)->Name("side_panel_rows/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
