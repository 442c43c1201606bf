// Runs a body in a child process with a limit the test runner must not have: its address
// space limited to what it already holds plus some headroom, so that a runaway allocation
// ends there (sanitizers reserve their own shadow memory: under them there is no limit), or
// the size its files may grow to.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace fixtures {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool ADDRESS_SPACE_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool ADDRESS_SPACE_SANITIZED = true;
#else
inline constexpr bool ADDRESS_SPACE_SANITIZED = false;
#endif
#else
inline constexpr bool ADDRESS_SPACE_SANITIZED = false;
#endif

inline std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The text `body` returned in a child process set up by `limit`, or what went wrong: "no
// pipe", "no fork", "timed out", with " (ended by signal N)" when a signal ended the child.
inline std::string text_from_child(const std::function<void()>& limit, const std::function<std::string()>& body,
                                   int timeout_ms) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no fork";
    }
    if (pid == 0) {
        close(fds[0]);
        limit();
        const std::string text = body();
        const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string text;
    char buf[512];
    for (;;) {
        if (poll(&p, 1, timeout_ms) <= 0) {
            kill(pid, SIGKILL);
            text = "timed out";
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) text += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
}

// As text_from_child, the child's address space limited to what it already holds plus `headroom`.
inline std::string text_from_limited_child(std::uint64_t headroom, const std::function<std::string()>& body,
                                           int timeout_ms) {
    const auto limit = [headroom] {
        if (ADDRESS_SPACE_SANITIZED) return;
        const rlim_t most = address_space_in_use() + headroom;
        const rlimit r{most, most};
        setrlimit(RLIMIT_AS, &r);
    };
    return text_from_child(limit, body, timeout_ms);
}

// As text_from_child, no file the child writes growing past `bytes`: a write there fails with
// EFBIG ("File too large"), as one fails on a full disk, and ends nothing.
inline std::string text_from_child_with_files_up_to(rlim_t bytes, const std::function<std::string()>& body,
                                                    int timeout_ms) {
    const auto limit = [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &r);
    };
    return text_from_child(limit, body, timeout_ms);
}

}  // namespace fixtures
