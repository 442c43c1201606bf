// The Windows folder and case-insensitive file lookup within it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sys {

// WINDIR when it is set and not empty; otherwise (where Windows would use "C:\Windows") the folder
// <exe dir>/../share/quorvin-reader, whose Fonts/ folder the build fills with links to Debian fonts.
// The second form takes the environment reader and the running program's path (empty: ask /proc/self/exe), so
// tests need not touch the process. Returns an empty path only when neither WINDIR nor the program's own path
// is known.
std::filesystem::path windows_dir();
std::filesystem::path windows_dir(const std::function<std::optional<std::string>(const char*)>& env,
                                  const std::filesystem::path& exe);

// `name` inside `folder`: the exact name when it exists, else the first entry (in sorted order) whose name
// equals it in ASCII case-insensitive comparison, as Windows file names compare; the exact path when
// nothing matches, so the caller's open fails as it would have.
std::filesystem::path find_file_nocase(const std::filesystem::path& folder, const std::string& name);

}  // namespace sys
