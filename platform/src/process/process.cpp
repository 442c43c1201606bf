/*
 * Starts external programs through posix_spawnp and waits for them, and finds programs on PATH.
 * run builds a null-terminated argument vector, sets up the child's descriptors and signal state
 * in a SpawnSetup, and spawns. It then loops on a non-blocking waitpid. Each pass drains the
 * captured stdout pipe or gives one tick to the caller's wait callback, so a child writing a lot
 * never stalls on a full pipe. Once the child is reaped, output still in the pipe is read until it
 * goes quiet for a tick. find_in_path walks PATH in the same order, so a lookup predicts whether a
 * spawn would find the program.
 */
#include "process/process.h"

#include "sys/sys.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace process {

namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Owns one descriptor. close() resets it to -1, so the write end can be closed early and the
// destructor then leaves it alone.
struct Fd {
    int fd = -1;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Reads what the pipe holds now; false once it reached its end.
bool read_available(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // Zero bytes means every writer has closed the pipe.
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // On the non-blocking read end, an empty but still open pipe gives EAGAIN, reported as
        // true. Any other error is treated as the end.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Waits up to `ms` for the pipe, then reads it; false once it reached its end.
bool poll_read(int fd, int ms, std::string& out) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error counts as "still open", so the caller tries again on its next
    // pass.
    if (::poll(&p, 1, ms) <= 0) return true;
    return read_available(fd, out);
}

void record_status(int status, Outcome& outcome) {
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

}  // namespace

Outcome run(std::span<const std::string> argv, const Options& options) {
    Outcome outcome;
    // An empty program name is reported as ENOENT, as if it was not found, and nothing is spawned.
    if (argv.empty() || argv.front().empty()) {
        outcome.spawn_error = ENOENT;
        return outcome;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes non-const pointers but does not write through them. The pointers refer
    // into `argv`'s strings, which outlive the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    Fd read_end, write_end;
    if (options.capture_stdout) {
        int fds[2];
        // O_CLOEXEC keeps both ends out of other children. The dup2 action still gives this child
        // its stdout, because dup2 clears close-on-exec on the new descriptor.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            outcome.spawn_error = errno;
            return outcome;
        }
        read_end.fd = fds[0];
        write_end.fd = fds[1];
        ::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&setup.actions, write_end.fd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing the reader holds open (settings lock, documents, the window's sockets) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // The child starts with the default signal handling and nothing blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGPIPE goes back to its default action in the child, so a child writing to a closed pipe
    // ends as it would when started from a shell.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    // The parent's copy must close right after the spawn. Otherwise the parent itself would still
    // hold a writer, and the pipe would never report its end.
    write_end.close();
    if (spawned != 0) {
        outcome.spawn_error = spawned;
        return outcome;
    }

    const int tick = static_cast<int>(WAIT_TICK.count());
    int status = 0;
    for (;;) {
        // WNOHANG lets the loop keep draining the pipe and calling the callback while the child
        // runs.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            record_status(status, outcome);
            break;
        }
        // A waitpid failure other than EINTR ends the loop with spawn_error set, so started() is
        // then false.
        if (r < 0 && errno != EINTR) {
            outcome.spawn_error = errno;
            break;
        }
        if (read_end.fd >= 0) {
            // With a callback, poll does not block, because the callback spends the tick. Without
            // one, poll waits up to the tick. At end of file the read end is closed.
            if (!poll_read(read_end.fd, options.wait ? 0 : tick, outcome.out)) read_end.close();
        } else if (!options.wait) {
            // With no pipe and no callback, this simply blocks until the child ends, retrying on
            // EINTR.
            while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
            if (r == pid) record_status(status, outcome);
            break;
        }
        if (options.wait) options.wait(WAIT_TICK);
    }
    // What the child wrote last; a grandchild that keeps the pipe open is not waited for.
    while (read_end.fd >= 0) {
        pollfd p{read_end.fd, POLLIN, 0};
        // Each poll waits at most one tick. Reading stops on a quiet tick, end of file or an
        // error.
        if (::poll(&p, 1, tick) <= 0 || !read_available(read_end.fd, outcome.out)) break;
    }
    return outcome;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name, const sys::EnvReader& env) {
    const auto usable = [](const std::filesystem::path& p) {
        struct stat st{};
        // access() checks execute permission for the real user and group IDs.
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path p(name);
        return usable(p) ? std::optional(p) : std::nullopt;
    }
    const std::optional<std::string> path = env ? env("PATH") : sys::env("PATH");
    // posix_spawnp's own default when PATH is unset.
    const std::string dirs = path ? *path : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry means the current directory. For example, "/usr/bin::/bin" tries
        // /usr/bin/lp, then ./lp, then /bin/lp.
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (usable(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace process
