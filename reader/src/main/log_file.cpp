/*
 * Finds the reader's log under the per-user data folder, shortens it when it has grown too large,
 * and brings logging up in set_up_log. The folder is made and the file trimmed before the path is
 * published and the panic and fatal-signal handlers start writing to it.
 */
#include "main/log_file.h"

#include "main/fatal_signals.h"
#include "main/panic.h"
#include "sys/atomic_file.h"
#include "sys/log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace main_ {

std::optional<std::filesystem::path> log_file_path(const sys::EnvReader& read_env) {
    auto folder = sys::local_app_data(read_env);
    if (!folder) return std::nullopt;
    return *folder / "Quorvin Reader" / "quorvin-reader.log";
}

void trim_log(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    std::vector<char> tail;
    // Only a regular file over LOG_TRIM_ABOVE is read. O_NONBLOCK keeps the open from waiting on a
    // FIFO.
    bool read_ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   static_cast<std::uint64_t>(st.st_size) > LOG_TRIM_ABOVE;
    if (read_ok) {
        // Only the tail is kept, so only the tail is read.
        tail.resize(LOG_KEEP_BYTES);
        // For example, a 2,000,000-byte log is read from offset 1,737,856 for its last 262,144
        // bytes.
        const off_t from = st.st_size - static_cast<off_t>(LOG_KEEP_BYTES);
        std::size_t got = 0;
        while (read_ok && got < tail.size()) {
            const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, from + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            // A zero read means the file got shorter; the trim is then abandoned and the file left
            // whole.
            read_ok = n > 0;
            if (read_ok) got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!read_ok) return;

    // Start at a line start, unless the only line feed ends the tail (or there is none).
    std::string_view keep(tail.data(), tail.size());
    const std::size_t lf = keep.find('\n');
    if (lf != std::string_view::npos && lf + 1 < keep.size()) keep.remove_prefix(lf + 1);
    (void)sys::write_atomically(path, keep);
}

std::optional<std::string> set_up_log(const sys::EnvReader& read_env) {
    auto path = log_file_path(read_env);
    if (!path) return std::nullopt;
    std::error_code ignored;
    // A failed folder creation is not reported here; it is left to the later writes to the log.
    std::filesystem::create_directories(path->parent_path(), ignored);
    trim_log(*path);
    sys::LOG_PATH.set(path->native());
    install_panic_hook(path->native());
    log_fatal_signals(path->native());
    return path->native();
}

}  // namespace main_
