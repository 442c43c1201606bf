#include "nav/paths.h"

#include "sys/paths.h"
#include "sys/unicode.h"
#include "winpath/winpath.h"

namespace nav {

std::vector<std::string> path_components(std::string_view path) {
    const winpath::PathParts parts = winpath::split(path);
    std::vector<std::string> out;
    if (!parts.drive.empty()) out.push_back(sys::lower_case(parts.drive));
    // "\" is the root of a drive path; a native path keeps its own.
    if (parts.rooted) out.emplace_back(parts.drive.empty() ? "/" : "\\");
    const std::size_t mark = out.size();
    for (const std::string_view c : parts.components) {
        if (c == ".") continue;
        if (c == "..") {
            if (out.size() > mark) out.pop_back();
            continue;
        }
        out.push_back(sys::lower_case(c));
    }
    return out;
}

std::vector<std::string> normalize_path(const std::filesystem::path& path) {
    // A drive path has no working folder here: it is taken as written.
    if (winpath::is_drive_path(path.native())) return path_components(path.native());
    const sys::PathResult full = sys::full_path(path);
    return path_components(full.ok() ? full.path.native() : path.native());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return winpath::equal_components(a.native(), b.native()) || normalize_path(a) == normalize_path(b);
}

}  // namespace nav
