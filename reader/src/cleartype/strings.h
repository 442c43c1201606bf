// Text forms the GDI calls and the log lines of the ClearType path need.
#pragma once

#include <string>
#include <string_view>

namespace cleartype {

// UTF-16 form of UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view text);

// A family name as a LOGFONT face: UTF-16, cut to 31 units.
std::u16string face_name(std::string_view family);

// Whether UTF-8 text holds a control character, U+0000..U+001F or U+007F..U+009F.
bool has_control(std::string_view text);

// The text between double quotes for a log line: `"` and `\` escaped with a backslash, tab, line feed,
// carriage return and NUL as \t \n \r \0, other characters that do not print as \u{hex}.
std::string quoted(std::string_view text);

}  // namespace cleartype
