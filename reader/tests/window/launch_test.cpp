// What one launch decides: the window's options, the settings file in use, the record
// of a scripted run, and the creator that builds the App.
#include "window/run_window.h"

#include "config/settings_file.h"
#include "main/options.h"
#include "shell/png.h"
#include "support/app_fixture.h"
#include "window/app_icon.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Tests what one launch decides from parsed command-line arguments: the window's viewport and
// renderer, the scripted screenshot record, the settings path in use, and the creator that builds
// the App. Each case goes through this parsing helper, which fails the test when parsing answers
// anything other than Run but still returns the options so the later checks run. The --screenshot
// argument is what turns a launch into a scripted run, changing window size rules, saving and the
// settings file chosen. The settings test changes the process environment and puts back the
// earlier value at its end.
config::StartOptions parsed(std::vector<std::string> args) {
    main_::ParsedArgs p = main_::parse_args(args);
    EXPECT_EQ(p.answer, main_::ParsedArgs::Answer::Run) << p.error;
    return p.options;
}

TEST(Launch, WindowOptions) {
    const auto plain = window::launch_options(parsed({}), window::Renderer::Gpu);
    EXPECT_EQ(plain.viewport.title, "Quorvin Reader " + std::string(config::VERSION));
    EXPECT_EQ(plain.viewport.inner_size, (ui::Vec2{1280, 800}));
    EXPECT_EQ(plain.viewport.min_inner_size, (ui::Vec2{640, 480}));
    EXPECT_TRUE(plain.viewport.resizable);
    EXPECT_TRUE(plain.viewport.drag_and_drop);
    EXPECT_EQ(plain.renderer, shell::RendererKind::Gpu);
    ASSERT_TRUE(plain.viewport.icon);
    EXPECT_EQ(plain.viewport.icon->width, 256u);
    EXPECT_EQ(plain.viewport.icon->height, 256u);

    // With --screenshot the window takes the --window size, a minimum of 1 × 1 and is not
    // resizable.
    const auto shot = window::launch_options(parsed({"--screenshot", "a.png", "--window", "300x200"}),
                                             window::Renderer::OpenGl);
    EXPECT_EQ(shot.viewport.inner_size, (ui::Vec2{300, 200}));
    EXPECT_EQ(shot.viewport.min_inner_size, (ui::Vec2{1, 1}));
    EXPECT_FALSE(shot.viewport.resizable);
    EXPECT_EQ(shot.renderer, shell::RendererKind::OpenGl);

    // A window no capture can be made of is never made at its size.
    const auto huge = window::launch_options(parsed({"--screenshot", "a.png", "--window", "20000x100"}),
                                             window::Renderer::Gpu);
    // Here 20000 × 100 gives the plain default of 1280 × 800, not a size clamped to one side.
    EXPECT_EQ(huge.viewport.inner_size, (ui::Vec2{1280, 800}));
}

TEST(Launch, TheIconIsA256PixelSquareOfRgba) {
    const auto bytes = window::app_icon_png();
    ASSERT_GT(bytes.size(), 33u);
    // IHDR: 256 × 256, 8 bits, colour type 6, no interlace.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 29),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0}));
    // After the header check, decoding gives the pixels whose alpha is read at the corner (0, 0)
    // and the middle (128, 128) of the 256-pixel square.
    const auto icon = shell::png_decode(bytes);
    ASSERT_TRUE(icon);
    // Transparent corners around an opaque middle.
    EXPECT_EQ(ui::pixel(*icon, 0, 0)[3], 0);
    EXPECT_EQ(ui::pixel(*icon, 128, 128)[3], 255);
}

TEST(Launch, ScriptedRunRecord) {
    auto outcome = std::make_shared<config::ScreenshotOutcome>();
    auto status = std::make_shared<config::RunStatus>();
    struct Case {
        std::vector<std::string> args;
        bool scripted;
        std::uint32_t width, height;
        bool one_point_per_pixel, content_only;
    };
    // Traced by column: no --screenshot means no record; the screenshot alone keeps 1280 × 800
    // with one_point_per_pixel false, while an explicit --window or --content-only turns it on.
    const Case cases[] = {
        {{}, false, 0, 0, false, false},
        {{"--screenshot", "out.png"}, true, 1280, 800, false, false},
        {{"--screenshot", "out.png", "--window", "300x200"}, true, 300, 200, true, false},
        {{"--screenshot", "out.png", "--content-only"}, true, 1280, 800, true, true},
    };
    for (const Case& c : cases) {
        const app::AppStart s = window::app_start(parsed(c.args), outcome, status);
        ASSERT_EQ(s.scripted_run.has_value(), c.scripted);
        // Saving is enabled exactly when the run is not scripted.
        EXPECT_EQ(s.saving_enabled, !c.scripted);
        if (!c.scripted) continue;
        const app::ScreenshotRun& r = *s.scripted_run;
        EXPECT_EQ(r.output, "out.png");
        // These compare shared pointers, so they pass only if the record holds the very objects
        // passed to app_start.
        EXPECT_EQ(r.outcome, outcome);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.one_point_per_pixel, c.one_point_per_pixel);
        EXPECT_EQ(r.content_only, c.content_only);
        EXPECT_EQ(r.settled_frames, 0u);
        EXPECT_FALSE(r.scale_fixed);
        EXPECT_FALSE(r.capture_requested);
    }
}

TEST(Launch, SettingsFileInUse) {
    fixtures::TempDir dir;
    const char* old = std::getenv("LOCALAPPDATA");
    // The earlier value is copied into a string before setenv, since the pointer getenv returned
    // need not stay valid once the environment changes.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
    // With the temporary directory as the variable, no arguments give the default path, and a
    // named --settings wins even in a scripted run.
    EXPECT_EQ(window::settings_path_in_use(parsed({})), config::default_path());
    EXPECT_EQ(window::settings_path_in_use(parsed({"--settings", "mine.txt"})), "mine.txt");
    EXPECT_EQ(window::settings_path_in_use(parsed({"--screenshot", "a.png", "--settings", "mine.txt"})), "mine.txt");
    // A scripted run never touches the user's own file.
    EXPECT_EQ(window::settings_path_in_use(parsed({"--screenshot", "a.png"})), std::nullopt);
    ::setenv("LOCALAPPDATA", "", 1);
    // An empty variable leaves no default location, so no settings file is used at all.
    EXPECT_EQ(window::settings_path_in_use(parsed({})), std::nullopt);
    if (saved) {
        ::setenv("LOCALAPPDATA", saved->c_str(), 1);
    } else {
        ::unsetenv("LOCALAPPDATA");
    }
}

TEST(Launch, TheCreatorBuildsTheAppOfItsStart) {
    fixtures::AppFixture f;
    auto outcome = std::make_shared<config::ScreenshotOutcome>();
    const auto doc = f.document(fixtures::sample_document());
    shell::AppCreator creator = window::app_creator(window::app_start(
        parsed({doc.string(), "--screenshot", (f.dir.path / "a.png").string()}), outcome,
        std::make_shared<config::RunStatus>()));
    shell::CreationContext cc{f.h.ctx, nullptr, nullptr};
    std::unique_ptr<shell::Application> made = creator(cc);
    // The creator returns the base Application; the cast checks that it is an app::App carrying
    // the screenshot start and the named document.
    auto* a = dynamic_cast<app::App*>(made.get());
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->scripted_run);
    EXPECT_EQ(a->scripted_run->outcome, outcome);
    EXPECT_NE(a->document.loaded(), nullptr);
}

}  // namespace
