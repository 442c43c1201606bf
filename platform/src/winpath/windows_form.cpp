#include "winpath/windows_form.h"

#include "winpath/winpath.h"

namespace winpath {

std::string to_windows_form(std::string_view native) {
    // The root goes with the leading separators: a page's own address then reads "file:///home/…",
    // as the links written in pages do, and to_native puts the root back. POSIX reads "//x" as "/x",
    // never a share. A first name that would read as a drive ("/C:/x") and the root alone keep one
    // '\', or their address would name a drive or nothing.
    std::string_view rest = native;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string out;
    out.reserve(native.size());
    if (rest.size() < native.size() && (rest.empty() || is_drive_path(rest))) out.push_back('\\');
    for (const char c : rest) out.push_back(c == '/' ? '\\' : c);
    return out;
}

}  // namespace winpath
