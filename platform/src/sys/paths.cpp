#include "sys/paths.h"

#include "sys/sys.h"
#include "sys/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace sys {

namespace {

// Only a non-empty value starting with '/' counts, so a relative XDG_DATA_HOME or HOME is skipped.
std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& v) {
    if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
    return std::filesystem::path(*v);
}

// readlink into a string that grows until the target fits.
int read_link(const char* link, std::string& out) {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link, buf.data(), buf.size());
        if (n < 0) return errno;
        // readlink neither terminates nor reports truncation, so a result that fills the buffer
        // may be cut off; only a shorter one is known to be whole.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            out = std::move(buf);
            return 0;
        }
        // Doubling goes 256, 512 and so on up to 1048576 bytes, then gives up with ENAMETOOLONG.
        if (buf.size() >= (std::size_t{1} << 20)) return ENAMETOOLONG;
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::optional<std::filesystem::path> local_app_data(const EnvReader& read_env) {
    auto get = [&](const char* name) { return read_env ? read_env(name) : env(name); };
    if (auto v = get("LOCALAPPDATA")) {
        // A set but empty LOCALAPPDATA yields none instead of falling through to XDG_DATA_HOME or
        // HOME.
        if (v->empty()) return std::nullopt;
        return std::filesystem::path(*v);
    }
    if (auto xdg = absolute_or_none(get("XDG_DATA_HOME"))) return xdg;
    if (auto home = absolute_or_none(get("HOME"))) return *home / ".local" / "share";
    return std::nullopt;
}

namespace {
const std::function<PathResult()>* executable_stand_in = nullptr;
}  // namespace

ScopedExecutablePath::ScopedExecutablePath(std::function<PathResult()> source)
    : source_(std::move(source)), previous_(std::exchange(executable_stand_in, &source_)) {}

ScopedExecutablePath::~ScopedExecutablePath() { executable_stand_in = previous_; }

PathResult executable_path() {
    if (executable_stand_in != nullptr) return (*executable_stand_in)();
    PathResult r;
    std::string target;
    r.error_number = read_link("/proc/self/exe", target);
    if (r.ok()) r.path = std::move(target);
    return r;
}

FinalPathAndStat final_path_and_stat(const std::filesystem::path& path) {
    FinalPathAndStat r;
    // O_PATH opens without read access and without blocking on FIFOs. The descriptor holds the
    // object, so the resolved name and the fstat below describe the same file.
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        r.error_number = errno;
        return r;
    }
    std::string target;
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (read_link(proc.c_str(), target) != 0) {
        // Without /proc, resolve by name instead (open to a rename in between).
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            r.error_number = errno;
            ::close(fd);
            return r;
        }
        target = resolved;
        std::free(resolved);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error_number = errno;
        ::close(fd);
        return r;
    }
    ::close(fd);
    r.path = std::move(target);
    // A negative size or a pre-1970 time is clamped to 0.
    r.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    r.modified = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    r.directory = S_ISDIR(st.st_mode);
    return r;
}

PathResult full_path(const std::filesystem::path& path) {
    PathResult r;
    if (path.empty()) {
        r.error_number = EINVAL;
        return r;
    }
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) {
        r.error_number = ec.value() != 0 ? ec.value() : EINVAL;
        return r;
    }
    r.path = abs.lexically_normal();
    // "/a/b/.." names the folder "/a", not "/a/": only a separator the caller
    // wrote at the end is kept.
    std::filesystem::path last = path.filename();
    // For example, "/a/b/.." normalizes to "/a/", whose filename is empty, so its parent "/a" is
    // taken. The root "/" has no relative path and stays as it is.
    if ((last == "." || last == "..") && r.path.filename().empty() && r.path.has_relative_path())
        r.path = r.path.parent_path();
    return r;
}

std::string shown_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

}  // namespace sys
