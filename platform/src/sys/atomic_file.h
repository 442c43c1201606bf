// Replacing a file whole: other processes reading it meanwhile see the old
// content or the new one, never a mix of both.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace sys {

// Numbers the temporary files of this process; every call takes the next value,
// whatever file it replaces, so two calls never share a temporary name.
inline constinit std::atomic<std::uint64_t> TEMP_COUNTER{0};

// Writes `bytes` to "<path>.<pid>.<counter>.tmp" (never an existing file), forces
// it to disk and renames it over `path`; the replaced file's permission bits are
// kept, so a private file stays private. Returns 0, or the errno of the first
// failed step, in which case `path` is as it was and no temporary file remains.
// Any thread.
int write_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
int write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sys
