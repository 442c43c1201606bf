// The file-open dialog through fake zenity and kdialog programs first on PATH: which one is
// chosen, the exact arguments, and what becomes of each answer.
#include "dialogs/dialogs.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using dialogs::OpenOutcome;
using fixtures::ScopedEnv;
using fixtures::TempDir;
using fixtures::write_program;

// Extensions keep their case as written: "PRC" must come out as "*.PRC" in both argument forms.
// "*" is passed through as it is.
constexpr std::array<std::string_view, 2> BOOKS{"pdb", "PRC"};
constexpr std::array<std::string_view, 1> TEXT{"txt"};
constexpr std::array<std::string_view, 1> ALL{"*"};
// The three filters in this order, which each expected argument list below follows.
const std::array<dialogs::FileFilter, 3> FILTERS{{{"Livres", BOOKS}, {"Texte", TEXT}, {"Tout", ALL}}};

// dialog_backend reads the environment only through the function it is given. The cases show
// zenity is preferred unless a colon-separated entry of XDG_CURRENT_DESKTOP is exactly "KDE":
// "ubuntu:KDE" picks kdialog, "KDEx" does not. When only one program is present, it is used
// whatever the desktop.
TEST(DialogBackend, ChoiceByPathAndDesktop) {
    TempDir dir("qr-dialogs");
    const auto both = dir.path / "both", zenity = dir.path / "zenity-only", kdialog = dir.path / "kdialog-only",
               none = dir.path / "none";
    for (const auto& d : {both, zenity, kdialog, none}) std::filesystem::create_directories(d);
    for (const auto& d : {both, zenity}) write_program(d, "zenity", "exit 0");
    for (const auto& d : {both, kdialog}) write_program(d, "kdialog", "exit 0");
    // A kdialog that cannot run does not count.
    fixtures::write_bytes(none / "kdialog", "");
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> desktop;
        dialogs::Backend backend;
    };
    using B = dialogs::Backend;
    const Case cases[] = {
        {both, std::nullopt, B::Zenity},     {both, "GNOME", B::Zenity},     {both, "KDE", B::Kdialog},
        {both, "ubuntu:KDE", B::Kdialog},    {both, "KDEx", B::Zenity},      {zenity, "KDE", B::Zenity},
        {kdialog, std::nullopt, B::Kdialog}, {kdialog, "GNOME", B::Kdialog}, {none, "KDE", B::None},
    };
    for (const Case& c : cases) {
        // Every other variable reads as unset, so the outcome never depends on the environment of
        // the test run.
        const auto env = [&](const char* name) -> std::optional<std::string> {
            const std::string_view n(name);
            if (n == "PATH") return c.path.string();
            if (n == "XDG_CURRENT_DESKTOP") return c.desktop;
            return std::nullopt;
        };
        EXPECT_EQ(dialogs::dialog_backend(env), c.backend) << c.path << " " << c.desktop.value_or("(unset)");
    }
}

// zenity takes one "--file-filter=Name | patterns" option per filter. kdialog takes an empty
// argument where it expects its starting folder, then all filters joined by ";;".
TEST(DialogArguments, FiltersInOrderNothingElse) {
    EXPECT_EQ(dialogs::zenity_arguments(FILTERS),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Livres | *.pdb *.PRC",
                                        "--file-filter=Texte | *.txt", "--file-filter=Tout | *"}));
    EXPECT_EQ(dialogs::kdialog_arguments(FILTERS),
              (std::vector<std::string>{"kdialog", "--getopenfilename", "",
                                        "Livres (*.pdb *.PRC);;Texte (*.txt);;Tout (*)"}));
}

// Each instance has a temporary folder of its own. The desktop variable is cleared, so zenity is
// the one chosen unless a test sets "KDE".
struct FakeDesktop {
    TempDir dir{"qr-dialogs"};
    std::optional<ScopedEnv> path;
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};

    // Only `program` (and the system's own tools) on PATH.
    void install(const std::string& program, const std::string& body) {
        write_program(dir.path, program, body);
        const char* old = std::getenv("PATH");
        // The fake folder goes first on PATH, so it is found before any real program of that name.
        // The rest stays so the script finds printf and sleep, with a plain default when PATH is
        // unset.
        path.emplace("PATH", dir.path.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
    }
};

// The cases show the rules. Exit 0 with output is Chosen, and the path is that output minus
// exactly one final line feed. Exit 1 is Cancelled even after output. A signal or any other status
// is Failed. Exit 0 with no output is Failed. The path is empty in every case but Chosen.
TEST(OpenFileDialog, AnswersOfTheProgram) {
    struct Case {
        const char* what;
        std::string body;
        OpenOutcome::Kind kind;
        std::string path;
    };
    // Spaces, accented letters and a trailing space must all survive: the answer is neither
    // trimmed nor split into words.
    const std::string odd = "/tmp/mes livres/été 2026/Ça.pdb ";
    const Case cases[] = {
        {"chosen", "printf '%s\\n' '" + odd + "'", OpenOutcome::Kind::Chosen, odd},
        {"no final line feed", "printf '/a/b.txt'", OpenOutcome::Kind::Chosen, "/a/b.txt"},
        {"only the last line feed goes", "printf '/a/b\\n\\n'", OpenOutcome::Kind::Chosen, "/a/b\n"},
        {"cancelled", "exit 1", OpenOutcome::Kind::Cancelled, ""},
        {"cancelled after writing", "echo /a/b; exit 1", OpenOutcome::Kind::Cancelled, ""},
        {"crashed", "echo /a/b; kill -SEGV $$", OpenOutcome::Kind::Failed, ""},
        {"other exit", "echo /a/b; exit 5", OpenOutcome::Kind::Failed, ""},
        {"nothing said", "exit 0", OpenOutcome::Kind::Failed, ""},
    };
    for (const Case& c : cases) {
        // A fresh fake desktop per case, so each case's program is the only one on PATH.
        FakeDesktop desk;
        desk.install("zenity", c.body);
        const OpenOutcome out = dialogs::open_file_dialog(FILTERS);
        EXPECT_EQ(out.kind, c.kind) << c.what;
        EXPECT_EQ(out.path.native(), c.path) << c.what;
    }
}

TEST(OpenFileDialog, KdialogGetsItsArgumentsAndWaitIsCalled) {
    FakeDesktop desk;
    ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
    const auto log = desk.dir.path / "args";
    // The script logs its arguments NUL-separated. "$@" leaves out the program name, so the log
    // starts at "--getopenfilename". The 0.2 s sleep keeps the dialog open long enough for the
    // wait callback to run again and again.
    desk.install("kdialog", "printf '%s\\0' \"$@\" > '" + log.string() + "'; sleep 0.2; echo /x/y.pdb");
    int calls = 0;
    // The callback ignores the duration it is given and sleeps 10 ms each time, so over the 0.2 s
    // run at least three calls are expected.
    const OpenOutcome out = dialogs::open_file_dialog(FILTERS, [&](std::chrono::milliseconds) {
        ++calls;
        ::usleep(10'000);
    });
    EXPECT_EQ(out.kind, OpenOutcome::Kind::Chosen);
    EXPECT_EQ(out.path, "/x/y.pdb");
    // The length is given explicitly so the embedded NULs are kept: 17 + 1, then 0 + 1 for the
    // empty argument, then 45 + 1 for the filter string, which makes 65.
    EXPECT_EQ(fixtures::read_bytes(log), std::string("--getopenfilename\0\0Livres (*.pdb *.PRC);;Texte (*.txt);;Tout (*)\0", 65));
    EXPECT_GE(calls, 3);
}

// PATH holds only an empty folder, so neither program can be found and no process is started.
TEST(OpenFileDialog, NeitherProgram) {
    TempDir empty("qr-dialogs");
    ScopedEnv path("PATH", empty.path.string());
    EXPECT_EQ(dialogs::open_file_dialog(FILTERS).kind, OpenOutcome::Kind::NoBackend);
}

}  // namespace
