// The results of a --screenshot run, handed from the window back to the program's entry
// through two shared slots.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace config {

// Was the capture written. Shared by reference counting between the entry and
// the window; the last store wins.
class ScreenshotOutcome {
public:
    enum class State : std::uint8_t { NotTaken, Written, Failed };
    struct Value {
        State state = State::NotTaken;
        std::string failure;  // Failed: why, e.g. "<path>: <error text>"
    };

    void set_written();
    void set_failed(std::string failure);
    // The value, leaving the slot not taken.
    Value take();
    // The state, leaving the slot as it is.
    State state();

private:
    std::mutex mutex_;
    Value value_;
};

// The first failure of a start-up request (--path, --follow); later ones are
// dropped. Shared like ScreenshotOutcome.
class RunStatus {
public:
    // Keeps `message` unless a message is already there.
    void report(std::string message);
    // The message, leaving the slot empty.
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> message_;
};

}  // namespace config
