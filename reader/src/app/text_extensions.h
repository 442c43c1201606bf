// The file-name extensions the reader converts as text or HTML. Dropped files and the
// Open dialog's text filter share this one list, so what can be opened one way can be
// opened the other.
#pragma once

#include <array>
#include <string_view>

namespace app {

// Lower case, without the dot, in the order the Open dialog's filter lists them.
inline constexpr std::array<std::string_view, 30> TEXT_EXTENSIONS = {
    "txt", "text", "log", "md", "py", "cs", "rs", "js", "ts", "json",
    "ini", "cfg", "csv", "html", "htm", "xhtml", "xhtm", "shtml", "shtm", "c",
    "h", "cpp", "java", "sql", "yaml", "yml", "toml", "bat", "ps1", "sh",
};

}  // namespace app
