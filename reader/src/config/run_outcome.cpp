/*
 * Each slot guards its value with its own mutex, so one thread can store while another reads. Both
 * take methods reset the slot: a second take sees NotTaken or no message.
 */
#include "config/run_outcome.h"

#include <utility>

namespace config {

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
    // Swaps in a default Value, which is NotTaken with an empty failure text.
    return std::exchange(value_, Value{});
}

ScreenshotOutcome::State ScreenshotOutcome::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_.state;
}

void RunStatus::report(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first report wins; a later failure never replaces the message already kept.
    if (!message_) message_ = std::move(message);
}

std::optional<std::string> RunStatus::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(message_, std::nullopt);
}

}  // namespace config
