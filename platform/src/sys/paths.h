// Where the program's files live, and canonical forms of paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sys {

// Reads one environment variable: nothing when unset, "" when set but empty.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The per-user data folder, the parent of the program's own folder.
// LOCALAPPDATA when set (set but empty: none, so logging and saved settings stay
// off); when unset, XDG_DATA_HOME if it is an absolute path, else
// $HOME/.local/share when HOME is absolute; else none.
// `read_env` defaults to the process environment.
std::optional<std::filesystem::path> local_app_data(const EnvReader& read_env = {});

// A path, or why it could not be had.
struct PathResult {
    std::filesystem::path path;
    int error_number = 0;  // errno when the path could not be had
    bool ok() const { return error_number == 0; }
};

// The running program's full path.
PathResult executable_path();

// While alive, executable_path() answers with `source` instead: a test's program that has
// gone, or that lives under a path that is not UTF-8.
class ScopedExecutablePath {
public:
    explicit ScopedExecutablePath(std::function<PathResult()> source);
    ~ScopedExecutablePath();
    ScopedExecutablePath(const ScopedExecutablePath&) = delete;
    ScopedExecutablePath& operator=(const ScopedExecutablePath&) = delete;

private:
    std::function<PathResult()> source_;
    const std::function<PathResult()>* previous_;
};

// The identity of an existing file or folder: its path with every link resolved,
// its size and its last-write time.
struct FinalPathAndStat {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // whole seconds since 1970; 0 for earlier times
    bool directory = false;
    int error_number = 0;        // errno when the path could not be opened or read
    bool ok() const { return error_number == 0; }
};

// Opens the path without reading it (folders and FIFOs too, never blocking) and
// reports where it really is.
FinalPathAndStat final_path_and_stat(const std::filesystem::path& path);

// The absolute form of a path: relative to the current folder, "." and ".."
// removed lexically, links left as they are; a final "." or ".." leaves no
// separator at the end ("/a/b/.." gives "/a"). Fails (EINVAL) on an empty path or
// when the current folder cannot be read.
PathResult full_path(const std::filesystem::path& path);

// A path as the log and the window show it: its bytes as valid UTF-8.
std::string shown_path(const std::filesystem::path& path);

}  // namespace sys
