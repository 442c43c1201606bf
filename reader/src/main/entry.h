// The program entry: command line, log, window launch with its renderer
// fallback, and the exit code.
#pragma once

#include "main/options.h"
#include "main/run_status.h"
#include "main/watchdog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace main_ {

enum class Renderer : std::uint8_t { Gpu, OpenGl };

// Why the window did not open.
struct LaunchError {
    std::string text;
    bool gpu_unavailable = false;  // the GPU renderer could not be created: worth a retry with OpenGL
};

// Opens the window and runs it until it closes (nothing) or fails to open.
using Launcher = std::function<std::optional<LaunchError>(
    const StartOptions& options, const std::shared_ptr<ScreenshotOutcome>& outcome,
    const std::shared_ptr<RunStatus>& status, Renderer renderer)>;

// The program on the process's command line; returns the exit code.
int main(const Launcher& launch);

// The program on `args` (those after the program's name). The watchdog delay
// is WATCHDOG_SECONDS outside tests.
int run(std::span<const std::string> args, const Launcher& launch,
        std::chrono::nanoseconds watchdog_delay = std::chrono::seconds(WATCHDOG_SECONDS));

}  // namespace main_
