// Windows-form paths that the converter derives from file URLs, turned into
// paths of this system before any file is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winpath {

// The native path of a Windows-form path taken from a file URL: '\' becomes
// '/', and the path is absolute whether or not it began with a separator (a
// URL path never names the working directory). A drive path ("C:\x"), a host
// path ("\\server\x"), an empty path or one holding a NUL names no file here:
// nothing.
std::optional<std::string> to_native(std::string_view windows_form);

}  // namespace winpath
