// Whether a path names a regular file, letters compared without regard to case
// where the name on disk differs: a document linked as "Page.HTM" is found as
// "page.htm". Each thread keeps the folder listings it made.
#pragma once

#include <string>
#include <string_view>

namespace crawl {

// A regular file at `path` (links followed), or one found by walking its
// components and taking, where a name is missing, the first entry of the
// folder (names in byte order) whose full Unicode lower case is the same.
// Only existence is decided: the caller keeps using `path` itself.
bool file_exists(const std::string& path);

// The full Unicode lower case of a name, character by character without
// context; bytes that are not UTF-8 become U+FFFD first.
std::string lower_name(std::string_view name);

}  // namespace crawl
