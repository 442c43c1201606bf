// External programs, started without a shell: an argument vector for posix_spawnp, stdin
// on /dev/null, no descriptor of the reader's inherited, and a wait on the child's own pid.
// While a modal child runs, a wait callback lets the window keep answering the desktop.
#pragma once

#include "sys/paths.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace process {

// How long one call of the wait callback may block, and how often it is called.
inline constexpr std::chrono::milliseconds WAIT_TICK{50};

// Called again and again while the child runs; may block up to the time it is given.
using WaitCallback = std::function<void(std::chrono::milliseconds longest)>;

struct Options {
    bool capture_stdout = false;  // otherwise the child writes to the reader's own stdout
    WaitCallback wait;            // empty: the caller just waits
};

struct Outcome {
    int spawn_error = 0;             // errno when the program could not be started
    std::optional<int> exit_code;    // the child exited with this code
    std::optional<int> signal;       // the child was ended by this signal
    std::string out;                 // its standard output, when captured

    bool started() const { return spawn_error == 0; }
    bool exited_with(int code) const { return exit_code == code; }
};

// Runs argv[0], found on PATH, with `argv` as its arguments and waits for it to end.
// Never fails by throwing: an empty `argv` or a failed start is a spawn_error.
Outcome run(std::span<const std::string> argv, const Options& options = {});

// The executable regular file PATH finds for `name` (a name with "/" is taken as it
// stands); none when there is none. `env` reads the environment (empty: the process's).
std::optional<std::filesystem::path> find_in_path(std::string_view name, const sys::EnvReader& env = {});

}  // namespace process
