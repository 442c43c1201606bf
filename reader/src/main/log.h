// The reader's log: where its lines go and the one call that writes them.
#pragma once

#include "sys/paths.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace main_ {

// The log file's path, set once at start-up on the main thread before any other
// thread starts; while it is unset nothing is logged. Readers take it with an
// acquiring load, so a thread that sees the path sees it whole.
class LogPath {
public:
    // The path, or null while logging is off. The string lives until the process ends
    // (threads still running at exit may log).
    const std::string* get() const noexcept { return path_.load(std::memory_order_acquire); }

    // Stores the path; only the first call takes effect. Returns whether this one did.
    bool set(std::string path);

    // Tests only: points the log elsewhere (or turns it off with nullptr). The
    // previous string is kept alive, as a thread may still hold it.
    void replace_for_testing(const std::string* path) noexcept { path_.store(path, std::memory_order_release); }

private:
    std::atomic<const std::string*> path_{nullptr};
};

inline constinit LogPath LOG_PATH;

// Appends "[<unix seconds>] <text>\n" to the file at `path` (created when missing)
// in one append-mode write, so lines of other threads and processes never
// interleave. Returns 0 or the errno of the failed open or write; callers ignore it.
int log_line(const std::string& path, std::string_view text);

// The calling convention of every logging site: log the text when LOG_PATH is set.
void log(std::string_view text);

// A log longer than this at start-up is cut down to its last LOG_KEEP_BYTES.
inline constexpr std::uint64_t LOG_TRIM_ABOVE = 1'048'576;
inline constexpr std::uint64_t LOG_KEEP_BYTES = 262'144;

// "<LOCALAPPDATA>/Quorvin Reader/quorvin-reader.log"; none when the per-user data
// folder is unknown (LOCALAPPDATA set but empty). `read_env` defaults to the
// process environment.
std::optional<std::filesystem::path> log_file_path(const sys::EnvReader& read_env = {});

// Cuts a log longer than LOG_TRIM_ABOVE down to its last LOG_KEEP_BYTES, from
// the first line start among them (the whole tail when it has none but at its
// very end), replacing the file whole. A file that cannot be read or replaced
// stays as it is; nothing is reported.
void trim_log(const std::filesystem::path& path);

// The log's start-up, in order: path, folder, trimming, LOG_PATH, panic hook.
// Returns the path, or none when the run has no log (then no folder is made and
// panics keep the default report). Once per process, on the main thread, before
// any other thread starts.
std::optional<std::string> set_up_log(const sys::EnvReader& read_env = {});

}  // namespace main_
