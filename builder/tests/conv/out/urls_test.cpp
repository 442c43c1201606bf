// File URLs of source paths, page paths, and the same-site test.
#include "conv/out/urls.h"

#include "conv/link.h"
#include "winpath/windows_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using conv::Failure;
using conv::out::path_to_file_url;

std::string shown(const conv::Result<std::string>& r) {
    if (r) return *r;
    const Failure& f = r.error();
    return f.is_status() ? "status " + std::to_string(f.status_code()) : f.refusal().label + ": " + f.refusal().text;
}

TEST(PathToFileUrl, Forms) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\dir\\a.txt", "file:///C%3A/dir/a.txt"},
        {"\\\\server\\docs\\a.txt", "file://server/docs/a.txt"},
        {"\\home\\u\\a.htm", "file:////home/u/a.htm"},  // one backslash: four slashes
        {"\\\\", "file://///"},  // two bytes are no share
        {"\\\\x", "file://x"},
        {"a/b c", "file:///a/b%20c"},
        {"%#?&+,;=@[]^`{|}\"<>$", "file:///%25%23%3F%26%2B%2C%3B%3D%40%5B%5D%5E%60%7B%7C%7D%22%3C%3E%24"},
        {"!'()*-._~09AZaz", "file:///!'()*-._~09AZaz"},
        {std::string("a\x01\x1f\x7f", 4), "file:///a%01%1F%7F"},
        {"caf\xc3\xa9", "file:///caf%C3%A9"},
        {"", "file:///"},
        {"caf\xe9", "file URL: a source path that is not UTF-8: the bytes the host gives are not established"},
        {"a\xc3", "file URL: a source path that is not UTF-8: the bytes the host gives are not established"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(shown(path_to_file_url(path)), expected) << path;
}

TEST(PathToFileUrl, LengthBound) {
    // "file:///" and 2040 bytes is 2048: accepted; one more byte fails.
    EXPECT_EQ(path_to_file_url(std::string(2040, 'a'))->size(), 2048u);
    EXPECT_EQ(shown(path_to_file_url(std::string(2041, 'a'))), "status " + std::to_string(0x800C0006u));
    // An escaped byte counts three, a separator one.
    EXPECT_EQ(path_to_file_url(std::string(2037, 'a') + " ")->size(), 2048u);
    EXPECT_EQ(shown(path_to_file_url(std::string(2038, 'a') + " ")), "status " + std::to_string(0x800C0006u));
    EXPECT_EQ(path_to_file_url(std::string(2040, '/'))->size(), 2048u);
    // A share loses its two backslashes and one slash of the prefix.
    EXPECT_EQ(path_to_file_url("\\\\" + std::string(2041, 'a'))->size(), 2048u);
}

// A native path makes the round trip to a URL and back; a host path names no file.
TEST(PagePath, NativeRoundTrip) {
    const std::string paths[] = {
        "/home/u/a.htm", "/d/my docs/a b.txt", "/d/100%/x#y.txt", "/d/caf\xc3\xa9/\xe2\x80\xa6.txt", "/a?b.txt",
        "/C:/x.txt", "/",
    };
    for (const std::string& p : paths) {
        const auto url = path_to_file_url(winpath::to_windows_form(p));
        ASSERT_TRUE(url) << p;
        EXPECT_EQ(conv::out::page_path(*url), p) << *url;
        EXPECT_EQ(conv::out::page_path(*url + "#frag"), p) << *url;
    }
    // A page's own address is the standard file URL of its path, the one its links write.
    EXPECT_EQ(shown(path_to_file_url(winpath::to_windows_form("/home/u/caf\xc3\xa9 1.htm"))),
              "file:///home/u/caf%C3%A9%201.htm");
    // "//server/x" on Linux is "/server/x", never a share.
    const auto rooted = path_to_file_url(winpath::to_windows_form("//server/x.txt"));
    EXPECT_EQ(*rooted, "file:///server/x.txt");
    EXPECT_EQ(conv::out::page_path(*rooted), "/server/x.txt");
    EXPECT_EQ(conv::out::page_path("file://server/x.txt"), std::nullopt);
    const std::string none[] = {"http://h/a", "file:///C:/a.txt", "file:///a%00b", "mailto:x",
                                "file:///" + std::string(300, 'a')};
    for (const std::string& url : none) EXPECT_EQ(conv::out::page_path(url), std::nullopt) << url.substr(0, 40);
}

TEST(SourceUrlMatches, SchemeExactlyHostWithoutCase) {
    using conv::out::source_url_matches;
    const std::vector<std::string> names = {"HTTP://hOST/b", "http://host", "file:///x", std::string(0x800, 'h'),
                                            std::string(0x7FF, 'h')};
    struct Case {
        std::uint32_t n;
        std::string url;
        std::size_t count;
        std::string expected;
    } cases[] = {
        {0, "HTTP://Host/a", 5, "same"},
        {0, "http://host/b", 5, "other"},  // the scheme compares with its case
        {1, "http://HOST:81/z?q", 5, "same"},  // ports and paths do not count
        {1, "http://hos", 5, "other"},
        {2, "file:///y", 5, "same"},          // two empty hosts
        {0xFFFFFFFF, "anything", 5, "same"},
        {5, "http://host", 5, "other"},      // past the names
        {1, "http://host", 1, "other"},      // past the count
        {1, std::string(65536, 'h'), 5, "other"},  // does not parse
        {4, std::string(0x7FF, 'h'), 5, "same"},
        {3, "http://host", 5, "a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read"},
    };
    for (const auto& c : cases) {
        const auto r = source_url_matches(names, c.count, c.n, c.url);
        EXPECT_EQ(r ? (*r ? "same" : "other") : r.error().refusal().text, c.expected) << c.n << " " << c.url.substr(0, 30);
    }
}

}  // namespace
