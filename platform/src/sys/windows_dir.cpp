/*
 * Finds the folder the program treats as the Windows directory and looks up files in it regardless
 * of ASCII case. windows_dir prefers WINDIR, then a share folder beside a given executable, then
 * one beside the running program found through /proc/self/exe, which it works out once.
 * find_file_nocase tries the exact name first and scans the folder only when that name is absent.
 */
#include "sys/windows_dir.h"

#include "sys/sys.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace sys {

namespace fs = std::filesystem;

namespace {

fs::path own_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // A failed link read gives an empty path, which beside_program passes on as an empty result.
    return ec ? fs::path() : p;
}

fs::path beside_program(const fs::path& program) {
    if (program.empty()) return fs::path();
    // For instance /opt/app/bin/reader gives /opt/app/share/quorvin-reader once ".." is resolved.
    return (program.parent_path() / ".." / "share" / "quorvin-reader").lexically_normal();
}

bool ascii_iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only A to Z are folded; other bytes, including those of UTF-8 names, must match
               // exactly.
               auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

}  // namespace

fs::path windows_dir() { return windows_dir(&sys::env, fs::path()); }

fs::path windows_dir(const std::function<std::optional<std::string>(const char*)>& env, const fs::path& exe) {
    if (auto v = env("WINDIR"); v && !v->empty()) return fs::path(*v);
    if (!exe.empty()) return beside_program(exe);
    // Worked out once: the font mapper asks for the folder on every font it makes.
    static const fs::path own = beside_program(own_executable());
    return own;
}

fs::path find_file_nocase(const fs::path& folder, const std::string& name) {
    fs::path exact = folder / name;
    std::error_code ec;
    // symlink_status makes a dangling link count as present, so its exact path is returned.
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    std::vector<std::string> hits;
    // An unreadable folder sets ec and ends the scan, leaving hits empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (ascii_iequal(entry, name)) hits.push_back(entry);
    }
    if (hits.empty()) return exact;
    // Sorting makes the choice independent of directory order: with "ARIAL.TTF" and "arial.ttf"
    // both present, the upper-case name sorts first.
    std::sort(hits.begin(), hits.end());
    return folder / hits.front();
}

}  // namespace sys
