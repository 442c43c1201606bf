// What the reader takes as a place to go: the Go-to field's entry, and the paths the history
// and the recent files compare. The whole input is an entry: an accepted page is at least 1, a
// percentage lies in 0..100, white space around it changes nothing, and each answer written
// back as text reads the same. The input's first line and the rest are two paths: their
// components are a fixed point (written out again, they come back alike), no "." or ".."
// is left among the names, a native path normalises to an absolute one, and same_path is
// reflexive, symmetric and holds wherever the paths are equal component by component.
#include "app/goto_dialog.h"
#include "nav/paths.h"
#include "winpath/winpath.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "nav_fuzz: %s (%zu bytes)\n", what, text.size());
    std::abort();
}

void check_goto(std::string_view text) {
    const std::optional<app::GoToTarget> target = app::parse_goto(text);
    if (app::parse_goto(" " + std::string(text) + "\t") != target) fail("white space around the entry counts", text);
    if (!target) return;
    if (const auto* page = std::get_if<app::GoToPage>(&*target)) {
        if (page->number == 0) fail("page 0 accepted", text);
        const std::string n = std::to_string(page->number);
        for (const std::string& again : {n, "p" + n, "Page " + n})
            if (app::parse_goto(again) != target) fail("a page written back reads otherwise", text);
        return;
    }
    const float p = std::get<app::GoToPercent>(*target).percent;
    if (!(p >= 0 && p <= 100)) fail("a percentage outside 0..100", text);
    char written[64];
    const auto [end, ec] = std::to_chars(written, written + sizeof written, p);
    if (ec != std::errc()) fail("a percentage that cannot be written", text);
    if (app::parse_goto(std::string(written, end) + " %") != target) fail("a percentage written back reads otherwise", text);
}

// Components written out as a path again: the drive, the root, the names between separators. A
// relative native path starts with "./", so that a first name such as "c:x" is no drive.
std::string joined(const std::vector<std::string>& c, bool drive) {
    const std::string separator = drive ? "\\" : "/";
    std::string out;
    std::size_t i = 0;
    if (drive && i < c.size()) out = c[i++];
    if (i < c.size() && c[i] == separator) {
        out += separator;
        ++i;
    } else if (!drive) {
        out = "./";
    }
    for (std::size_t first = i; i < c.size(); ++i) out += (i == first ? "" : separator) + c[i];
    return out;
}

void check_components(const std::vector<std::string>& c, bool drive, std::string_view path) {
    std::size_t i = drive ? 1 : 0;                          // past the drive
    if (i < c.size() && c[i] == (drive ? "\\" : "/")) ++i;  // and the root
    for (; i < c.size(); ++i)
        if (c[i].empty() || c[i] == "." || c[i] == "..") fail("an empty, \".\" or \"..\" name left", path);
    if (nav::path_components(joined(c, drive)) != c) fail("components written out come back otherwise", path);
}

void check_path(std::string_view path) {
    const bool drive = winpath::is_drive_path(path);
    check_components(nav::path_components(path), drive, path);
    const std::vector<std::string> normal = nav::normalize_path(std::string(path));
    check_components(normal, drive, path);
    if (!drive && !path.empty() && (normal.empty() || normal[0] != "/")) fail("a native path left relative", path);
    if (!nav::same_path(std::string(path), std::string(path))) fail("a path is not itself", path);
}

void check_pair(std::string_view a, std::string_view b) {
    const bool same = nav::same_path(std::string(a), std::string(b));
    if (same != nav::same_path(std::string(b), std::string(a))) fail("same_path is not symmetric", a);
    if (!winpath::equal_components(a, b)) return;
    if (!same) fail("paths equal component by component are not the same", a);
    // The empty path, which names no file, cannot be made absolute: "." normalises to the working folder.
    if (!a.empty() && !b.empty() && nav::normalize_path(std::string(a)) != nav::normalize_path(std::string(b)))
        fail("paths equal component by component normalise apart", a);
    if (winpath::hash_components(a) != winpath::hash_components(b)) fail("equal paths hash apart", a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Longer entries and paths add nothing the parsers do not meet within 4 KiB.
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_goto(text);
    const std::size_t line = text.find('\n');
    const std::string_view a = text.substr(0, line);
    const std::string_view b = line == std::string_view::npos ? std::string_view{} : text.substr(line + 1);
    check_path(a);
    check_path(b);
    check_pair(a, b);
    return 0;
}
