// The program entry: command line, log, window launch with its renderer
// fallback, and the exit code.
#pragma once

#include "main/options.h"
#include "main/run_status.h"
#include "main/watchdog.h"
#include "window/launch.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace main_ {

// Opens the window and runs it until it closes (nothing) or fails to open.
using Launcher = std::function<std::optional<window::OpenFailure>(
    const config::StartOptions& options, const std::shared_ptr<config::ScreenshotOutcome>& outcome,
    const std::shared_ptr<config::RunStatus>& status, window::Renderer renderer)>;

// The program on the process's command line; returns the exit code.
int main(const Launcher& launch);

// The program on `args` (those after the program's name). The watchdog delay
// is WATCHDOG_SECONDS outside tests.
int run(std::span<const std::string> args, const Launcher& launch,
        std::chrono::nanoseconds watchdog_delay = std::chrono::seconds(WATCHDOG_SECONDS));

}  // namespace main_
