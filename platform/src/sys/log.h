// The one way a line reaches the log file, and the process's log file that every module writes to.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace sys {

// Appends "[<unix seconds>] <text>\n" to the file at `path`, creating it when
// missing, and closes it again. The line goes out in a single append-mode
// write, so lines from other threads and other processes sharing the file never
// interleave inside one another. The text is written exactly as given (line
// feeds in it make a multi-line entry). Returns 0, or the errno of the failed
// open or write; a lost line has no other effect.
int log_line(const std::string& path, std::string_view text);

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

// The calling convention of every logging site: log the text when LOG_PATH is set.
void log(std::string_view text);

}  // namespace sys
