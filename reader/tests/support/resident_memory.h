// This process's resident memory as the system counts it, for the print's memory checks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace fixtures {

// A field of /proc/self/status in KiB ("VmRSS:", or "VmHWM:" for the peak since reset_peak);
// -1 when the system does not show it.
inline long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Starts the peak resident memory again from the current one; false when the system refuses.
inline bool reset_peak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

}  // namespace fixtures
