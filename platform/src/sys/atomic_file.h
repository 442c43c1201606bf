// Replacing a file whole: other processes reading it meanwhile see the old
// content or the new one, never a mix of both.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace sys {

// Numbers the temporary files of this process; every call takes the next value,
// whatever file it replaces, so two calls never share a temporary name.
inline constinit std::atomic<std::uint64_t> TEMP_COUNTER{0};

// Writes `bytes` to "<file>.<pid>.<counter>.tmp" (never an existing file), forces it to
// disk and renames it over <file>: `path`, or the file a symbolic link there names (see
// link_destination), so the link stays and the file it names gets the content, or is made
// where a link naming nothing points. The replaced file's permission bits are kept, so a
// private file stays private. Returns 0, or the errno of the first failed step (ELOOP for
// links that lead round or past 40), in which case <file> is as it was and no temporary
// file remains. Any thread.
int write_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
int write_atomically(const std::filesystem::path& path, std::string_view bytes);

// The permission bits a file replacing `path` keeps: those of the regular file there (a link
// followed); none when there is no such file.
std::optional<mode_t> replaced_mode(const std::filesystem::path& path);

// The name that replacing `path` should write to, so that a symbolic link stays a link and the
// file it names gets the new content: `path` followed link by link (a relative link read from
// its own folder) to the first name that is no link; a link that names nothing leads to the
// name it holds. 0, or the errno of reading a link (ELOOP past 40 of them).
int link_destination(const std::filesystem::path& path, std::filesystem::path& out);

}  // namespace sys
