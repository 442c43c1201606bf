// Finding a file whose name differs in case from the one asked for.
#include "crawl/lookup.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using crawl::file_exists;

class Lookup : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-lookup"};

    void file(const std::string& name) {
        fs::create_directories((dir.path / name).parent_path());
        std::ofstream(dir.path / name) << "x";
    }
    std::string path(const std::string& name) const { return (dir.path / name).string(); }
};

TEST_F(Lookup, NamesWithoutRegardToCase) {
    file("Doc/Sub/Page.HTM");
    file("Caf\xc3\x89/\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1.txt");  // CAFÉ/Σοφία.txt
    file("stra\xc3\x9f" "e.txt");                                    // straße.txt
    file("\xc4\xb0stanbul.txt");                                     // İstanbul.txt
    file("bad\xe9.txt");                                             // not UTF-8
    fs::create_directory(dir.path / "Folder.txt");
    const std::pair<std::string, bool> cases[] = {
        {"Doc/Sub/Page.HTM", true},
        {"doc/sub/page.htm", true},
        {"DOC/SUB/PAGE.HTM", true},
        {"doc/./SUB/../sub/page.htm", true},
        {"doc//sub/page.htm", true},
        {"doc/sub/page.html", false},
        {"doc/sub", false},                       // a folder is no file
        {"folder.txt", false},
        {"caf\xc3\xa9/\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1.TXT", true},  // café/σοφία
        {"STRASSE.txt", false},                   // lower case, not case folding
        {"STRA\xc3\x9f" "E.TXT", true},
        {"i\xcc\x87stanbul.txt", true},           // İ lowers to i and a combining dot
        {"istanbul.txt", false},
        {"BAD\xe9.TXT", true},                    // both sides read U+FFFD for the stray byte
        {"BAD\xea.TXT", true},
        {"missing/page.htm", false},
        {"doc/sub/page.htm/", false},
    };
    for (const auto& [name, found] : cases) EXPECT_EQ(file_exists(path(name)), found) << name;
    EXPECT_FALSE(file_exists(""));
}

// The first match in byte order is taken, even when a later one would be the file.
TEST_F(Lookup, TheFirstNameInByteOrderIsTaken) {
    fs::create_directory(dir.path / "Data");
    file("data");
    file("Notes/a.txt");
    file("notes/b.txt");
    EXPECT_FALSE(file_exists(path("DATA")));
    EXPECT_TRUE(file_exists(path("NOTES/A.TXT")));
    EXPECT_FALSE(file_exists(path("NOTES/B.TXT")));
    EXPECT_TRUE(file_exists(path("data")));  // asked exactly, no listing
}

// Listings are kept per thread and never refreshed.
TEST_F(Lookup, ListingsBelongToTheirThread) {
    file("Old.txt");
    EXPECT_TRUE(file_exists(path("old.txt")));
    file("New.txt");
    EXPECT_FALSE(file_exists(path("new.txt")));
    EXPECT_TRUE(file_exists(path("New.txt")));
    bool elsewhere = false;
    std::thread([&] { elsewhere = file_exists(path("new.txt")); }).join();
    EXPECT_TRUE(elsewhere);
}

TEST(LowerName, FullMappingWithoutContext) {
    EXPECT_EQ(crawl::lower_name("\xce\x9f\xce\x94\xce\x9f\xce\xa3"), "\xce\xbf\xce\xb4\xce\xbf\xcf\x83");  // ΟΔΟΣ: no final sigma
    EXPECT_EQ(crawl::lower_name("\xc4\xb0"), "i\xcc\x87");
    EXPECT_EQ(crawl::lower_name("A\xff"), "a\xef\xbf\xbd");
}

}  // namespace
