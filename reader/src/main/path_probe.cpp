/*
 * Probes a path with one link-following stat call: a regular file gives its size, and anything
 * else, or a failed call, counts as missing.
 */
#include "main/path_probe.h"

#include <sys/stat.h>

namespace main_ {

sidebar::ProbeOutcome path_is_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return sidebar::ProbeOutcome::missing();
    return sidebar::ProbeOutcome::regular(static_cast<std::uint64_t>(st.st_size));
}

}  // namespace main_
