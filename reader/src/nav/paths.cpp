#include "nav/paths.h"

#include "sys/paths.h"
#include "sys/unicode.h"
#include "winpath/winpath.h"

#include <system_error>

namespace nav {

namespace {

std::vector<std::string> components(std::string_view path, bool fold) {
    const winpath::PathParts parts = winpath::split(path);
    std::vector<std::string> out;
    const auto name = [fold](std::string_view c) { return fold ? sys::lower_case(c) : std::string(c); };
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
        out.push_back(name(c));
    }
    return out;
}

std::filesystem::path full_or_given(const std::filesystem::path& path) {
    const sys::PathResult full = sys::full_path(path);
    return full.ok() ? full.path : path;
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
    // A drive path names a file of a system that folds letter case; here case tells names apart.
    return components(path, winpath::is_drive_path(path));
}

std::vector<std::string> normalize_path(const std::filesystem::path& path) {
    // A drive path has no working folder here: it is taken as written.
    if (winpath::is_drive_path(path.native())) return path_components(path.native());
    return path_components(full_or_given(path).native());
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (winpath::equal_components(a.native(), b.native())) return true;
    const std::vector<std::string> na = normalize_path(a), nb = normalize_path(b);
    if (na == nb) return true;
    // Names that differ only in letter case are one document where the file system folds case:
    // then both reach the same file.
    if (na.size() != nb.size()) return false;
    for (std::size_t i = 0; i < na.size(); ++i)
        if (na[i] != nb[i] && sys::lower_case(na[i]) != sys::lower_case(nb[i])) return false;
    if (winpath::is_drive_path(a.native()) || winpath::is_drive_path(b.native())) return false;
    std::error_code ec;
    return std::filesystem::equivalent(full_or_given(a), full_or_given(b), ec) && !ec;
}

}  // namespace nav
