#include "sys/log.h"

#include "sys/clock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

int log_line(const std::string& path, std::string_view text) {
    char stamp[32];
    int n = std::snprintf(stamp, sizeof stamp, "[%llu] ", static_cast<unsigned long long>(unix_seconds()));
    std::string line;
    line.reserve(static_cast<std::size_t>(n) + text.size() + 1);
    line.append(stamp, static_cast<std::size_t>(n));
    line.append(text);
    line.push_back('\n');

    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    int result = 0;
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            result = errno;
            break;
        }
        if (w == 0) {
            result = EIO;
            break;
        }
        // A short write only happens when the disk fills or a signal lands
        // mid-way; the rest still goes to the end of the file.
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0 && result == 0 && errno != EINTR) result = errno;
    return result;
}

bool LogPath::set(std::string path) {
    // Never freed: the log path outlives every thread that may still log at exit.
    auto* owned = new std::string(std::move(path));
    const std::string* expected = nullptr;
    if (path_.compare_exchange_strong(expected, owned, std::memory_order_acq_rel)) return true;
    delete owned;
    return false;
}

void log(std::string_view text) {
    if (const std::string* path = LOG_PATH.get()) log_line(*path, text);
}

}  // namespace sys
