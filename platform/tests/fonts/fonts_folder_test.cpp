/*
 * Runs the build's CMake fonts script as a child process, with a TSV table and an output folder,
 * and checks the folder of links it leaves. Only rows marked on whose substitute face is installed
 * get a link, to that exact style's file. Links from an earlier run go. A reader polling while the
 * script remakes the folder never finds a face missing, and no temporary entry stays. The folder
 * the real build made must hold the reader's twelve default faces.
 */
#include "support/font_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts "cmake -DTSV=… -DOUT=… -P script" with its standard output sent to /dev/null, and does
// not wait for it. The caller can then either wait or poll. It returns -1 when the spawn fails.
pid_t start_script(const fs::path& tsv, const fs::path& out) {
    std::string a_tsv = "-DTSV=" + tsv.string(), a_out = "-DOUT=" + out.string();
    // posix_spawn takes an array of non-const char*, hence the casts; the strings are not changed
    // through them.
    std::vector<char*> argv = {const_cast<char*>(QR_CMAKE_COMMAND), a_tsv.data(), a_out.data(),
                               const_cast<char*>("-P"), const_cast<char*>(QR_FONTS_SCRIPT), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, QR_CMAKE_COMMAND, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// A child killed by a signal gives -1, so a crash never reads as exit 0.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int run_script(const fs::path& tsv, const fs::path& out) {
    const pid_t pid = start_script(tsv, out);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return exit_code(status);
}

// The table's Verdana row is on, with DejaVu Sans as its substitute. The Georgia row is off. The
// Nowhere row is on but names a family that is not installed.
TEST(FontsFolder, LinksOnlyInstalledSubstitutesOfRowsThatAreOn) {
    fixtures::TempDir dir;
    fs::path tsv = dir.path / "t.tsv";
    std::ofstream(tsv) << "# comment\n"
                          "Verdana\tverdana.ttf\tverdanab.ttf\t-\t-\tDejaVu Sans\tBook\tBold\t-\t-\tlookalike\ton\t-\n"
                          "Georgia\tgeorgia.ttf\t-\t-\t-\tDejaVu Serif\tBook\t-\t-\t-\tlookalike\toff\t-\n"
                          "Nowhere\tnowhere.ttf\t-\t-\t-\tQrv Not Installed\tRegular\t-\t-\t-\tmetric\ton\t-\n";
    fs::path out = dir.path / "Fonts";
    fs::create_directories(out);
    // A dangling link made before the run; the script must remove it.
    fs::create_symlink("/nonexistent", out / "stale.ttf");
    ASSERT_EQ(run_script(tsv, out), 0);

    auto regular = fixtures::font_file("DejaVu Sans", "Book");
    auto bold = fixtures::font_file("DejaVu Sans", "Bold");
    ASSERT_TRUE(regular && bold);
    struct Case {
        const char* name;
        std::optional<fs::path> target;  // nothing: no link
    };
    const Case cases[] = {
        {"verdana.ttf", regular},  // the exact style, not DejaVu Sans Condensed, which also answers to "Book"
        {"verdanab.ttf", bold},
        {"georgia.ttf", std::nullopt},  // row off
        {"nowhere.ttf", std::nullopt},  // substitute not installed
        {"stale.ttf", std::nullopt},    // a link of an earlier run goes
    };
    for (const Case& c : cases) {
        fs::path link = out / c.name;
        if (!c.target) {
            EXPECT_FALSE(fs::is_symlink(link)) << c.name;
            continue;
        }
        ASSERT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(fs::read_symlink(link), *c.target) << c.name;
    }
}

// A reader started while the build makes the folder again must find every face: the links are
// watched the whole time the folder is remade.
TEST(FontsFolder, AFolderMadeAgainNeverLacksAFace) {
    fixtures::TempDir dir;
    fs::path tsv = dir.path / "t.tsv";
    std::ofstream(tsv) << "Verdana\tverdana.ttf\tverdanab.ttf\t-\t-\tDejaVu Sans\tBook\tBold\t-\t-\tlookalike\ton\t-\n";
    fs::path out = dir.path / "Fonts";
    // The first run makes the folder, so each round below remakes a folder that already exists.
    ASSERT_EQ(run_script(tsv, out), 0);
    ASSERT_TRUE(fs::is_regular_file(out / "verdana.ttf") && fs::is_regular_file(out / "verdanab.ttf"));
    for (int round = 0; round < 3; ++round) {
        const pid_t pid = start_script(tsv, out);
        ASSERT_GT(pid, 0);
        long looks = 0, missing = 0;
        int status = 0;
        // Polls without blocking until the child exits. Every pass checks both faces, so any
        // moment at which a face is absent shows up in `missing`.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            for (const char* name : {"verdana.ttf", "verdanab.ttf"}) {
                ++looks;
                if (!fs::is_regular_file(out / name)) ++missing;
            }
        }
        EXPECT_EQ(exit_code(status), 0);
        // The child can exit before the first look; a round with no look would prove nothing.
        EXPECT_GT(looks, 0);
        EXPECT_EQ(missing, 0) << "of " << looks << " looks, round " << round;
    }
    // After the rounds, only the two faces remain in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"verdana.ttf", "verdanab.ttf"})) << "no temporary link stays";
}

// Reads the folder under the installed share directory: regular, bold, italic and bold-italic
// files of three families. is_regular_file follows each link to its target.
TEST(FontsFolder, TheBuildLinksEverySlotDefault) {
    // The reader's default faces must resolve in the folder the build made from the real table.
    fs::path fonts = fs::path(QR_SHARE_DIR) / "Fonts";
    for (const char* name : {"verdana.ttf", "verdanab.ttf", "verdanai.ttf", "verdanaz.ttf", "times.ttf", "timesbd.ttf",
                             "timesi.ttf", "timesbi.ttf", "cour.ttf", "courbd.ttf", "couri.ttf", "courbi.ttf"}) {
        EXPECT_TRUE(fs::is_regular_file(fonts / name)) << name;  // follows the link
    }
}

}  // namespace
