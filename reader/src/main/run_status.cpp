/*
 * Takes the screenshot outcome and the failed start-up request of a --screenshot run, each from
 * its own slot, then prints one line for each and chooses the exit code.
 */
#include "main/run_status.h"

#include "sys/log.h"
#include "sys/utf8.h"

#include <cstdio>

namespace main_ {

namespace {

// The bytes are written unformatted, so a percent sign in a path or failure text is printed as it
// is.
void print(std::FILE* to, const std::string& line) { std::fwrite(line.data(), 1, line.size(), to); }

}  // namespace

int finish_screenshot_run(config::ScreenshotOutcome& outcome, config::RunStatus& status,
                          const std::filesystem::path& screenshot) {
    // Each slot is locked alone, never both at once.
    const config::ScreenshotOutcome::Value shot = outcome.take();
    const std::optional<std::string> failed_request = status.take();
    switch (shot.state) {
        case config::ScreenshotOutcome::State::Written:
            print(stdout, "screenshot written: " + sys::utf8::sanitize(screenshot.native()) + "\n");
            break;
        case config::ScreenshotOutcome::State::Failed:
            print(stderr, "error: screenshot not written: " + shot.failure + "\n");
            sys::log("screenshot not written: " + shot.failure);
            break;
        case config::ScreenshotOutcome::State::NotTaken:
            print(stderr, "error: the window closed before the screenshot was taken\n");
            break;
    }
    // Its request logged it when it failed.
    if (failed_request) print(stderr, "error: " + *failed_request + "\n");
    // A missing screenshot outranks a failed request: Failed or NotTaken returns 1 even when a
    // request also failed.
    if (shot.state != config::ScreenshotOutcome::State::Written) return 1;
    return failed_request ? 2 : 0;
}

}  // namespace main_
