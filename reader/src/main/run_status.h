// The outcome lines and exit code of a --screenshot run.
#pragma once

#include "config/run_outcome.h"

#include <filesystem>

namespace main_ {

// The end of a --screenshot run once its window has closed: prints the outcome
// ("screenshot written: <path>" on standard output, or errors on standard
// error), logs a failed capture, and returns the exit code: 0 written, 2 written
// but a start-up request failed, 1 not written.
int finish_screenshot_run(config::ScreenshotOutcome& outcome, config::RunStatus& status,
                          const std::filesystem::path& screenshot);

}  // namespace main_
