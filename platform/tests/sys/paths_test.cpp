/*
 * Checks the path helpers in sys against a fake environment and a real temporary folder: choosing
 * the local data folder from LOCALAPPDATA, XDG_DATA_HOME and HOME, finding the running program,
 * resolving a path through links with its size and time, folding a path by name alone, and turning
 * any file name into UTF-8 for display. Each test runs a table of cases through one function.
 * Every failed expectation carries the case's label or input, so the report names the case. The
 * file-system cases build their own links, folders and FIFO inside a TempDir.
 */
#include "sys/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using fixtures::TempDir;

// Sets both access and modification time to whole seconds; AT_SYMLINK_NOFOLLOW stamps the named
// entry itself rather than a link's target. ASSERT_EQ in a void helper returns only from this
// helper, so a failure is recorded but the calling test goes on.
void set_mtime(const fs::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The order the table pins down: a set LOCALAPPDATA wins even when relative, and set but empty
// yields no folder instead of falling through; then an absolute XDG_DATA_HOME; then HOME plus
// .local/share, with HOME itself required to be absolute.
TEST(SysPaths, LocalAppDataFollowsTheEnvironment) {
    using Env = std::map<std::string, std::string>;  // absent key = unset
    struct Case {
        const char* what;
        Env env;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"set", {{"LOCALAPPDATA", "/data/app"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, fs::path("/data/app")},
        {"set relative, taken as given", {{"LOCALAPPDATA", "rel/dir"}, {"HOME", "/h"}}, fs::path("rel/dir")},
        {"set but empty turns it off", {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, std::nullopt},
        {"unset, XDG absolute", {{"XDG_DATA_HOME", "/x/share"}, {"HOME", "/h"}}, fs::path("/x/share")},
        {"unset, XDG relative is ignored", {{"XDG_DATA_HOME", "x/share"}, {"HOME", "/h"}}, fs::path("/h/.local/share")},
        {"unset, XDG empty is ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, fs::path("/h/.local/share")},
        {"unset, only HOME", {{"HOME", "/home/u"}}, fs::path("/home/u/.local/share")},
        {"unset, HOME relative", {{"HOME", "home/u"}}, std::nullopt},
        {"unset, HOME empty", {{"HOME", ""}}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Records each variable asked for, so the check below can require that LOCALAPPDATA is
        // looked up first in every case, including those where it is absent.
        sys::EnvReader reader = [&](const char* name) -> std::optional<std::string> {
            asked.emplace_back(name);
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        // Optionals compare equal only when both are empty or both hold equal paths, so a case
        // expecting nullopt also fails if any folder comes back.
        EXPECT_EQ(sys::local_app_data(reader), c.expected) << c.what;
        // Stops before front() is called on an empty vector.
        ASSERT_FALSE(asked.empty()) << c.what;
        EXPECT_EQ(asked.front(), "LOCALAPPDATA") << c.what;
    }
}

// The expected file name ties this check to the test binary's own name, platform_tests.
TEST(SysPaths, ExecutablePathNamesThisProgram) {
    auto r = sys::executable_path();
    ASSERT_TRUE(r.ok()) << r.error_number;
    EXPECT_TRUE(r.path.is_absolute()) << r.path;
    EXPECT_EQ(r.path.filename(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(r.path)) << r.path;
}

TEST(SysPaths, FinalPathAndStatResolvesLinksAndOpensFolders) {
    TempDir dir;
    const fs::path real = dir.path / "real.txt";
    std::ofstream(real) << "hello";
    set_mtime(real, 1234567890);
    const fs::path old = dir.path / "old.txt";
    std::ofstream(old) << "ab";
    // A time before the epoch; the table expects modified to read 0 for it.
    set_mtime(old, -100);
    fs::create_directories(dir.path / "a" / "b");
    fs::create_symlink(real, dir.path / "link");
    // link2's target is relative, so it resolves in two hops, the second taken relative to dir.
    fs::create_symlink("link", dir.path / "link2");  // a relative chain of links
    fs::create_symlink(dir.path / "a" / "b", dir.path / "dirlink");
    // Opening a FIFO for reading with no writer would normally wait, so this entry checks that the
    // call does not hang on it.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    set_mtime(dir.path / "fifo", 1000);
    // Points at a name that is never created, so resolving it must fail rather than describe the
    // link itself.
    fs::create_symlink(dir.path / "missing", dir.path / "dangling");

    struct Case {
        fs::path asked;
        fs::path final_path;
        std::uint64_t size;
        std::uint64_t modified;
        bool directory;
    };
    // The dirlink/../.. case shows .. applied after the link is resolved: from a/b two steps up
    // lead back to dir, the opposite of full_path's by-name folding below.
    const Case cases[] = {
        {real, real, 5, 1234567890, false},
        {dir.path / "link", real, 5, 1234567890, false},
        {dir.path / "link2", real, 5, 1234567890, false},
        {dir.path / "dirlink" / ".." / ".." / "real.txt", real, 5, 1234567890, false},
        {old, old, 2, 0, false},  // before 1970
        {dir.path / "dirlink", dir.path / "a" / "b", 0, 0, true},
        {dir.path / "fifo", dir.path / "fifo", 0, 1000, false},  // opened without blocking
    };
    for (const Case& c : cases) {
        auto r = sys::final_path_and_stat(c.asked);
        ASSERT_TRUE(r.ok()) << c.asked << " errno " << r.error_number;
        EXPECT_EQ(r.path, c.final_path) << c.asked;
        EXPECT_EQ(r.directory, c.directory) << c.asked;
        // A folder's size and time are left unchecked; only the directory flag is compared for it.
        if (!c.directory) {
            EXPECT_EQ(r.size, c.size) << c.asked;
            EXPECT_EQ(r.modified, c.modified) << c.asked;
        }
    }

    // A plain missing name and a dangling link must both fail with ENOENT.
    for (const char* name : {"missing", "dangling"}) {
        auto r = sys::final_path_and_stat(dir.path / name);
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error_number, ENOENT) << name;
    }
}

// Folding is purely textual. For example, /a/./b/../c drops . and then removes b with .., leaving
// /a/c, and /../../x stays at the root, giving /x. A relative path is first joined to the current
// folder.
TEST(SysPaths, FullPathIsLexicalAndLeavesLinksAlone) {
    TempDir dir;
    fs::create_directories(dir.path / "a" / "b" / "c");
    fs::create_symlink(dir.path / "a" / "b" / "c", dir.path / "dirlink");
    // Read once before the table, so the relative cases are compared against the folder full_path
    // joins them to.
    const fs::path cwd = fs::current_path();

    struct Case {
        fs::path asked;
        fs::path expected;
    };
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/a//b///c", "/a/b/c"},
        {"/a/b/..", "/a"},
        {"/a/b/.", "/a/b"},
        {"/a/b/", "/a/b/"},  // a separator the caller wrote stays
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/", "/"},
        {"rel/./x/../y", cwd / "rel" / "y"},
        {".", cwd},
        // Through the linked folder: ".." is taken by name, so this is dir/real.txt,
        // not dir/a/b/real.txt as the file system would say.
        {dir.path / "dirlink" / ".." / "real.txt", dir.path / "real.txt"},
        {dir.path / "dirlink" / "x", dir.path / "dirlink" / "x"},
    };
    for (const Case& c : cases) {
        auto r = sys::full_path(c.asked);
        ASSERT_TRUE(r.ok()) << c.asked;
        EXPECT_EQ(r.path, c.expected) << c.asked;
    }

    // An empty path is an error with EINVAL rather than the current folder.
    auto empty = sys::full_path("");
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.error_number, EINVAL);
}

// A file's name may hold any bytes but the log and the window take UTF-8: each ill-formed
// part becomes U+FFFD, what is UTF-8 stays as it is.
TEST(SysPaths, ShownPathIsUtf8WhateverTheName) {
    TempDir dir;
    const std::string d = dir.path.string();
    const std::pair<std::string, std::string> cases[] = {
        {"/missing-\xFF.txt", "/missing-\xEF\xBF\xBD.txt"},
        {"/\xFF\xFE/caf\xC3\xA9", "/\xEF\xBF\xBD\xEF\xBF\xBD/caf\xC3\xA9"},
        {"/cut-\xE2\x82", "/cut-\xEF\xBF\xBD"},
        {"/caf\xC3\xA9 \xF0\x9F\x93\x96.pdb", "/caf\xC3\xA9 \xF0\x9F\x93\x96.pdb"},
    };
    for (const auto& [name, shown] : cases) {
        // Only the part after the temporary folder holds ill-formed bytes; the folder's own text
        // is expected unchanged in the result.
        const fs::path missing = d + name;
        // Each name is checked absent first, so shown_path is exercised on a path that does not
        // exist on disk.
        ASSERT_FALSE(fs::exists(missing));
        EXPECT_EQ(sys::shown_path(missing), d + shown) << name;
    }
}

}  // namespace
