#include "sys/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace sys {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases its flock.
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path lock_path_for(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

LockResult lock_exclusively(const std::filesystem::path& lock_file, std::chrono::milliseconds timeout) {
    LockResult result;
    // Read-only is enough for flock, and works where the file exists in a folder we cannot write.
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        result.error_number = errno;
        return result;
    }
    // Polling keeps the wait bounded without signals or threads; holders keep it for milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            result.lock = FileLock(fd);
            return result;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            result.error_number = error;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            result.error_number = error;
            result.timed_out = true;
            return result;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

}  // namespace sys
