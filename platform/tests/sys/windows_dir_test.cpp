#include "sys/windows_dir.h"

#include "support/font_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

TEST(WindowsDir, FromTheEnvironmentOrBesideTheProgram) {
    struct Case {
        const char* name;
        std::optional<std::string> windir;
        fs::path exe;
        fs::path expected;
    };
    const Case cases[] = {
        {"set", std::string("/srv/win"), "/opt/qr/bin/quorvin-reader", "/srv/win"},
        {"set but empty: as if unset", std::string(""), "/opt/qr/bin/quorvin-reader", "/opt/qr/share/quorvin-reader"},
        {"unset", std::nullopt, "/usr/bin/quorvin-reader", "/usr/share/quorvin-reader"},
        {"unset, relative parts folded", std::nullopt, "/a/b/../bin/x", "/a/share/quorvin-reader"},
    };
    for (const Case& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            return std::string(name) == "WINDIR" ? c.windir : std::nullopt;
        };
        EXPECT_EQ(sys::windows_dir(env, c.exe), c.expected) << c.name;
    }
}

TEST(WindowsDir, TheBuildTreeHoldsTheFontsFolder) {
    // The test program runs from <build>/bin, so the default folder is the one the build made.
    auto env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    fs::path dir = sys::windows_dir(env, fs::path());
    EXPECT_TRUE(fs::equivalent(dir, QR_SHARE_DIR)) << dir;
    EXPECT_TRUE(fs::is_directory(dir / "Fonts"));
}

TEST(WindowsDir, FileNamesCompareWithoutCase) {
    fixtures::TempDir dir;
    for (const char* name : {"Arial.TTF", "verdana.ttf", "Verdana.ttf", "tahoma.ttf.bak"}) std::ofstream(dir.path / name) << "x";
    struct Case {
        const char* asked;
        const char* found;
    };
    const Case cases[] = {
        {"arial.ttf", "Arial.TTF"},     // only a differently-cased copy exists
        {"verdana.ttf", "verdana.ttf"}, // the exact name wins over another case
        {"VERDANA.TTF", "Verdana.ttf"}, // several candidates: the first in sorted order
        {"tahoma.ttf", "tahoma.ttf"},   // no match: the exact path, which does not open
    };
    for (const Case& c : cases) EXPECT_EQ(sys::find_file_nocase(dir.path, c.asked), dir.path / c.found) << c.asked;
}

}  // namespace
