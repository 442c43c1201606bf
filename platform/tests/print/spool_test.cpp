// The spooler through fake lpstat and lp programs first on PATH.
#include "print/spool.h"

#include "support/fake_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file through its stream buffer in binary mode, so the bytes a fake program wrote
// are compared exactly as written.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct FakePath {
    fixtures::TempDir dir;
    // Puts the temporary folder first on PATH, so the fake programs written there are found before
    // any installed ones; dir is declared first because members are built in declaration order and
    // this initialiser reads dir.path.
    fixtures::ScopedEnv path{"PATH", dir.path.string() + ":" + std::getenv("PATH")};
};

TEST(Spool, DestinationsAndTheDefaultInTheCLocale) {
    FakePath f;
    // The fake lpstat exits 3 unless LC_ALL is C, so the listing only succeeds when destinations()
    // runs it in the C locale. It answers -e with one name per line, one of them holding a space,
    // and -d with the default's sentence.
    fixtures::write_program(f.dir.path, "lpstat",
                            "[ \"$LC_ALL\" = C ] || exit 3\n"
                            "case \"$1\" in -e) printf 'Bureau\\nlaser 2\\n' ;; -d) echo 'system default destination: laser 2' ;; esac");
    const print::spool::Destinations d = print::spool::destinations();
    EXPECT_EQ(d.names, (std::vector<std::string>{"Bureau", "laser 2"}));
    EXPECT_EQ(d.default_name, "laser 2");

    // The "no system default destination" reply must leave default_name empty rather than yield a
    // name.
    fixtures::write_program(f.dir.path, "lpstat", "[ \"$1\" = -d ] && echo 'no system default destination'; exit 0");
    EXPECT_FALSE(print::spool::destinations().default_name);
    // The output is printed but the exit status is 1, so a failing lpstat's names must be
    // discarded.
    fixtures::write_program(f.dir.path, "lpstat", "echo 'Bureau'; exit 1");
    EXPECT_TRUE(print::spool::destinations().names.empty()) << "a failing lpstat lists nothing";
}

TEST(Spool, SubmitPassesEachValueAsItsOwnArgument) {
    FakePath f;
    const std::filesystem::path record = f.dir.path / "args";
    // The fake lp writes each argument in brackets, so argument boundaries show in the record, and
    // exits with LP_EXIT, or 0 when it is unset.
    fixtures::write_program(f.dir.path, "lp",
                            "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() + "'\nexit ${LP_EXIT:-0}");
    // The title holds shell syntax and non-ASCII text; the record shows it reaching lp as one
    // unchanged argument after -t, with "--" before the file.
    EXPECT_TRUE(print::spool::submit("/tmp/x.pdf", "laser 2", 3, "-t $(rm -rf ~); «titre»"));
    EXPECT_EQ(read_all(record), "[-d][laser 2][-n][3][-t][-t $(rm -rf ~); «titre»][--][/tmp/x.pdf]");

    fixtures::ScopedEnv fail("LP_EXIT", "1");
    EXPECT_FALSE(print::spool::submit("/tmp/x.pdf", "laser 2", 1, "t"));
}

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
    // Slashes and NUL bytes are dropped and leading dashes are stripped. For example "-/-x" loses
    // its slash to give "--x", then its dashes to give "x.pdf", and an empty result becomes
    // "page.pdf".
    for (const auto& [title, name] : cases) EXPECT_EQ(print::spool::suggested_pdf_name(title), name) << title;
}

}  // namespace
