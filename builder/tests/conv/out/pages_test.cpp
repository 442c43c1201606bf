// Reading pages and telling their kind.
#include "conv/out/pages.h"

#include "bounded.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using conv::kind::ContentKind;
using conv::kind::Family;

// Views the string's bytes as unsigned bytes without copying. The span is valid only while the
// string lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An empty input counts as text, and a NUL byte does not. Only the two-byte UTF-16 byte order
// marks at the very start are rejected; a lone 0xFF or 0xFE, a UTF-8 mark, or 0xFF 0xFD are all
// accepted. The NUL search covers only the first 8192 bytes, so a NUL at index 8191 is found and
// one at 8192 is not.
TEST(LooksLikeText, Table) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {std::string(1, '\0'), false},
        {"\xff", true},
        {"\xfe", true},
        {"\xff\xfe", false},
        {"\xfe\xff" "abc", false},
        {"\xef\xbb\xbf" "abc", true},
        {"\xff\xfd", true},
        {"a\xfe\xff", true},                                // only at the start
        {std::string(8191, 'a') + '\0', false},            // the last byte of the first 8 KiB
        {std::string(8192, 'a') + '\0', true},             // past it
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(conv::out::looks_like_text(bytes_of(text)), expected) << text.size() << " bytes";
}

class FetchPage : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-fetch"};

    // The temporary directory's path is absolute, so the URL gets four slashes, the same form the
    // /dev/zero case uses.
    std::string url(const std::string& name) const { return "file:///" + (dir.path / name).string(); }

    // Flattens the three possible results into one comparable string: a refusal with its label and
    // text, no page at all, or the fetched bytes.
    static std::string outcome(const conv::Result<std::optional<conv::out::PageBytes>>& r) {
        if (!r) return "refused: " + r.error().refusal().label + ": " + r.error().refusal().text;
        if (!*r) return "nothing";
        return "bytes: " + std::string((*r)->begin(), (*r)->end());
    }
    std::string fetched(const std::string& u) {
        // The fetch runs under a one-second limit, and "hung" stands for no answer. A fetch that
        // blocks on the pipe or reads /dev/zero forever then fails its comparison instead of
        // stalling the run.
        return convtest::within_a_second([u] { return outcome(conv::out::fetch_page(u)); }).value_or("hung");
    }
};

TEST_F(FetchPage, WhatEachUrlGives) {
    std::ofstream(dir.path / "a.txt") << "words";
    std::ofstream(dir.path / "empty.txt");
    fs::create_directory(dir.path / "folder.htm");
    // A named pipe with no writer would block a plain open or read, so it must give nothing. The
    // symlink checks that the pipe is also found through a link.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink(dir.path / "pipe.txt", dir.path / "to-pipe.txt");
    std::ofstream(dir.path / "huge.txt");
    // The 65 MiB file is made sparse, so it costs no disk space. It is opened but refused rather
    // than read.
    fs::resize_file(dir.path / "huge.txt", (std::uint64_t{65} << 20));  // sparse
    const std::pair<std::string, std::string> cases[] = {
        {url("a.txt"), "bytes: words"},
        {url("a.txt#frag"), "nothing"},  // the driver hands over keys without fragment
        {url("empty.txt"), "bytes: "},
        {url("missing.txt"), "nothing"},
        {url("folder.htm"), "nothing"},
        {url("pipe.txt"), "nothing"},
        {url("to-pipe.txt"), "nothing"},
        {"file:////dev/zero", "nothing"},
        {url("huge.txt"), "refused: linked sheet: a style sheet that was opened but is not readable to its end"},
        {"file://server" + (dir.path / "a.txt").string(), "nothing"},          // a host path
        {"file://localhost" + (dir.path / "a.txt").string(), "bytes: words"},  // this machine
        {"http://host/a.html", "refused: page fetch: a page over http: the result of the fetch is the one of the "
                               "network, not ported (B12)"},
        {"HTTPS://host/", "refused: page fetch: a page over http: the result of the fetch is the one of the network, "
                          "not ported (B12)"},
        {"dEzadA://DS/x", "refused: page fetch: a page of an dEzadA://DS url: the data source fetch is not ported"},
        {"dezada://DS/x", "nothing"},  // the prefix compares exactly
        {"mailto:a@b", "nothing"},
        {"ftp://host/a.txt", "nothing"},
    };
    // The URL is printed with each mismatch so a failing line names its case.
    for (const auto& [u, expected] : cases) EXPECT_EQ(fetched(u), expected) << u;
}

TEST(PageKind, PalmDatabasesByTheirHeader) {
    // Builds a 78-byte Palm database header that is zero apart from the four-byte type at offset
    // 60 and the creator at offset 64.
    const auto header = [](std::string_view type, std::string_view creator) {
        std::string h(78, '\0');
        h.replace(60, 4, type);
        h.replace(64, 4, creator);
        return h;
    };
    // The pairs ZUvu/RidI and ToGo/ToGo count as VazirDocument only at index 0 and as Other past
    // it; TEXt/REAd is PalmDocText at any index. Mismatched pairs give Other. A 77-byte header,
    // one byte short, is still a PalmDatabase, but its type and creator are not read. The .txt and
    // .png extensions decide the kind without looking at the bytes.
    const ContentKind other{ContentKind::Other};
    struct Case {
        std::string url, bytes;
        std::uint32_t index;
        ContentKind expected;
    } cases[] = {
        {"file:///d/a.pdb", header("ZUvu", "RidI"), 0, {ContentKind::Unconverted, Family::VazirDocument}},
        {"file:///d/a.pdb", header("ZUvu", "RidI"), 1, other},
        {"file:///d/a.prc", header("ToGo", "ToGo"), 0, {ContentKind::Unconverted, Family::VazirDocument}},
        {"file:///d/a.prc", header("ToGo", "ToGo"), 3, other},
        {"file:///d/a.pdb", header("TEXt", "REAd"), 0, {ContentKind::Unconverted, Family::PalmDocText}},
        {"file:///d/a.pdb", header("TEXt", "REAd"), 2, {ContentKind::Unconverted, Family::PalmDocText}},
        {"file:///d/a.pdb", header("ZUvu", "ToGo"), 0, other},
        {"file:///d/a.pdb", header("DATA", "abcd"), 0, other},
        {"file:///d/a.pdb", header("ZUvu", "RidI").substr(0, 77), 0, {ContentKind::Unconverted, Family::PalmDatabase}},
        // Only Palm databases look at the bytes.
        {"file:///d/a.txt", header("ZUvu", "RidI"), 0, {ContentKind::Text}},
        {"file:///d/a.png", header("ZUvu", "RidI"), 0, {ContentKind::Unconverted, Family::Image}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conv::out::page_kind(c.url, bytes_of(c.bytes), c.index), c.expected) << c.url << " " << c.index;
}

}  // namespace
