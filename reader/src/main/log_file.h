// The reader's log file: where it lives, its trimming and its start-up. Lines reach it
// through sys::log.
#pragma once

#include "sys/paths.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace main_ {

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

// The log's start-up, in order: path, folder, trimming, LOG_PATH, panic hook, then the
// report of fatal signals.
// Returns the path, or none when the run has no log (then no folder is made and
// panics keep the default report). Once per process, on the main thread, before
// any other thread starts.
std::optional<std::string> set_up_log(const sys::EnvReader& read_env = {});

}  // namespace main_
