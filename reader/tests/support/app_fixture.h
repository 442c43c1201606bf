// An App on a headless toolkit context, its frames driven by the test, its settings
// file (when it has one) and its document copied into a temporary folder.
#pragma once

#include "app/app.h"
#include "support/release_fontconfig.h"
#include "support/temp_dir.h"
#include "ui/harness.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace fixtures {

// A monotonic clock that moves only when told.
struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    config::SettingsClock source() const {
        return [n = ns] { return std::chrono::nanoseconds(n->load()); };
    }
    void advance(std::chrono::nanoseconds d) const { *ns += d.count(); }
};

struct AppFixture {
    TempDir dir{"qr-app"};
    uitest::Harness h{{1000, 700}};
    std::unique_ptr<app::App> app;
    // make() waits for the command-line document's loader thread, so the App starts with
    // it shown (or failed), as a synchronous opening would.
    bool settle_openings = true;

    // Copies a document into the folder, so its key and settings entry are the test's own.
    std::filesystem::path document(const std::filesystem::path& from, const std::string& name = "doc.pdb") {
        const std::filesystem::path to = dir.path / name;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    std::filesystem::path settings_file() const { return dir.path / "settings.txt"; }

    app::App& make(app::AppStart start, shell::GpuRendererState* gpu = nullptr,
                   const shell::GlContextInfo* gl = nullptr) {
        shell::CreationContext cc{h.ctx, gpu, gl};
        app = std::make_unique<app::App>(cc, std::move(start));
        if (settle_openings) settle_opening();
        return *app;
    }

    // Waits for the opening the loader thread reads, if any, and finishes it as a frame would.
    void settle_opening() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app->opening.pending && std::chrono::steady_clock::now() < until) {
            if (app->receive_opening(h.ctx)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The App with its own settings file and, when `document` is given, that document
    // copied into the folder.
    app::App& make_with(std::optional<std::filesystem::path> document, app::AppStart start = {}) {
        start.settings_path = settings_file();
        if (document) start.document = this->document(*document);
        return make(std::move(start));
    }

    // The last widget of the frame so named: the side panel is drawn after the menu bar,
    // whose "Signets" menu shares a tab's name.
    std::optional<ui::AccessNode> last_node(ui::AccessRole role, std::string_view label) {
        std::optional<ui::AccessNode> found;
        for (const ui::AccessNode& n : h.ctx.access().nodes())
            if (n.role == role && n.label == label) found = n;
        return found;
    }

    ui::FrameOutput frame(std::vector<ui::Event> events = {}) {
        return h.frame(std::move(events), [&](ui::Context& ctx) {
            shell::Frame f;
            app->update(ctx, f);
        });
    }
};

inline std::filesystem::path rich_document() { return QR_RICH_DOCUMENT; }
inline std::filesystem::path sample_document() { return std::filesystem::path(QR_SAMPLE_DIR) / "sample.pdb"; }

// What a --screenshot run writing to `out` gives the App.
inline app::ScreenshotRun scripted(const std::filesystem::path& out) {
    app::ScreenshotRun run;
    run.output = out;
    run.outcome = std::make_shared<config::ScreenshotOutcome>();
    run.status = std::make_shared<config::RunStatus>();
    return run;
}

}  // namespace fixtures
