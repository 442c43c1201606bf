// The Windows form of a native path, for the converter's URL code, which names
// files the Windows way.
#pragma once

#include <string>
#include <string_view>

namespace winpath {

// Every '/' written as '\': "/home/u/a.htm" gives "\home\u\a.htm". to_native
// turns it back.
std::string to_windows_form(std::string_view native);

}  // namespace winpath
