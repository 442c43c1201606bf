/*
 * Implements the path rules the reader uses to compare and store Windows and POSIX path forms.
 * Components turns a path into a drive letter (lowered), a rooted flag and a stream of components
 * that skips empty and "." entries. equal_components walks two such streams in step, and
 * hash_components feeds the same stream into FNV-1a, so the two agree on which differences count.
 * split applies the same separator rules but keeps every non-empty component as written. to_native
 * stands apart: it always treats both '\' and '/' as separators and turns a URL-derived path into
 * an absolute native one.
 */
#include "winpath/winpath.h"

#include <cstdint>

namespace winpath {

namespace {

// ASCII only, so the answer never depends on the locale.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lowers A–Z alone, so drive letters and the host "localhost" compare without regard to case in
// any locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A path taken apart: what precedes its components, then the components one by one.
class Components {
public:
    // drive_ is set in the initializer, before separator() is first used on the line that sets
    // rooted_. For a drive path the letter is kept lowered and the two-character prefix is cut, so
    // "C:\x" is rooted and "c:x" is not. letter_ stays 0 for every other path, so two non-drive
    // paths always agree on it.
    explicit Components(std::string_view path) : drive_(is_drive_path(path)) {
        if (drive_) {
            letter_ = lower(path[0]);
            path.remove_prefix(2);
        }
        rooted_ = !path.empty() && separator(path[0]);
        rest_ = path;
    }

    // The three accessors give the prefix that equal_components and hash_components compare before
    // any component.
    bool drive() const { return drive_; }
    char letter() const { return letter_; }
    bool rooted() const { return rooted_; }

    // The next component that counts; false at the end.
    bool next(std::string_view& component) {
        for (;;) {
            while (!rest_.empty() && separator(rest_[0])) rest_.remove_prefix(1);
            if (rest_.empty()) return false;
            std::size_t n = 0;
            while (n < rest_.size() && !separator(rest_[n])) ++n;
            component = rest_.substr(0, n);
            rest_.remove_prefix(n);
            if (component != ".") return true;
        }
    }

private:
    // '\' separates only in a drive path; in a POSIX path it is an ordinary character of a name.
    bool separator(char c) const { return c == '/' || (drive_ && c == '\\'); }

    bool drive_ = false;
    char letter_ = 0;
    bool rooted_ = false;
    std::string_view rest_;
};

}  // namespace

// Two characters are enough, so "C:" alone and "D:rel" count; a digit or any non-ASCII byte before
// the colon does not.
bool is_drive_path(std::string_view path) { return path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':'; }

// Exact equality is checked first so identical strings skip parsing. Otherwise the drive, the
// letter and the root must all match before any component is looked at. Example: "/a//b/" equals
// "/a/./b", but "a/b" differs from "/a/b" on the root.
bool equal_components(std::string_view a, std::string_view b) {
    if (a == b) return true;
    Components ca(a), cb(b);
    if (ca.drive() != cb.drive() || ca.letter() != cb.letter() || ca.rooted() != cb.rooted()) return false;
    std::string_view x, y;
    for (;;) {
        const bool more_a = ca.next(x);
        const bool more_b = cb.next(y);
        // One path ran out of components before the other, so their counts differ.
        if (more_a != more_b) return false;
        if (!more_a) return true;
        if (x != y) return false;
    }
}

// Unlike Components, this keeps "." and keeps the drive with its case as written. Example:
// "C:\a\\b\" gives drive "C:", rooted, components "a" and "b".
PathParts split(std::string_view path) {
    PathParts parts;
    const bool drive = is_drive_path(path);
    if (drive) {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    const auto separator = [drive](char c) { return c == '/' || (drive && c == '\\'); };
    parts.rooted = !path.empty() && separator(path[0]);
    while (!path.empty()) {
        std::size_t n = 0;
        while (n < path.size() && !separator(path[n])) ++n;
        if (n > 0) parts.components.push_back(path.substr(0, n));
        // The separator after the run is dropped with it, except at the end of the string, where n
        // + 1 would reach past it.
        path.remove_prefix(n == path.size() ? n : n + 1);
    }
    return parts;
}

std::size_t hash_components(std::string_view path) {
    // FNV-1a over the prefix and the components, each component closed by a byte no
    // component holds, so "ab"/"c" and "a"/"bc" differ.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    Components c(path);
    // A drive letter is never 0, so a drive path always differs here from a path with no drive.
    mix(c.drive() ? static_cast<unsigned char>(c.letter()) : 0);
    // Rooted and unrooted paths mix different bytes, so "/a" and "a" hash apart, as
    // equal_components tells them apart.
    mix(c.rooted() ? 1 : 2);
    std::string_view component;
    while (c.next(component)) {
        for (const char ch : component) mix(static_cast<unsigned char>(ch));
        mix('/');
    }
    return static_cast<std::size_t>(h);
}

// Both separators count here whatever the form, because the path comes from a URL and not from a
// drive path.
std::optional<std::string> to_native(std::string_view p) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // A drive path and a NUL are refused before the host check. A native path can hold no NUL.
    if (p.empty() || is_drive_path(p) || p.find('\0') != std::string_view::npos) return std::nullopt;
    if (p.size() >= 2 && separator(p[0]) && separator(p[1])) {
        // A host "localhost" is this machine ("file://localhost/x" is "/x"); any other names a
        // network share, which is not ours to reach.
        p.remove_prefix(2);
        // Measures the host up to the next separator. An empty host, as in "\\\x", is refused as
        // well, because its length is not 9.
        std::size_t host = 0;
        while (host < p.size() && !separator(p[host])) ++host;
        constexpr std::string_view kLocal = "localhost";
        if (host != kLocal.size()) return std::nullopt;
        for (std::size_t i = 0; i < host; ++i)
            if (lower(p[i]) != kLocal[i]) return std::nullopt;
        // After the host, p is either empty or starts with a separator. Example: "\\LOCALHOST\x"
        // leaves "\x", which gives "/x".
        p.remove_prefix(host);
        if (p.empty()) return "/";
    }
    std::string native;
    // One byte more than p for the '/' that a path with no leading separator gets.
    native.reserve(p.size() + 1);
    if (!separator(p[0])) native.push_back('/');
    for (const char c : p) native.push_back(c == '\\' ? '/' : c);
    return native;
}

}  // namespace winpath
