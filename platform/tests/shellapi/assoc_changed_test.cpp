// The desktop entry that mirrors the .pdb association: its Exec quoting, where it lives, and
// its coming and going with the open-with list, update-desktop-database faked on PATH.
#include "shellapi/assoc_changed.h"

#include "process/process.h"
#include "registry/registry.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;
using Fault = shellapi::DesktopEntryFault;

// Each expected value shows two layers: the path is put in double quotes with a backslash before
// `"`, `$`, backquote and `\`, and that text is then escaped as a desktop-entry string, so every
// backslash doubles. For example, `/a"b` becomes `"/a\"b"` and then `"/a\\"b"`. A `%` doubles so
// it is not read as a field code, a real newline becomes the two characters `\n`, and UTF-8 such
// as `é` passes unchanged.
TEST(DesktopEntry, ExecArgumentIsQuotedThenStringEscaped) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/usr/bin/quorvin-reader", R"("/usr/bin/quorvin-reader")"},
        {"/opt/a b/r", R"("/opt/a b/r")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        {"/a`id`", R"("/a\\`id\\`")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%f", R"("/100%%f")"},
        {"/a\nb", R"("/a\nb")"},
        {"/café", R"("/café")"},
    };
    // Streaming the input names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(shellapi::desktop_exec_argument(c.in), c.out) << c.in;
    // A byte that is not valid UTF-8 gives no argument at all.
    EXPECT_FALSE(shellapi::desktop_exec_argument("/a\xff"));
}

TEST(DesktopEntry, AnAwkwardProgramPathGivesAValidEntry) {
    const std::filesystem::path program = R"(/opt/Quorvin "R" $x/a\b 100%/quorvin-reader)";
    const std::optional<std::string> entry = shellapi::desktop_entry(program);
    ASSERT_TRUE(entry);
    // Every special character of the path goes through both layers of escaping in one Exec line,
    // which ends with the ` %f` field code.
    EXPECT_NE(entry->find("\nExec=\"/opt/Quorvin \\\\\"R\\\\\" \\\\$x/a\\\\\\\\b 100%%/quorvin-reader\" %f\n"),
              std::string::npos)
        << *entry;
    EXPECT_NE(entry->find("\nMimeType=application/vnd.palm;application/x-aportisdoc;\n"), std::string::npos);
    const auto validator = process::find_in_path("desktop-file-validate");
    // The string checks above still run without the validator; only the check by the real tool is
    // skipped.
    if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs it)";
    TempDir dir("qr-desktop");
    const auto file = dir.path / "quorvin-reader.desktop";
    fixtures::write_bytes(file, *entry);
    const std::vector<std::string> argv{"desktop-file-validate", file.string()};
    process::Options options;
    options.capture_stdout = true;
    const process::Outcome out = process::run(argv, options);
    EXPECT_TRUE(out.exited_with(0)) << out.out;
    // The validator must exit with 0 and write nothing to stdout.
    EXPECT_EQ(out.out, "");
}

// XDG_DATA_HOME counts only when it is an absolute path. A relative or empty value falls back to
// HOME/.local/share, and a relative or missing HOME gives no path.
TEST(DesktopEntry, LivesInTheUsersDataFolder) {
    const struct {
        std::map<std::string, std::string> env;
        std::optional<std::string> want;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/applications/quorvin-reader.desktop"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/applications/quorvin-reader.desktop"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/applications/quorvin-reader.desktop"},
        {{{"HOME", "home"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Lookups come from the case's map, so the real environment is neither read nor changed.
        const auto read = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        const auto got = shellapi::desktop_file_path(read);
        // Both sides are compared as optional strings, so "no path" must match "no path".
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
    }
}

// The members are initialised in declaration order, so `dir` exists before the store,
// XDG_DATA_HOME and the paths built from `dir.path`. Each test therefore gets its own registry
// file and data folder.
class AssocMirror : public ::testing::Test {
protected:
    TempDir dir{"qr-mirror"};
    reg::ScopedStore store{dir.path / "registry.txt"};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path / "data").string()};
    std::filesystem::path bin = dir.path / "bin";
    std::filesystem::path calls = dir.path / "calls";
    std::filesystem::path entry = dir.path / "data" / "applications" / "quorvin-reader.desktop";

    void SetUp() override {
        std::filesystem::create_directories(bin);
        // The fake tool appends each argument on its own line to `calls`, so the file records how
        // many times it ran and with which folder.
        fixtures::write_program(bin, "update-desktop-database", "printf '%s\\n' \"$@\" >> '" + calls.string() + "'");
    }
    // Only the presence of the value named MIRRORED_PROG_ID under OPEN_WITH_KEY matters; it is
    // written as REG_NONE with no data.
    void set_listed(bool listed) {
        reg::Hkey key;
        ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, shellapi::OPEN_WITH_KEY, &key), reg::ERROR_SUCCESS);
        if (listed) {
            ASSERT_EQ(reg::reg_set_value_ex(key, shellapi::MIRRORED_PROG_ID, reg::REG_NONE, {}), reg::ERROR_SUCCESS);
        } else {
            // The result is ignored because the value may already be absent.
            reg::reg_delete_value(key, shellapi::MIRRORED_PROG_ID);
        }
        reg::reg_close_key(key);
    }
    std::string path_with_bin() const {
        const char* old = std::getenv("PATH");
        // `bin` goes first so the fake shadows any installed tool; a default list stands in when
        // PATH is unset.
        return bin.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
    }
};

TEST_F(AssocMirror, FollowsTheOpenWithList) {
    const ScopedEnv path("PATH", path_with_bin());
    set_listed(true);
    shellapi::sh_change_notify_assoc_changed();
    const std::string text = fixtures::read_bytes(entry);
    // The expected Exec text is built from the running program's own path through the same
    // escaping.
    const std::string exec = *shellapi::desktop_exec_argument(sys::executable_path().path.native());
    EXPECT_NE(text.find("\nExec=" + exec + " %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=application/vnd.palm;application/x-aportisdoc;"), std::string::npos);
    const std::string folder = entry.parent_path().string() + "\n";
    // One run of the tool, given the entry's folder.
    EXPECT_EQ(fixtures::read_bytes(calls), folder);

    set_listed(false);
    shellapi::sh_change_notify_assoc_changed();
    // Once the value is gone, the entry is removed and the tool runs a second time.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(fixtures::read_bytes(calls), folder + folder);
    // Nothing to remove is no failure, and the database is refreshed all the same.
    shellapi::sh_change_notify_assoc_changed();
    EXPECT_EQ(fixtures::read_bytes(calls), folder + folder + folder);
}

TEST_F(AssocMirror, OtherProgIdsAndAMissingToolChangeNothingElse) {
    {
        reg::Hkey key;
        ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, shellapi::OPEN_WITH_KEY, &key), reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::reg_set_value_ex(key, "Other.Program", reg::REG_NONE, {}), reg::ERROR_SUCCESS);
        reg::reg_close_key(key);
    }
    // Only `dir` is on PATH, and it holds no update-desktop-database, because the fake lives in
    // `bin`.
    const ScopedEnv path("PATH", dir.path.string());  // no update-desktop-database at all
    shellapi::sh_change_notify_assoc_changed();
    // A ProgId other than the mirrored one produces no entry.
    EXPECT_FALSE(std::filesystem::exists(entry));
    // A value name in other letter case is the same value.
    {
        reg::Hkey key;
        ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, shellapi::OPEN_WITH_KEY, &key), reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::reg_set_value_ex(key, "quorvin.reader.PDB", reg::REG_NONE, {}), reg::ERROR_SUCCESS);
        reg::reg_close_key(key);
    }
    shellapi::sh_change_notify_assoc_changed();
    // The entry is written even though the tool cannot be found.
    EXPECT_TRUE(std::filesystem::exists(entry));
    // The fake is not on PATH, so `calls` is never created.
    EXPECT_FALSE(std::filesystem::exists(calls));
}

// An entry kept as a link to a file elsewhere: written through it, the link stays and the file
// it names gets the entry, with its own mode.
TEST_F(AssocMirror, AnEntryThatIsALinkStaysOne) {
    const ScopedEnv path("PATH", path_with_bin());
    std::filesystem::create_directories(entry.parent_path());
    std::filesystem::create_directories(dir.path / "dots");
    const std::filesystem::path real = dir.path / "dots" / "reader.desktop";
    fixtures::write_bytes(real, "[Desktop Entry]\n");
    // The unusual mode 0600 shows afterwards whether the target file was rewritten in place or
    // replaced with a default mode.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The relative link resolves from data/applications, so `../../dots` reaches `dir/dots`.
    std::filesystem::create_symlink("../../dots/reader.desktop", entry);
    set_listed(true);
    shellapi::sh_change_notify_assoc_changed();
    EXPECT_TRUE(std::filesystem::is_symlink(entry));
    EXPECT_EQ(std::filesystem::read_symlink(entry), "../../dots/reader.desktop");
    EXPECT_NE(fixtures::read_bytes(real).find("MimeType=application/vnd.palm;"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(real).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only the target remains in `dots`, so any temporary file written beside it was renamed over
    // the target or removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "dots"), {}), 1)
        << "no temporary file stays";
}

// An entry that cannot follow the open-with list: what was to be done and the system's
// error come back, the database is left alone; a removal where nothing can be is no fault.
TEST_F(AssocMirror, AnEntryThatCannotFollowTellsWhy) {
    const ScopedEnv path("PATH", path_with_bin());
    const std::filesystem::path folder = entry.parent_path();
    // A regular file where the applications folder should be makes writing fail with ENOTDIR,
    // while removing finds nothing there.
    const auto folder_is_a_file = [&] {
        std::filesystem::create_directories(folder.parent_path());
        fixtures::write_bytes(folder, "");
    };
    const auto link_to = [&](const std::filesystem::path& target) {
        std::filesystem::create_directories(folder);
        // With the target `quorvin-reader.desktop`, the link names itself, which gives ELOOP.
        std::filesystem::create_symlink(target, entry);
    };
    const auto full_folder = [&] {
        // A non-empty directory at the entry's path makes writing fail with EISDIR and removal
        // fail with ENOTEMPTY.
        std::filesystem::create_directories(entry);
        fixtures::write_bytes(entry / "kept", "");
    };
    const auto nothing = [] {};
    // `gone` is an empty path with ENOENT; `not_utf8` is a path containing byte 0xff with error 0.
    const sys::PathResult gone{{}, ENOENT}, not_utf8{"/opt/qr\xff/quorvin-reader", 0};
    const struct {
        const char* what;
        std::function<void()> make;
        bool listed;
        std::optional<Fault> want;
        std::optional<sys::PathResult> program = std::nullopt;  // the running program's path, when not its own
    } cases[] = {
        {"its folder is a file", folder_is_a_file, true, Fault{Fault::Step::Write, ENOTDIR}},
        {"a link into a missing folder", [&] { link_to(dir.path / "gone" / "reader.desktop"); }, true,
         Fault{Fault::Step::Write, ENOENT}},
        {"a link loop", [&] { link_to("quorvin-reader.desktop"); }, true, Fault{Fault::Step::Write, ELOOP}},
        {"a folder in its place", full_folder, true, Fault{Fault::Step::Write, EISDIR}},
        {"a folder in its place", full_folder, false, Fault{Fault::Step::Remove, ENOTEMPTY}},
        {"its folder is a file", folder_is_a_file, false, std::nullopt},
        {"a link into a missing folder", [&] { link_to(dir.path / "gone" / "reader.desktop"); }, false, std::nullopt},
        // No entry can name a program whose path is unknown or has no UTF-8 form.
        {"the program's path gone", nothing, true, Fault{Fault::Step::ProgramPath, ENOENT}, gone},
        {"the program's path not UTF-8", nothing, true, Fault{Fault::Step::ProgramPath, 0}, not_utf8},
        {"the program's path gone", nothing, false, std::nullopt, gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.listed ? ", listed" : ", not listed"));
        // Each case starts from no data folder and no record of tool runs.
        std::filesystem::remove_all(dir.path / "data");
        std::filesystem::remove(calls);
        c.make();
        set_listed(c.listed);
        std::optional<sys::ScopedExecutablePath> program;
        // The substitute path lookup lasts only for this iteration, because `program` ends with
        // the loop body.
        if (c.program) program.emplace([&] { return *c.program; });
        const std::optional<Fault> got = shellapi::sh_change_notify_assoc_changed();
        EXPECT_EQ(got, c.want) << (got ? std::to_string(got->error) : "none");
        // The tool runs exactly when no fault comes back, including removals that find nothing to
        // remove.
        EXPECT_EQ(std::filesystem::exists(calls), !c.want) << "the database refreshed";
        if (c.program) {
            EXPECT_FALSE(std::filesystem::exists(entry)) << "no entry for an unknown program";
        }
    }
    // And an entry that can follow is no fault.
    std::filesystem::remove_all(dir.path / "data");
    set_listed(true);
    // The loop's last case leaves the value unlisted, so it is listed again before this check.
    EXPECT_EQ(shellapi::sh_change_notify_assoc_changed(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(entry));
}

}  // namespace
