// The Windows form of a native path, for the converter's URL code, which names
// files the Windows way.
#pragma once

#include <string>
#include <string_view>

namespace winpath {

// Every '/' written as '\', an absolute path without its root: "/home/u/a.htm"
// gives "home\u\a.htm", whose file URL is "file:///home/u/a.htm". Repeated
// leading separators are one root. The root alone, and a path whose first name
// reads as a drive ("/C:/x"), keep one leading '\' ("\", "\C:\x"). to_native
// turns each back.
std::string to_windows_form(std::string_view native);

}  // namespace winpath
