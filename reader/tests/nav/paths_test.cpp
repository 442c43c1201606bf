#include "nav/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The working folder's components, as normalize_path gives them.
Strings cwd_components() { return nav::path_components(std::filesystem::current_path().native()); }

Strings plus(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NavPaths, NormalisedComponents) {
    struct Case {
        const char* path;
        Strings components;
    };
    const Case cases[] = {
        {"C:\\Docs\\..\\Books\\A.PDB", {"c:", "\\", "books", "a.pdb"}},
        {"c:/docs//./x/", {"c:", "\\", "docs", "x"}},
        // ".." never removes a drive or a root.
        {"C:\\..\\..\\x", {"c:", "\\", "x"}},
        {"D:rel\\..\\..\\X", {"d:", "x"}},
        // A native path keeps its names as they are: letter case tells files apart here.
        {"/Home/./U/../Ä.PDB", {"/", "Home", "Ä.PDB"}},
        {"/..", {"/"}},
        // A drive path's names are lower-cased in full, not folded: "İ" gains its dot, "ß" stays.
        {"C:/İ/Straße", {"c:", "\\", "i\u0307", "straße"}},
        {"C:/a\xff.pdb", {"c:", "\\", "a\uFFFD.pdb"}},
        {"/a\xff.pdb", {"/", "a\xff.pdb"}},
        // Outside a drive path '\' is part of a name.
        {"/A\\B", {"/", "A\\B"}},
    };
    for (const Case& c : cases) EXPECT_EQ(nav::normalize_path(c.path), c.components) << c.path;
}

TEST(NavPaths, RelativePathsAreMadeAbsoluteOrTakenAsGiven) {
    EXPECT_EQ(nav::normalize_path("Docs/../B.pdb"), plus(cwd_components(), {"B.pdb"}));
    // An empty path cannot be made absolute: taken as it is.
    EXPECT_EQ(nav::normalize_path(""), Strings{});
    // Left relative, a leading ".." has nothing to remove.
    EXPECT_EQ(nav::path_components("../../a/B"), (Strings{"a", "B"}));
    EXPECT_EQ(nav::path_components("a/../../b/."), (Strings{"b"}));
}

TEST(NavPaths, SamePathComparesExactlyThenNormalised) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/d/a.pdb", "/d/a.pdb", true},
        // Letter case tells native names apart unless both reach one file (below); a drive path
        // was written on a system that folds case.
        {"/d/a.pdb", "/d/A.PDB", false},
        {"/d//a.pdb/", "/d/./a.pdb", true},
        {"/d/x/../a.pdb", "/d/a.pdb", true},
        {"C:\\Docs\\a.pdb", "c:/docs/A.PDB", true},
        {"C:/d/Straße.pdb", "C:/d/STRASSE.pdb", false},
        {"/d/a.pdb", "/e/a.pdb", false},
        {"/a\\b", "/a/b", false},
        {"C:/a", "/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nav::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(nav::same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
    const std::filesystem::path here = std::filesystem::current_path() / "Rel.pdb";
    EXPECT_TRUE(nav::same_path("Rel.pdb", here));
    EXPECT_TRUE(nav::same_path("./x/../Rel.pdb", here));
    EXPECT_FALSE(nav::same_path("rel.pdb", here)) << "neither exists: two names";
}

// Real files: names that differ only in letter case are one document only when both reach the
// same file, as on a file system that folds case (stood for here by a hard link and a symbolic one).
TEST(NavPaths, LetterCaseByTheFilesTheNamesReach) {
    fixtures::TempDir dir{"qr-case"};
    const auto make = [&](const char* name) { std::ofstream(dir.path / name) << name; };
    make("a.pdb");
    make("A.pdb");
    make("b.pdb");
    std::filesystem::create_hard_link(dir.path / "b.pdb", dir.path / "B.pdb");
    make("c.pdb");
    std::filesystem::create_symlink("c.pdb", dir.path / "C.PDB");
    std::filesystem::create_directory(dir.path / "sub");
    make("d.pdb");
    std::filesystem::create_hard_link(dir.path / "d.pdb", dir.path / "e.pdb");
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"a.pdb", "A.pdb", false},  // two files
        {"a.pdb", "A.PDB", false},  // the second does not exist
        {"x.pdb", "X.pdb", false},  // neither exists
        {"b.pdb", "B.pdb", true},
        {"c.pdb", "C.PDB", true},
        {"sub/../b.pdb", "./B.pdb", true},
        {"d.pdb", "e.pdb", false},  // one file, but the names are not the same name
    };
    for (const Case& c : cases) {
        const std::filesystem::path a = dir.path / c.a, b = dir.path / c.b;
        EXPECT_EQ(nav::same_path(a, b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(nav::same_path(b, a), c.same) << c.b << " vs " << c.a;
    }
}

}  // namespace
