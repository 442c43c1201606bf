// One headless frame of the reader window showing the bundled sample: the subject draws the
// menu bar, the toolbar and the status bar around the central panel, the baseline the
// central panel alone, in the same run on the same App. The difference is what the chrome
// costs a frame (goal: at most 1 ms added).
// goal WindowChrome: ≤ 1× + 1 ms
#if __has_include("app/app.h")

#include "app/app.h"
#include "app/central_panel.h"
#include "app/menu_bar.h"
#include "app/status_bar.h"
#include "app/toolbar.h"
#include "headless_app.h"
#include "sys/clock.h"
#include "ui/context.h"
#include "ui/panel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

struct Window : bench_support::HeadlessApp {
    Window() {
        app::AppStart start;
        start.document = std::filesystem::path(QR_SAMPLE_DIR) / "sample.pdb";
        // The loader thread's result arrives in one of the first frames.
        open(std::move(start), [this] { frame(true); });
        for (int i = 0; i < 10; ++i) frame(true);
    }

    // One frame; the time its panels took.
    std::chrono::nanoseconds frame(bool chrome) {
        begin_frame();
        const std::chrono::nanoseconds start = sys::monotonic_now();
        app::App& a = *app;
        if (a.opening.pending) a.receive_opening(ctx);
        const view::UiPalette& colours = view::palette(a.settings.dark);
        const app::CommandState state = a.command_state();
        app::MenuAction action;
        ui::PanelLayout panels(ctx);
        const ui::PanelFrame bar{{8, 8, 4, 4}, colours[view::Tone::Surface], colours[view::Tone::Border]};
        if (chrome) {
            panels.top(ui::Id::from("menu-bar"), bar, [&](ui::Ui&) {
                app::menu_bar(ctx, state, colours, a.settings.settings.recent, a.open_menu, action);
            });
            panels.top(ui::Id::from("toolbar"), {{16, 16, 10, 10}, bar.fill, bar.border},
                       [&](ui::Ui& ui) { app::toolbar(ui, colours, state, a.search.bar, action); });
            panels.bottom(ui::Id::from("status-bar"), {{16, 16, 8, 8}, bar.fill, bar.border},
                          [&](ui::Ui& ui) { app::status_bar_row(ui, app::status_labels(a), a.renderer_text, colours); });
        }
        panels.central(ui::Id::from("central-panel"), {{}, colours[view::Tone::Background], gfx::Color32::TRANSPARENT},
                       [&](ui::Ui& ui) { app::central_panel(a, colours, ui); });
        const std::chrono::nanoseconds took = sys::monotonic_now() - start;
        ctx.end_frame();
        return took;
    }
};

void chrome_bench(benchmark::State& state, bool chrome) {
    Window w;
    for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(w.frame(chrome)).count());
}

void BM_WindowChrome(benchmark::State& state) { chrome_bench(state, true); }
BENCHMARK(BM_WindowChrome)->Name("WindowChrome/subject")->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CentralPanelAlone(benchmark::State& state) { chrome_bench(state, false); }
BENCHMARK(BM_CentralPanelAlone)->Name("WindowChrome/baseline")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
