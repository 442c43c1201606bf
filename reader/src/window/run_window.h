// The window launch: what the program decides of the window (title, sizes, icon, flags,
// renderer), the settings file in use, the record of a scripted run, and the
// application creator that builds the App inside the shell.
#pragma once

#include "app/app.h"
#include "config/run_outcome.h"
#include "config/start_options.h"
#include "shell/app.h"
#include "window/launch.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace window {

// The settings file of a run: --settings when given; else the user's own file, except
// in a --screenshot run, which then reads and writes none.
std::optional<std::filesystem::path> settings_path_in_use(const config::StartOptions& options);

// What the App is built from, copied out of the command line when a launch starts.
app::AppStart app_start(const config::StartOptions& options, const std::shared_ptr<config::ScreenshotOutcome>& outcome,
                        const std::shared_ptr<config::RunStatus>& status);

// The shell's launch options for `renderer`.
shell::NativeOptions launch_options(const config::StartOptions& options, Renderer renderer);

// Called once by the shell: builds the App from `start`.
shell::AppCreator app_creator(app::AppStart start);

// Opens the window and runs it until it closes: nothing, or why it did not open.
// Neither logs nor prints; the entry decides on the retry with OpenGL. `probe` tells the
// recent files' state.
std::optional<OpenFailure> run_window(const config::StartOptions& options,
                                      const std::shared_ptr<config::ScreenshotOutcome>& outcome,
                                      const std::shared_ptr<config::RunStatus>& status, Renderer renderer,
                                      sidebar::ProbeFunction probe);

}  // namespace window
