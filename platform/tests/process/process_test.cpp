// Child programs run without a shell, see nothing of the reader but their arguments and
// stdout, and are waited for while the caller's wait callback keeps running.
#include "process/process.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using fixtures::TempDir;
using fixtures::write_program;

// The arguments a recording program got, one per NUL.
std::vector<std::string> recorded(const std::filesystem::path& file) {
    // Splits the bytes at each NUL and drops anything after the last one. The recording script
    // ends every argument with a NUL, so an empty argument still yields an empty string.
    const std::string bytes = fixtures::read_bytes(file);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        out.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// The first argument carries $(...), ?, ;, &, = and quotes. The others hold a space, nothing at
// all, a leading dash, and a newline with "*". The child must receive them byte for byte, and the
// marker file that a shell would touch must not exist.
TEST(ProcessRun, ArgumentsArriveAsGivenAndNoShellReadsThem) {
    TempDir dir("qr-process");
    const auto log = dir.path / "args";
    // printf repeats its format once per argument, so the log holds every argument followed by a
    // NUL, as recorded() expects.
    const auto program = write_program(dir.path, "record", "printf '%s\\0' \"$@\" > '" + log.string() + "'");
    const std::string marker = (dir.path / "p").string();
    const std::vector<std::string> args{program.string(), "https://x/a?b=$(touch " + marker + ");c&d='e'",
                                        "two words", "", "-n", "é\n*"};
    const process::Outcome out = process::run(args);
    ASSERT_TRUE(out.started());
    EXPECT_TRUE(out.exited_with(0));
    EXPECT_EQ(recorded(log), std::vector<std::string>(args.begin() + 1, args.end()));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Descriptor 47 stays open in the test process without close-on-exec. The script exits 3 if stdin
// yields any bytes, 4 if it inherited descriptor 47, and 5 if its stdin is not /dev/null.
TEST(ProcessRun, StdinIsEmptyAndNoDescriptorLeaks) {
    TempDir dir("qr-process");
    // A descriptor opened without close-on-exec, at a number the script does not use itself.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 47), 47);
    ::close(fd);
    const auto program = write_program(dir.path, "look",
                                       "input=$(cat)\n"
                                       "[ -z \"$input\" ] || exit 3\n"
                                       "[ -e /proc/$$/fd/47 ] && exit 4\n"
                                       "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 5\n"
                                       "exit 0");
    const process::Outcome out = process::run(std::vector<std::string>{program.string()});
    ::close(47);
    // On failure the exit code, or -1 when there is none, shows which of the script's checks
    // failed.
    EXPECT_TRUE(out.exited_with(0)) << (out.exit_code ? *out.exit_code : -1);
}

TEST(ProcessRun, HowTheChildEnded) {
    TempDir dir("qr-process");
    struct Case {
        const char* body;
        std::optional<int> exit_code;
        std::optional<int> signal;
        std::string out;
    };
    // A child killed by SIGKILL or SIGSEGV must report the signal and no exit code. A child that
    // exits must report the code and no signal. Output is compared exactly, including a missing
    // final newline.
    const Case cases[] = {
        {"printf 'a\\nb\\n'; exit 0", 0, std::nullopt, "a\nb\n"},
        {"printf x; exit 3", 3, std::nullopt, "x"},
        {"kill -KILL $$", std::nullopt, SIGKILL, ""},
        {"kill -SEGV $$", std::nullopt, SIGSEGV, ""},
    };
    for (const Case& c : cases) {
        const auto program = write_program(dir.path, "end", c.body);
        // Output is collected only because capture_stdout is set. The wait callback is left empty.
        const process::Outcome out =
            process::run(std::vector<std::string>{program.string()}, {.capture_stdout = true, .wait = {}});
        EXPECT_TRUE(out.started()) << c.body;
        EXPECT_EQ(out.exit_code, c.exit_code) << c.body;
        EXPECT_EQ(out.signal, c.signal) << c.body;
        EXPECT_EQ(out.out, c.out) << c.body;
    }
}

TEST(ProcessRun, ProgramsThatCannotStart) {
    TempDir dir("qr-process");
    const auto not_executable = dir.path / "plain";
    fixtures::write_bytes(not_executable, "#!/bin/sh\nexit 0\n");
    // No argv here can run: a bare name absent from PATH, an absolute path that does not exist, a
    // script without the execute bit, an empty name, and no arguments at all. None may count as
    // started or carry an exit code.
    const std::vector<std::vector<std::string>> cases{
        {"quorvin-no-such-program"}, {(dir.path / "missing").string()}, {not_executable.string()}, {""}, {}};
    for (const auto& argv : cases) {
        const process::Outcome out = process::run(argv, {.capture_stdout = true, .wait = {}});
        EXPECT_FALSE(out.started()) << (argv.empty() ? "(none)" : argv[0]);
        EXPECT_FALSE(out.exit_code.has_value());
    }
}

// The child writes 200000 bytes in two parts with a 0.3 s pause between them. The callback must be
// passed WAIT_TICK and sleeps 10 ms per call. At least 5 calls shows it keeps running while the
// output is read, not only once the child has ended.
TEST(ProcessRun, LongOutputWhileTheCallerKeepsWaiting) {
    TempDir dir("qr-process");
    // More than a pipe holds, written slowly enough that the callback runs in between.
    const auto program = write_program(dir.path, "talk", "head -c 150000 /dev/zero; sleep 0.3; head -c 50000 /dev/zero");
    int calls = 0;
    const process::Outcome out = process::run(std::vector<std::string>{program.string()},
                                              {.capture_stdout = true, .wait = [&](std::chrono::milliseconds longest) {
                                                   EXPECT_EQ(longest, process::WAIT_TICK);
                                                   ++calls;
                                                   ::usleep(10'000);
                                               }});
    EXPECT_TRUE(out.exited_with(0));
    EXPECT_EQ(out.out.size(), 200000u);
    EXPECT_GE(calls, 5);
}

// Without capture_stdout the callback is still called while the child sleeps 0.2 s. The last run
// passes no options at all and must still report exit status 6.
TEST(ProcessRun, WaitsWithoutCaptureToo) {
    TempDir dir("qr-process");
    const auto program = write_program(dir.path, "nap", "sleep 0.2; exit 6");
    int calls = 0;
    const process::Outcome waited = process::run(
        std::vector<std::string>{program.string()}, {.wait = [&](std::chrono::milliseconds) { ++calls, ::usleep(10'000); }});
    EXPECT_TRUE(waited.exited_with(6));
    EXPECT_GE(calls, 5);
    EXPECT_TRUE(process::run(std::vector<std::string>{program.string()}).exited_with(6));
}

TEST(FindInPath, RegularExecutableFilesOnly) {
    TempDir dir("qr-process");
    const auto first = dir.path / "first", second = dir.path / "second", third = dir.path / "third";
    // first holds a file without the execute bit and a directory under the searched names, second
    // holds the first real tool, and third holds later copies. The search must skip entries that
    // are not regular executable files and stop at the first one that is.
    for (const auto& d : {first, second, third}) std::filesystem::create_directories(d);
    fixtures::write_bytes(first / "tool", "not executable");
    std::filesystem::create_directories(first / "dir-tool");
    const auto tool = write_program(second, "tool", "exit 0");
    write_program(third, "tool", "exit 0");
    write_program(third, "dir-tool", "exit 0");
    const std::string path = first.string() + ":" + second.string() + ":" + third.string();
    // The lookup reads PATH through this callback, so the search order does not depend on the test
    // process's environment. Any other variable reads as unset.
    const auto env = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "PATH") return path;
        return std::nullopt;
    };
    EXPECT_EQ(process::find_in_path("tool", env), tool);
    EXPECT_EQ(process::find_in_path("dir-tool", env), third / "dir-tool");
    EXPECT_EQ(process::find_in_path("missing", env), std::nullopt);
    EXPECT_EQ(process::find_in_path("", env), std::nullopt);
    // A name containing a slash is not searched for. It is returned as given when it is a regular
    // executable, and refused when it exists but is not executable.
    EXPECT_EQ(process::find_in_path(tool.string(), env), tool);
    EXPECT_EQ(process::find_in_path((first / "tool").string(), env), std::nullopt);
}

}  // namespace
