#include "window/run_window.h"

#include "config/settings_file.h"
#include "shell/png.h"
#include "window/app_icon.h"

namespace window {

namespace {

constexpr config::WindowSize DEFAULT_WINDOW{1280, 800};

config::WindowSize inner_size(const config::StartOptions& options) { return options.window.value_or(DEFAULT_WINDOW); }

// The window made at launch. One too large to capture is never shown at its size (the
// run fails on its first frame), and the window system may refuse to make it at all.
config::WindowSize created_size(const config::StartOptions& options) {
    const config::WindowSize size = inner_size(options);
    if (size.width > app::MAX_CAPTURE_SIDE || size.height > app::MAX_CAPTURE_SIDE) return DEFAULT_WINDOW;
    return size;
}

}  // namespace

std::optional<std::filesystem::path> settings_path_in_use(const config::StartOptions& options) {
    if (options.settings) return options.settings;
    if (options.screenshot) return std::nullopt;
    return config::default_path();
}

app::AppStart app_start(const config::StartOptions& options, const std::shared_ptr<config::ScreenshotOutcome>& outcome,
                        const std::shared_ptr<config::RunStatus>& status) {
    app::AppStart s;
    s.follow_link = options.follow_link;
    s.document = options.document;
    if (options.screenshot) {
        app::ScreenshotRun run;
        run.output = *options.screenshot;
        run.outcome = outcome;
        run.status = status;
        const config::WindowSize size = inner_size(options);
        run.width = size.width;
        run.height = size.height;
        run.one_point_per_pixel = options.window.has_value() || options.content_only;
        run.content_only = options.content_only;
        s.scripted_run = std::move(run);
    }
    s.find = options.find;
    s.follow = options.follow;
    s.path = options.path;
    s.dialog_options = options.dialog_options;
    s.dialog_assoc = options.dialog_assoc;
    s.fullscreen = options.fullscreen;
    s.info_dialog = options.info_dialog;
    s.panel = options.panel;
    s.open_menu = options.open_menu;
    s.settings_path = settings_path_in_use(options);
    s.page = options.page;
    s.scroll = options.scroll;
    s.dark = options.dark;
    s.saving_enabled = !options.screenshot;
    return s;
}

shell::NativeOptions launch_options(const config::StartOptions& options, Renderer renderer) {
    shell::NativeOptions o;
    const config::WindowSize size = created_size(options);
    o.viewport.title = app::application_title();
    o.viewport.inner_size = {float(size.width), float(size.height)};
    o.viewport.min_inner_size = options.window ? ui::Vec2{1, 1} : ui::Vec2{640, 480};
    // An icon that does not decode leaves the window without one.
    o.viewport.icon = shell::png_decode(app_icon_png());
    o.viewport.resizable = !options.screenshot;
    o.viewport.drag_and_drop = true;
    o.gpu_backends = shell::default_gpu_backends();
    o.renderer = renderer == Renderer::Gpu ? shell::RendererKind::Gpu : shell::RendererKind::OpenGl;
    return o;
}

shell::AppCreator app_creator(app::AppStart start) {
    return [start = std::move(start)](shell::CreationContext& cc) mutable -> std::unique_ptr<shell::Application> {
        return std::make_unique<app::App>(cc, std::move(start));
    };
}

std::optional<OpenFailure> run_window(const config::StartOptions& options,
                                      const std::shared_ptr<config::ScreenshotOutcome>& outcome,
                                      const std::shared_ptr<config::RunStatus>& status, Renderer renderer,
                                      sidebar::ProbeFunction probe) {
    app::AppStart start = app_start(options, outcome, status);
    start.probe = probe;
    const shell::LaunchResult result =
        shell::run_native(std::string(config::APP_NAME), launch_options(options, renderer), app_creator(std::move(start)));
    if (result.ok()) return std::nullopt;
    return OpenFailure{result.error().text, result.error().kind == shell::LaunchError::Kind::GpuUnavailable};
}

}  // namespace window
