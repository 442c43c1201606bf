// The reader's App on a headless context, as the benchmarks that time whole window frames
// run it: a 1280 × 800 screen at 60 Hz, a document opened and its loader's result awaited.
#pragma once

#include "app/app.h"
#include "ui/context.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace bench_support {

struct HeadlessApp {
    ui::Context ctx;
    std::unique_ptr<app::App> app;
    double t = 1;

    HeadlessApp() { ctx.set_text_atlas_texture(reinterpret_cast<void*>(std::uintptr_t{0xA7})); }

    // Creates the App on `start` (saving off) and runs `frame` until the loader's result has
    // arrived, for at most `waits` milliseconds.
    void open(app::AppStart start, const std::function<void()>& frame, int waits = 2000) {
        start.saving_enabled = false;
        shell::CreationContext cc{ctx, nullptr, nullptr};
        app = std::make_unique<app::App>(cc, std::move(start));
        for (int i = 0; i < waits && app->opening.pending; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Starts the next frame.
    void begin_frame() {
        ui::RawInput raw;
        raw.time = t += 1.0 / 60;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, {1280, 800});
        ctx.begin_frame(std::move(raw));
    }
};

}  // namespace bench_support
