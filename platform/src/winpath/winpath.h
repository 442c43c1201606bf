// Windows path forms on a POSIX system: the reader keeps and compares paths that
// may be written either way (settings made on Windows, drive paths in tests).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winpath {

// A path in a Windows drive form: an ASCII letter and a colon ("C:\Docs", "c:/x",
// "D:rel").
bool is_drive_path(std::string_view path);

// Whether two paths name the same place component by component. Two drive paths:
// the drive letter compares without regard to case, '\' and '/' both separate,
// the rest of each component compares exactly. Any other path: '/' alone
// separates ('\' is an ordinary character of a POSIX name). Either way repeated
// separators, a trailing separator and "." components do not count, while a
// leading root does; ".." is an ordinary component. A drive path never equals
// another form.
bool equal_components(std::string_view a, std::string_view b);

// A path taken apart by the separator rules of equal_components: the drive as
// written ("C:", empty for any other path), whether a root separator follows it,
// then the components in order, "." and ".." kept; empty components are dropped.
struct PathParts {
    std::string_view drive;
    bool rooted = false;
    std::vector<std::string_view> components;
};
PathParts split(std::string_view path);

// A hash that agrees with equal_components: equal paths hash alike.
std::size_t hash_components(std::string_view path);

// The native path of a Windows-form path taken from a file URL: '\' becomes
// '/', and the path is absolute whether or not it began with a separator (a
// URL path never names the working directory). The host "localhost" is this
// machine ("\\localhost\x" is "/x"). A drive path ("C:\x"), any other host path
// ("\\server\x"), an empty path or one holding a NUL names no file here:
// nothing.
std::optional<std::string> to_native(std::string_view windows_form);

}  // namespace winpath
