// Whether two paths name one document, for the recent files and the history: letter case
// never tells documents apart here (the settings entries, keyed exactly, are another matter).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nav {

// The path made absolute (the working folder's; a drive path stays as written), then cut into
// components: the drive ("c:"), the root ("\" after a drive, "/" otherwise), the names. "." is
// dropped, ".." removes the name before it but never a drive or root. Each component is
// lower-cased (full Unicode mapping; invalid UTF-8 becomes U+FFFD). A path that cannot be made
// absolute is taken as given.
std::vector<std::string> normalize_path(const std::filesystem::path& path);

// normalize_path's components of a path as it stands, without making it absolute.
std::vector<std::string> path_components(std::string_view path);

// True when the paths are equal component by component, else when they normalise alike.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace nav
