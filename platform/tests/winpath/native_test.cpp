/*
 * Checks that winpath::to_native maps the Windows form of a file URL's path to an absolute POSIX
 * path. It refuses drive paths, shares, a double-slash root, an embedded NUL and empty input with
 * nullopt.
 */
#include "winpath/native.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(WinpathNative, PathsFromFileUrls) {
    struct Case {
        std::string windows_form;
        std::optional<std::string> native;
    } cases[] = {
        {"home\\u\\a.css", "/home/u/a.css"},    // "file:///home/u/a.css": absolute, never under the working directory
        {"\\home\\u\\a.css", "/home/u/a.css"},  // "file:////home/u/a.css"
        {"a/b\\c", "/a/b/c"},                   // a '/' from "%2F" is a separator here too
        {"dir\\my file.css", "/dir/my file.css"},
        {"C:\\My Docs\\a.html", std::nullopt},
        {"c:rel", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"//server/x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"", std::nullopt},
    };
    // Every accepted form gains a leading '/' whether or not it had a root, and either slash
    // becomes '/'.
    for (const auto& c : cases) EXPECT_EQ(winpath::to_native(c.windows_form), c.native) << c.windows_form;
}

}  // namespace
