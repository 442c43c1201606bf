#include "winpath/winpath.h"
#include "winpath/windows_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(WinPath, ComponentsCompareByDriveRulesOrNativeRules) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        // Drive paths: either slash, repeated and trailing separators and "." do not count.
        {"C:\\Docs\\a.pdb", "c:/Docs//a.pdb", true},
        {"C:\\Docs\\a.pdb", "C:\\Docs\\.\\a.pdb", true},
        {"C:\\Docs\\a.pdb", "C:\\Docs\\a.pdb\\", true},
        {"C:\\Docs\\a.pdb", "C:/Docs/./a.pdb/", true},
        // Only the drive letter ignores case.
        {"C:\\docs\\a.pdb", "C:\\Docs\\a.pdb", false},
        {"C:\\Docs\\A.pdb", "C:\\Docs\\a.pdb", false},
        {"C:\\Docs\\a.pdb", "D:\\Docs\\a.pdb", false},
        // ".." is a component like any other; the root counts.
        {"C:\\Docs\\..\\a.pdb", "C:\\a.pdb", false},
        {"C:Docs\\a.pdb", "C:\\Docs\\a.pdb", false},
        // POSIX paths: '/' alone separates.
        {"/a/b", "/a//b/", true},
        {"/a/./b", "/a/b", true},
        {"/a\\b", "/a/b", false},
        {"/a/B", "/a/b", false},
        {"a/b", "/a/b", false},
        {"/a/b/..", "/a", false},
        // A drive path never equals a native one.
        {"C:/a", "/a", false},
        {"", "", true},
        {"", ".", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winpath::equal_components(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(winpath::equal_components(c.b, c.a), c.equal) << c.b << " vs " << c.a;
        if (c.equal) {
            EXPECT_EQ(winpath::hash_components(c.a), winpath::hash_components(c.b)) << c.a << " vs " << c.b;
        }
    }
    // Components are hashed apart, not run together.
    EXPECT_NE(winpath::hash_components("/ab/c"), winpath::hash_components("/a/bc"));
}

TEST(WinPath, DrivePathsAreALetterAndAColon) {
    EXPECT_TRUE(winpath::is_drive_path("C:\\x"));
    EXPECT_TRUE(winpath::is_drive_path("z:"));
    EXPECT_TRUE(winpath::is_drive_path("D:rel"));
    EXPECT_FALSE(winpath::is_drive_path("1:\\x"));
    EXPECT_FALSE(winpath::is_drive_path("C"));
    EXPECT_FALSE(winpath::is_drive_path("\\\\?\\C:\\x"));
    EXPECT_FALSE(winpath::is_drive_path("/c:/x"));
}

TEST(WinPath, SplitKeepsDotsAndTheDriveAsWritten) {
    struct Case {
        const char* path;
        const char* drive;
        bool rooted;
        std::vector<std::string_view> components;
    };
    const Case cases[] = {
        {"C:\\Docs\\..\\Books\\A.PDB", "C:", true, {"Docs", "..", "Books", "A.PDB"}},
        {"d:rel/./x\\", "d:", false, {"rel", ".", "x"}},
        {"C:", "C:", false, {}},
        // Outside a drive path '\\' belongs to the name.
        {"/a\\b//./c/", "", true, {"a\\b", ".", "c"}},
        {"../x", "", false, {"..", "x"}},
        {"/", "", true, {}},
        {"", "", false, {}},
    };
    for (const Case& c : cases) {
        const winpath::PathParts parts = winpath::split(c.path);
        EXPECT_EQ(parts.drive, c.drive) << c.path;
        EXPECT_EQ(parts.rooted, c.rooted) << c.path;
        EXPECT_EQ(parts.components, c.components) << c.path;
    }
}

TEST(WinPath, NativePathsFromFileUrls) {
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
        {"\\\\localhost\\home\\a.css", "/home/a.css"},  // "file://localhost/home/a.css": this machine
        {"//LocalHost/home/a.css", "/home/a.css"},
        {"\\\\localhost", "/"},
        {"\\\\localhost\\", "/"},
        {"\\\\localhostx\\a", std::nullopt},
        {"\\\\localhos\\a", std::nullopt},
        {"\\\\\\localhost\\a", std::nullopt},  // no host at all
        {std::string("a\0b", 3), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::to_native(c.windows_form), c.native) << c.windows_form;
}

// A native path's Windows form names it as the standard file URL of the path does
// ("home\u\a.htm" is "file:///home/u/a.htm"), and to_native brings it back.
TEST(WinPath, WindowsFormsOfNativePaths) {
    struct Case {
        std::string native;
        std::string windows_form;
        std::string back;  // to_native of the form
    } cases[] = {
        {"/home/u/a.htm", "home\\u\\a.htm", "/home/u/a.htm"},
        {"/a", "a", "/a"},
        {"//server/x.txt", "server\\x.txt", "/server/x.txt"},  // two slashes are the root here, never a share
        {"///d//e/", "d\\\\e\\", "/d//e/"},
        {"/", "\\", "/"},
        {"/C:/x", "\\C:\\x", "/C:/x"},  // a folder named like a drive keeps its root
        {"/c:", "\\c:", "/c:"},
        {"/Cx:/y", "Cx:\\y", "/Cx:/y"},
        {"/d/my docs/%41#.htm", "d\\my docs\\%41#.htm", "/d/my docs/%41#.htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winpath::to_windows_form(c.native), c.windows_form) << c.native;
        EXPECT_EQ(winpath::to_native(winpath::to_windows_form(c.native)), c.back) << c.native;
    }
}

}  // namespace
