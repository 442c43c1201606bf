// A lock that processes of one user take around a read-change-write of a shared
// file: an exclusive flock on a small file beside it.
#pragma once

#include <chrono>
#include <filesystem>

namespace sys {

// Held while alive; released on destruction and by the kernel when the process
// dies, so a killed holder never blocks the others.
class FileLock {
public:
    FileLock() = default;
    // Takes over a descriptor whose open file holds the lock.
    explicit FileLock(int locked_fd) : fd_(locked_fd) {}
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct LockResult {
    FileLock lock;
    int error_number = 0;    // errno when the lock file could not be opened or locked
    bool timed_out = false;  // another holder kept it past the wait
    bool ok() const { return lock.held(); }
};

// The lock file of a shared file: "<file>.lock" beside it.
std::filesystem::path lock_path_for(const std::filesystem::path& file);

// Takes the exclusive lock on `lock_file` (created when missing; its folder must
// exist), waiting at most `timeout` for another holder. Close-on-exec, so
// programs the holder starts never inherit it. Any thread; two calls in one
// process exclude each other like two processes do.
LockResult lock_exclusively(const std::filesystem::path& lock_file, std::chrono::milliseconds timeout);

}  // namespace sys
