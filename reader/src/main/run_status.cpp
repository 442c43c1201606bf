#include "main/run_status.h"

#include "main/log.h"
#include "main/options.h"

#include <cstdio>
#include <utility>

namespace main_ {

void ScreenshotOutcome::set_written() {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = {State::Written, {}};
}

void ScreenshotOutcome::set_failed(std::string failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = {State::Failed, std::move(failure)};
}

ScreenshotOutcome::Value ScreenshotOutcome::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(value_, Value{});
}

ScreenshotOutcome::State ScreenshotOutcome::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_.state;
}

void RunStatus::report(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!message_) message_ = std::move(message);
}

std::optional<std::string> RunStatus::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(message_, std::nullopt);
}

namespace {

void print(std::FILE* to, const std::string& line) { std::fwrite(line.data(), 1, line.size(), to); }

}  // namespace

int finish_screenshot_run(ScreenshotOutcome& outcome, RunStatus& status, const std::filesystem::path& screenshot) {
    // Each slot is locked alone, never both at once.
    const ScreenshotOutcome::Value shot = outcome.take();
    const std::optional<std::string> failed_request = status.take();
    switch (shot.state) {
        case ScreenshotOutcome::State::Written:
            print(stdout, "screenshot written: " + displayed(screenshot.native()) + "\n");
            break;
        case ScreenshotOutcome::State::Failed:
            print(stderr, "error: screenshot not written: " + shot.failure + "\n");
            log("screenshot not written: " + shot.failure);
            break;
        case ScreenshotOutcome::State::NotTaken:
            print(stderr, "error: the window closed before the screenshot was taken\n");
            break;
    }
    // Its request logged it when it failed.
    if (failed_request) print(stderr, "error: " + *failed_request + "\n");
    if (shot.state != ScreenshotOutcome::State::Written) return 1;
    return failed_request ? 2 : 0;
}

}  // namespace main_
