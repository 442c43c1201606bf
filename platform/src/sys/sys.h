// Small system services shared by every part of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// The value of an environment variable; an unset variable is nothing, a set but
// empty one is an empty string.
std::optional<std::string> env(const char* name);

// Logical processors this process may run on (at least 1).
unsigned processor_count();

// Why a whole-file read failed.
enum class ReadError {
    Open,        // the file could not be opened (errno kept)
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // longer than the caller's limit
    Io,          // a read failed (errno kept)
};

struct ReadFailure {
    ReadError kind;
    int error_number = 0;  // errno where one applies
};

// A file descriptor closed when its owner goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int get() const { return fd_; }
    void reset() noexcept;

private:
    int fd_ = -1;
};

// A regular file open for reading, with the size its metadata gave.
struct OpenedFile {
    FileHandle file;
    std::uint64_t size = 0;
    std::optional<ReadFailure> failure;  // Open, NotRegular or Io
    bool ok() const { return !failure; }
};

// Opens `path` for reading non-blocking, close-on-exec and without taking a terminal,
// so a FIFO or device named by the user can never hang the caller; anything but a
// regular file is refused before a byte is read. The descriptor then blocks again, as
// reads of a regular file do anyway.
OpenedFile open_regular_file(const std::string& path);

// Reads a regular file whole, at most `limit` bytes. Opens non-blocking and
// close-on-exec so a FIFO or device named by the user can neither hang the
// caller nor grow memory without end.
struct ReadResult {
    std::vector<std::uint8_t> bytes;
    std::optional<ReadFailure> failure;
    bool ok() const { return !failure; }
};
ReadResult read_file(const std::string& path, std::uint64_t limit);

// The system's text for an errno value.
std::string error_text(int error_number);

// The program's arguments after its own name, as the bytes the kernel handed
// over (already split; no quoting rules apply, and they need not be UTF-8).
std::vector<std::string> command_line();

// Nothing to do: a process inherits its parent's standard output and error.
inline void attach_parent_console() {}

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// The light theme's page background: opaque white, the usual window colour.
// The desktop is not asked; the dark theme is the reader's own setting.
inline Colour window_colour() { return {255, 255, 255, 255}; }

}  // namespace sys
