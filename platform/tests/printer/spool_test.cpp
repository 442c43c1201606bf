// The spooler through fake lpstat and lp programs first on PATH.
#include "printer/spool.h"

#include "process/process.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "sys/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Puts a fresh temporary directory ahead of the inherited PATH for as long as the object lives, so
// programs written there by write_program are found before any installed lpstat or lp. The path
// member is declared after dir, so it is built from dir's path and restored before the directory
// goes.
struct FakePath {
    fixtures::TempDir dir;
    fixtures::ScopedEnv path{"PATH", dir.path.string() + ":" + std::getenv("PATH")};
};

// The fake lpstat exits 3 unless LC_ALL is C, so the expected names come back only if
// destinations() runs it in the C locale. With -e it prints one destination per line, and with -d
// the default after a fixed prefix. "laser 2" holds a space, which checks that names are split by
// line and not by word.
TEST(Spool, DestinationsAndTheDefaultInTheCLocale) {
    FakePath f;
    fixtures::write_program(f.dir.path, "lpstat",
                            "[ \"$LC_ALL\" = C ] || exit 3\n"
                            "case \"$1\" in -e) printf 'Bureau\\nlaser 2\\n' ;; -d) echo 'system default destination: laser 2' ;; esac");
    const printer::spool::Destinations d = printer::spool::destinations();
    EXPECT_EQ(d.names, (std::vector<std::string>{"Bureau", "laser 2"}));
    EXPECT_EQ(d.default_name, "laser 2");

    // Rewriting the same file replaces the fake between calls. Here lpstat exits 0 but reports no
    // default, and default_name must then be empty.
    fixtures::write_program(f.dir.path, "lpstat", "[ \"$1\" = -d ] && echo 'no system default destination'; exit 0");
    EXPECT_FALSE(printer::spool::destinations().default_name);
    // Output printed before a nonzero exit is discarded, so names stays empty even though "Bureau"
    // was printed.
    fixtures::write_program(f.dir.path, "lpstat", "echo 'Bureau'; exit 1");
    EXPECT_TRUE(printer::spool::destinations().names.empty()) << "a failing lpstat lists nothing";
}

// The fake lp writes each argument it received, in brackets, to the record file and exits with
// LP_EXIT, or 0 when that is unset. An empty string from submit means the job was queued.
TEST(Spool, SubmitPassesEachValueAsItsOwnArgument) {
    FakePath f;
    const std::filesystem::path record = f.dir.path / "args";
    fixtures::write_program(f.dir.path, "lp",
                            "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() + "'\nexit ${LP_EXIT:-0}");
    // The title mixes a command substitution, a semicolon, spaces and non-ASCII text. The expected
    // record shows it arrives as one untouched argument after -t, with "--" ending the options
    // before the file.
    EXPECT_EQ(printer::spool::submit("/tmp/x.pdf", "laser 2", 3, "-t $(rm -rf ~); «titre»"), "");
    EXPECT_EQ(fixtures::read_bytes(record), "[-d][laser 2][-n][3][-t][-t $(rm -rf ~); «titre»][--][/tmp/x.pdf]");

    // While LP_EXIT is 1 the fake lp fails, and submit returns a message naming the exit status
    // instead of an empty string. The variable is restored when fail leaves scope.
    fixtures::ScopedEnv fail("LP_EXIT", "1");
    EXPECT_EQ(printer::spool::submit("/tmp/x.pdf", "laser 2", 1, "t"), "lp refused the job (exit status 1)");
}

// Without the CUPS client no program is started (none to complain on the terminal); the log
// says why there is no printer, and the failed job says why it was not queued.
TEST(Spool, WithoutTheSpoolersProgramsNothingIsStartedAndTheLogSaysSo) {
    // This test uses a bare TempDir instead of FakePath, because the inherited PATH must not be
    // appended. That leaves neither lpstat nor lp anywhere on PATH.
    fixtures::TempDir dir;
    // env alone on PATH: a child started for lpstat would run and write its complaint.
    std::filesystem::create_symlink(*process::find_in_path("env"), dir.path / "env");
    fixtures::ScopedEnv path("PATH", dir.path.string());
    const std::string log = (dir.path / "log").string();
    // Log lines go to a file in the temporary directory. The replacement is undone right after the
    // calls, before any check can end the test early.
    sys::LOG_PATH.replace_for_testing(&log);

    // stderr is captured around both calls to show that nothing, not even a child's complaint,
    // reaches the terminal.
    testing::internal::CaptureStderr();
    const printer::spool::Destinations d = printer::spool::destinations();
    const std::string queued = printer::spool::submit("/tmp/x.pdf", "laser", 1, "t");
    const std::string terminal = testing::internal::GetCapturedStderr();
    sys::LOG_PATH.replace_for_testing(nullptr);

    EXPECT_TRUE(d.names.empty());
    EXPECT_FALSE(d.default_name);
    EXPECT_EQ(queued, "lp not found on PATH");
    EXPECT_EQ(terminal, "");
    std::vector<std::string> lines;
    std::istringstream in(fixtures::read_bytes(log));
    // Each line is cut after its first "] ", so only the message is compared. Exactly one message
    // is expected: lpstat's. The missing lp is reported only through submit's return value.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"print: lpstat not found on PATH: no printer listed"}));
}

// Slashes, NUL bytes and leading dashes are dropped, and ".pdf" is appended. A title left empty,
// as "" or "///", becomes "page.pdf". "-/-x" gives "x.pdf": the dashes go even though a slash
// stood between them.
TEST(Spool, SuggestedPdfNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Mon livre", "Mon livre.pdf"},
        {"a/b/c", "abc.pdf"},
        {std::string("x\0y", 3), "xy.pdf"},
        {"--rf", "rf.pdf"},
        {"-/-x", "x.pdf"},
        {"", "page.pdf"},
        {"///", "page.pdf"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(printer::spool::suggested_pdf_name(title), name) << title;
}

}  // namespace
