#include "sys/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// glibc hands every .init_array function the program's arguments, so they can be
// had later without main passing them along. They are copied at once, before
// anything (an option parser) rearranges the array.
std::vector<std::string>& saved_arguments() {
    static std::vector<std::string> args;
    return args;
}

void keep_arguments(int argc, char** argv, char**) {
    auto& args = saved_arguments();
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
}

[[gnu::used, gnu::section(".init_array")]] void (*const keep_arguments_entry)(int, char**, char**) = keep_arguments;

}  // namespace

std::vector<std::string> command_line() { return saved_arguments(); }

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

unsigned processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::string error_text(int error_number) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(error_number, buf, sizeof buf);
    return s;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileHandle::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

OpenedFile open_regular_file(const std::string& path) {
    OpenedFile r;
    r.file = FileHandle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (r.file.get() < 0) {
        r.failure = ReadFailure{ReadError::Open, errno};
        return r;
    }
    struct stat st {};
    if (::fstat(r.file.get(), &st) != 0) {
        r.failure = ReadFailure{ReadError::Io, errno};
    } else if (!S_ISREG(st.st_mode)) {
        r.failure = ReadFailure{ReadError::NotRegular, 0};
    } else {
        r.size = static_cast<std::uint64_t>(st.st_size);
        const int flags = ::fcntl(r.file.get(), F_GETFL);
        if (flags < 0 || ::fcntl(r.file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            r.failure = ReadFailure{ReadError::Io, errno};
    }
    if (r.failure) r.file.reset();
    return r;
}

ReadResult read_file(const std::string& path, std::uint64_t limit) {
    ReadResult r;
    OpenedFile opened = open_regular_file(path);
    if (!opened.ok()) {
        r.failure = opened.failure;
        return r;
    }
    const int fd = opened.file.get();
    const std::uint64_t size = opened.size;
    if (size > limit) {
        r.failure = ReadFailure{ReadError::TooLarge, 0};
        return r;
    }
    // One buffer of the size fstat gave, filled in place.
    r.bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    auto fail = [&r](ReadError kind, int error_number) {
        r.bytes.clear();
        r.failure = ReadFailure{kind, error_number};
        return std::move(r);
    };
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ReadError::Io, errno);
        }
        if (n == 0) break;  // the file shrank
        got += static_cast<std::size_t>(n);
    }
    r.bytes.resize(got);
    if (got < size) return r;
    // The file may have grown since fstat (files under /proc report no size at all):
    // read on into a small buffer until its end, within the limit.
    std::uint8_t more[4096];
    for (;;) {
        const ssize_t n = ::read(fd, more, sizeof more);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ReadError::Io, errno);
        }
        if (n == 0) break;
        if (r.bytes.size() + static_cast<std::uint64_t>(n) > limit) return fail(ReadError::TooLarge, 0);
        r.bytes.insert(r.bytes.end(), more, more + n);
    }
    return r;
}

}  // namespace sys
