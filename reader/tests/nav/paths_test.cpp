#include "nav/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        {"/Home/./U/../Ä.PDB", {"/", "home", "ä.pdb"}},
        {"/..", {"/"}},
        // Full lower-casing, not folding: "İ" gains its dot, "ß" stays.
        {"/İ/Straße", {"/", "i\u0307", "straße"}},
        {"/a\xff.pdb", {"/", "a\uFFFD.pdb"}},
        // Outside a drive path '\' is part of a name.
        {"/A\\B", {"/", "a\\b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(nav::normalize_path(c.path), c.components) << c.path;
}

TEST(NavPaths, RelativePathsAreMadeAbsoluteOrTakenAsGiven) {
    EXPECT_EQ(nav::normalize_path("Docs/../B.pdb"), plus(cwd_components(), {"b.pdb"}));
    // An empty path cannot be made absolute: taken as it is.
    EXPECT_EQ(nav::normalize_path(""), Strings{});
    // Left relative, a leading ".." has nothing to remove.
    EXPECT_EQ(nav::path_components("../../a/B"), (Strings{"a", "b"}));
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
        {"/d/a.pdb", "/d/A.PDB", true},
        {"/d//a.pdb/", "/d/./a.pdb", true},
        {"/d/x/../a.pdb", "/d/a.pdb", true},
        {"C:\\Docs\\a.pdb", "c:/docs/A.PDB", true},
        {"/d/Straße.pdb", "/d/STRASSE.pdb", false},
        {"/d/a.pdb", "/e/a.pdb", false},
        {"/a\\b", "/a/b", false},
        {"C:/a", "/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nav::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(nav::same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
    const std::filesystem::path here = std::filesystem::current_path() / "Rel.pdb";
    EXPECT_TRUE(nav::same_path("rel.pdb", here));
}

}  // namespace
