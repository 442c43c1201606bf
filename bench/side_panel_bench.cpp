// One headless frame of the whole reader window with the side panel on its bookmarks tab:
// the subject lists 1000 bookmarks of the shown document, the baseline none, in the same run.
// Rows are built anew every frame, only those in view are laid out and drawn; the difference
// is what a full list costs (goal: at most 1 ms added). "rows" times the building alone.
#if __has_include("app/app.h")

#include "app/app.h"
#include "sys/clock.h"
#include "ui/context.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Window {
    ui::Context ctx;
    std::unique_ptr<app::App> app;
    double t = 1;

    explicit Window(std::uint32_t bookmarks) {
        ctx.set_text_atlas_texture(reinterpret_cast<void*>(std::uintptr_t{0xA7}));
        app::AppStart start;
        start.document = std::filesystem::path(QR_SAMPLE_DIR) / "sample.pdb";
        start.saving_enabled = false;
        start.panel = config::SidebarTab::Signets;
        shell::CreationContext cc{ctx, nullptr, nullptr};
        app = std::make_unique<app::App>(cc, std::move(start));
        for (int i = 0; i < 2000 && app->pending_load; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (const loading::OpenDocument* open = app->document.loaded(); open != nullptr && open->key) {
            config::DocEntry& entry = app->settings.settings.document_entry(*open->key);
            for (std::uint32_t i = 0; i < bookmarks; ++i)
                entry.bookmarks.push_back({"Signet " + std::to_string(i), 1'700'000'000 + i, i * 7});
        }
        for (int i = 0; i < 10; ++i) frame();
    }

    std::chrono::nanoseconds frame() {
        ui::RawInput raw;
        raw.time = t += 1.0 / 60;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1280, 800});
        ctx.begin_frame(std::move(raw));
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
BENCHMARK(BM_ThousandBookmarks)->Name("SidePanel/subject")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NoBookmark(benchmark::State& state) { side_panel_bench(state, 0); }
BENCHMARK(BM_NoBookmark)->Name("SidePanel/baseline")->UseManualTime()->Unit(benchmark::kMicrosecond);

// The part of the subject's frame that builds the 1000 rows (texts, pages, the current one).
void BM_BuildRows(benchmark::State& state) {
    Window w(1000);
    std::string hint;
    if (w.app->side_rows(hint).size() != 1000) state.SkipWithError("the bookmarks were not listed");
    for (auto _ : state) benchmark::DoNotOptimize(w.app->side_rows(hint));
}
BENCHMARK(BM_BuildRows)->Name("SidePanel/rows")->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
