#include "sys/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// On Linux a rename reaches the disk only with its folder; the new content is
// already there, so a failure here changes nothing for the caller.
void sync_folder(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int write_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::uint64_t counter = TEMP_COUNTER.fetch_add(1, std::memory_order_relaxed);
    // A link stays in place and the file it names is replaced, from beside it, so the rename
    // never crosses file systems.
    std::filesystem::path destination;
    if (const int error = link_destination(path, destination); error != 0) return error;
    const std::string temp = destination.native() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter) + ".tmp";

    // O_EXCL: a stale temporary of the same name is never written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;

    int error = 0;
    // Before any byte goes in, so the content is never readable more widely than the old file.
    if (const std::optional<mode_t> mode = replaced_mode(destination); mode && ::fchmod(fd, *mode) != 0)
        error = errno;
    if (error == 0) error = write_all(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::rename(temp.c_str(), destination.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    sync_folder(destination);
    return 0;
}

int write_atomically(const std::filesystem::path& path, std::string_view bytes) {
    return write_atomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<mode_t> replaced_mode(const std::filesystem::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return std::nullopt;
    return old.st_mode & 07777;
}

int link_destination(const std::filesystem::path& path, std::filesystem::path& out) {
    // As many as the kernel follows in one path before ELOOP.
    constexpr int MOST_LINKS = 40;
    std::filesystem::path at = path;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        struct stat st {};
        // A name that cannot be looked at is where the writing fails, with its own error.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = std::move(at);
            return 0;
        }
        std::string held(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = 0;
        while ((n = ::readlink(at.c_str(), held.data(), held.size())) >= static_cast<ssize_t>(held.size()))
            held.resize(held.size() * 2);
        if (n < 0) return errno;
        held.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(held);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return ELOOP;
}

}  // namespace sys
