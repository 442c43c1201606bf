#include "winpath/native.h"

namespace winpath {

namespace {

bool drive_form(std::string_view p) {
    const bool letter = !p.empty() && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
    return letter && p.size() >= 2 && p[1] == ':';
}

bool separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<std::string> to_native(std::string_view p) {
    if (p.empty() || drive_form(p) || p.find('\0') != std::string_view::npos) return std::nullopt;
    // "\\server\share": reading it would mean a network share, which is not ours to reach.
    if (p.size() >= 2 && separator(p[0]) && separator(p[1])) return std::nullopt;
    std::string native;
    native.reserve(p.size() + 1);
    if (!separator(p[0])) native.push_back('/');
    for (const char c : p) native.push_back(c == '\\' ? '/' : c);
    return native;
}

}  // namespace winpath
