// Whether two paths name one document, for the recent files and the history. Letter case tells
// names apart, as the file system does, unless both spellings reach one file (a file system that
// folds case) or the paths are drive paths (written on a system that folds case).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nav {

// The path made absolute (the working folder's; a drive path stays as written), then cut into
// components: the drive ("c:"), the root ("\" after a drive, "/" otherwise), the names. "." is
// dropped, ".." removes the name before it but never a drive or root. The components of a drive
// path are lower-cased (full Unicode mapping; invalid UTF-8 becomes U+FFFD); a native path keeps
// its names' bytes. A path that cannot be made absolute is taken as given.
std::vector<std::string> normalize_path(const std::filesystem::path& path);

// normalize_path's components of a path as it stands, without making it absolute.
std::vector<std::string> path_components(std::string_view path);

// True when the paths are equal component by component, else when they normalise alike, else
// when their normalised names differ only in letter case and both name the same existing file
// (same device and inode).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace nav
