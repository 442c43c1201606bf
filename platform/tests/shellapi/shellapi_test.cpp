// Addresses reach the desktop through a fake xdg-open first on PATH.
#include "shellapi/shellapi.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;
using fixtures::write_program;

// Puts `dir` ahead of the current PATH, with a default list when PATH is unset.
std::string path_with(const std::filesystem::path& dir) {
    const char* old = std::getenv("PATH");
    return dir.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
}

TEST(ShellExecuteOpen, AddressArrivesAsOneUntouchedArgument) {
    TempDir dir("qr-shellapi");
    const auto log = dir.path / "args";
    write_program(dir.path, "xdg-open", "printf '%s\\0' \"$@\" > '" + log.string() + "'");
    ScopedEnv path("PATH", path_with(dir.path));
    const std::string marker = (dir.path / "p").string();
    // The address holds a command substitution, `&` and quotes, each of which a shell would act
    // on.
    const std::string url = "https://x/a?b=$(touch " + marker + ");c&d='e'";
    EXPECT_EQ(shellapi::shell_execute_open(url), shellapi::OPENED);
    // The fake ends each argument with a NUL, so exactly one argument equal to the address must
    // arrive.
    EXPECT_EQ(fixtures::read_bytes(log), url + std::string(1, '\0'));
    // The marker file is absent, so no shell ran the `$(touch …)`.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ShellExecuteOpen, ExitCodesMapOntoTheShellValues) {
    TempDir dir("qr-shellapi");
    ScopedEnv path("PATH", path_with(dir.path));
    const struct {
        const char* body;
        std::intptr_t want;
    } cases[] = {
        {"exit 0", 42}, {"exit 1", 11}, {"exit 2", 2}, {"exit 3", 31},
        {"exit 4", 5},  {"exit 6", 5},  {"exit 77", 5}, {"kill -TERM $$", 5},
    };
    for (const auto& c : cases) {
        // The same script file is overwritten for each case.
        write_program(dir.path, "xdg-open", c.body);
        EXPECT_EQ(shellapi::shell_execute_open("https://example.org/"), c.want) << c.body;
    }
}

TEST(ShellExecuteOpen, MissingOrUnrunnableProgramIsNoAssociation) {
    TempDir empty("qr-shellapi");
    {
        ScopedEnv path("PATH", empty.path.string());
        // With no xdg-open on PATH, the call reports NO_ASSOCIATION.
        EXPECT_EQ(shellapi::shell_execute_open("https://example.org/"), shellapi::NO_ASSOCIATION);
    }
    // from_exit turns EACCES into NO_ASSOCIATION and ENOMEM into ACCESS_DENIED.
    EXPECT_EQ(shellapi::from_exit(EACCES, nullptr), shellapi::NO_ASSOCIATION);
    EXPECT_EQ(shellapi::from_exit(ENOMEM, nullptr), shellapi::ACCESS_DENIED);
}

}  // namespace
