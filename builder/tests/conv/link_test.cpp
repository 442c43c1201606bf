// URL parts, file URLs as paths, and linked sheets read from a temporary folder.
#include "conv/link.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace conv::link;

// The eight components as "scheme|user|password|host|port|path|query|fragment".
std::string parts(std::string_view url) {
    const auto r = parse_url(url);
    if (const auto* status = std::get_if<std::uint32_t>(&r)) return "status " + std::to_string(*status);
    const auto& u = std::get<ParsedUrl>(r);
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i) out += '|';
        out += u.component(url, i);
    }
    return out;
}

TEST(UrlParts, Components) {
    struct Case {
        std::string url, expected;
    } cases[] = {
        {"http://host/a/b.html?q=1#top", "http|||host||/a/b.html|q=1|top"},
        {"http://host", "http|||host||||"},
        {"http://host/", "http|||host||/||"},
        {"http://", "http|||||//||"},
        {"http://host?x", "http|||host?x||||"},
        {"http://u@h:80/x", "http|u||h|80|/x||"},
        {"http://u@h:1:2/", "http|u||h|1:2|/||"},
        {"http://u:p@h:8:9/", "http|u|p|h:8|9|/||"},
        {"http://h:1:2", "http|||h|1:2|||"},
        {"mailto:x@y", "mailto|||||x@y||"},
        {"x:", "x|||||||"},
        {"#frag", "|||||||frag"},
        {"a/b?c#d", "|||||a/b|c|d"},
        {"C:\\dir\\x.html", "C|||||\\dir\\x.html||"},
        {":x", "|||||:x||"},
        {"", "|||||||"},
    };
    for (const auto& c : cases) EXPECT_EQ(parts(c.url), c.expected) << c.url;
}

TEST(UrlParts, WhereEmptyComponentsStart) {
    const auto host = std::get<ParsedUrl>(parse_url("http://host"));
    EXPECT_EQ(host.start[part::Path], 11);
    const auto scheme_only = std::get<ParsedUrl>(parse_url("x:"));
    EXPECT_EQ(scheme_only.start[part::Path], 2);
    // The query position is one past its '?', and 0 without one.
    EXPECT_EQ(std::get<ParsedUrl>(parse_url("file:///a.css?")).start[part::Query], 14);
    EXPECT_EQ(std::get<ParsedUrl>(parse_url("file:///a.css")).start[part::Query], 0);
}

TEST(UrlParts, TooLong) {
    EXPECT_EQ(parts(std::string(65536, 'a')), "status " + std::to_string(STATUS_URL_TOO_LONG));
    EXPECT_EQ(parts(std::string(65535, 'a')), "|||||" + std::string(65535, 'a') + "||");
}

TEST(FileUrlToPath, WindowsForms) {
    struct Case {
        std::string url;
        std::variant<std::string, std::uint32_t> expected;
    } cases[] = {
        {"file:///C:/My%20Docs/a.html", std::string("C:\\My Docs\\a.html")},
        {"FILE://srv/share/x", std::string("\\\\srv\\share\\x")},
        {"file://", std::string("")},
        {"file:///", std::string("")},
        {"http://x", STATUS_NOT_FILE_URL},
        {"file:/", STATUS_NOT_FILE_URL},
        {"file:///a%2Fb/c", std::string("a/b\\c")},  // an escaped '/' stays '/'
        {"file:///a%", std::string("a%")},
        {"file:///a%4", std::string("a%4")},
        {"file:///a%zz", std::string("a%zz")},
        {"file:///a%4a%4A", std::string("aJJ")},
        {"file:///" + std::string(259, 'x'), std::string(259, 'x')},
        {"file:///" + std::string(260, 'x'), STATUS_PATH_TOO_LONG},
        {"file://" + std::string(257, 'x'), std::string("\\\\") + std::string(257, 'x')},
        {"file://" + std::string(258, 'x'), STATUS_PATH_TOO_LONG},
    };
    for (const auto& c : cases) EXPECT_EQ(file_url_to_path(c.url), c.expected) << c.url;
}

TEST(SchemeId, Table) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"file:///a", 5},  {"FTP://x", 6},     {"gopher:x", 7}, {"http://x", 8},    {"HTTPS://x", 9},
        {"vazir:x", 10},   {"JavaScript:x", 11}, {"mailto:x", 12}, {"news:x", 13},     {"nntp:x", 14},
        {"prospero:x", 15}, {"sms:1", 16},      {"tel:1", 17},   {"telnet:x", 18},   {"wais:x", 19},
        {"urn:x", 0},      {"a b:c", 0},        {":x", 0},       {"http", 0},        {"http//x", 0},
        {"htt:x", 0},      {"httpss:x", 0},     {"", 0},         {"#http:x", 0},
        {"http#a:x", 0},   // the scan does not stop at '#', and '#' is no scheme byte
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(scheme_id(text), id) << text;
}

TEST(WriteComponents, EachFirstAndLast) {
    const std::string url = "http://u:p@h:80/a/b?q#f";
    const auto parts = std::get<ParsedUrl>(parse_url(url));
    struct Case {
        std::size_t first, last;
        std::string expected;
    } cases[] = {
        {0, 7, url},
        {0, 0, "http:"},
        {0, 1, "http:"},                     // the authority only from last 2 on
        {0, 5, "http://u:p@h:80/a/b"},
        {1, 4, "//u:p@h:80"},
        {3, 7, "//h:80/a/b?q#f"},            // from the host: no user
        {5, 5, "/a/b"},
        {5, 7, "/a/b?q#f"},
        {6, 6, "?q"},
        {6, 7, "?q#f"},
        {7, 7, "#f"},
        {2, 7, "p"},
        {4, 7, "80"},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        write_components(out, url, parts, c.first, c.last);
        EXPECT_EQ(out, "<" + c.expected) << c.first << ".." << c.last;
    }
    // A user without password gains the ':'; an absent authority still gets "//";
    // absent query and fragment write nothing.
    const struct {
        std::string url, expected;
    } others[] = {
        {"http://u@h/x", "http://u:@h/x"},
        {"mailto:x", "mailto://x"},
        {"a/b", "//a/b"},
        {"x:", "x://"},
        {"http://h/p?#", "http://h/p"},
    };
    for (const auto& o : others) {
        std::string out;
        write_components(out, o.url, std::get<ParsedUrl>(parse_url(o.url)), 0, 7);
        EXPECT_EQ(out, o.expected) << o.url;
    }
}

TEST(CleanHref, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b\\c?d\\e", "a b/c?d\\e"},
        {"\\x\\y", "\\x/y"},             // the first byte is kept as it is
        {"?a\\b", "?a/b"},               // so a leading '?' does not start the query
        {"a  \r\n  b", "ab"},
        {"a ", "a "},
        {"a  \n", "a  "},                // ended on the line break itself
        {"a  \n ", "a"},                 // ended skipping white space
        {"a\tb\t", "ab"},
        {" \t\r\n ", ""},
        {"", ""},
        {"a\nb\nc", "abc"},
        {"a?b \n c", "a?bc"},
        {"x \\ y", "x / y"},
    };
    for (const auto& [in, expected] : cases) {
        std::string buffer = in;
        const std::size_t n = clean_href(buffer);
        EXPECT_EQ(buffer, expected) << in;
        EXPECT_EQ(n, expected.size());
    }
}

TEST(CanonicalFileUrl, FormsAndBounds) {
    const std::pair<std::string, std::variant<std::string, std::uint32_t>> cases[] = {
        {"FILE://C:\\A B\\%2F.htm", std::string("file://c%3a/a%20b/%2f.htm")},
        {"file:///d/\xc3\xa9?#x", std::string("file:///d/%c3%a9%3f%23x")},
        {"file:///a\x01\x7f", std::string("file:///a%01%7f")},
        {"fi:e:/", std::string("fi:e:/")},  // the first seven bytes are copied, escapes and all
        {"file:///" + std::string(2040, 'a'), std::string("file:///" + std::string(2040, 'a'))},
        {"file:///" + std::string(2041, 'a'), STATUS_KEY_TOO_LONG},
        // An escape must fit whole: at 2045 bytes out it does, at 2046 not.
        {"file:///" + std::string(2037, 'a') + " ", std::string("file:///" + std::string(2037, 'a') + "%20")},
        {"file:///" + std::string(2038, 'a') + " ", STATUS_KEY_TOO_LONG},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(canonical_file_url(in), expected) << in.substr(0, 40);
}

class LinkedSheet : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-sheet"};

    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }
    std::string url(const std::string& name) const { return "file://" + (dir.path / name).string(); }
};

std::string text_of(const conv::link::LinkedSheet& r) {
    if (std::holds_alternative<std::monostate>(r)) return "nothing";
    if (const auto* e = std::get_if<dom::HtmlError>(&r)) return "refused: " + e->describe();
    const auto& b = std::get<std::vector<std::uint8_t>>(r);
    return "bytes: " + std::string(b.begin(), b.end());
}

TEST_F(LinkedSheet, FileUrls) {
    write("a.css", "p{}");
    write("my sheet.css", "em{}");
    write("b.css#x", "hash{}");
    write("a%", "pct{}");
    write("a%zz.css", "zz{}");
    write("a?.css", "bad{}");
    write("\xc3\xa9.css", "e{}");
    write("empty.css", "");
    fs::create_directory(dir.path / "folder.css");
    const std::string root = dir.path.string();
    struct Case {
        std::string url, expected;
    } cases[] = {
        {url("a.css"), "bytes: p{}"},  // three slashes: an absolute path
        {"FILE://" + root + "/a.css", "bytes: p{}"},
        {"file:///" + root + "/a.css", "bytes: p{}"},  // four slashes: the same file
        {url("my%20sheet.css"), "bytes: em{}"},
        {url("a.css?v=2#top"), "bytes: p{}"},  // the query and what follows are no part of the name
        {url("a.css#top"), "nothing"},         // a fragment without a query stays in the name
        {url("b.css#x"), "bytes: hash{}"},
        {url("a%"), "bytes: pct{}"},
        {url("a%zz.css"), "bytes: zz{}"},
        {url("a%FF.css"), "bytes: bad{}"},     // a byte that starts no UTF-8 sequence reads as '?'
        {url("%C3%A9.css"), "bytes: e{}"},
        {url("empty.css"), "bytes: "},         // an empty file is not nothing
        {url("missing.css"), "nothing"},
        {url("folder.css"), "nothing"},
        {url("a%00.css"), "nothing"},                        // a NUL names no file
        {url("%F4%90%80%80.css"), "nothing"},                // past U+10FFFF
        {"file:///C:/a.css", "nothing"},                     // a drive names no file here
        {"file://server" + root + "/a.css", "nothing"},     // nor does a host, a share here
        {"file://LOCALHOST" + root + "/a.css", "bytes: p{}"},  // but "localhost", this machine
        {"file:////" + root + "/a.css", "nothing"},  // "//tmp/…" is a host path, never "/tmp/…"
        {"http://x" + root + "/a.css", "nothing"},
        {std::string(65536, 'f'), "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(read_linked_sheet(c.url)), c.expected) << c.url;
}

// The working directory never stands in for the root.
TEST_F(LinkedSheet, NeverRelativeToTheWorkingDirectory) {
    write("rel.css", "rel{}");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    const auto r = read_linked_sheet("file:///rel.css");
    fs::current_path(before);
    EXPECT_EQ(text_of(r), "nothing");
}

TEST_F(LinkedSheet, FifoGivesNothingWithoutBlocking) {
    const fs::path fifo = dir.path / "pipe.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(text_of(read_linked_sheet(url("pipe.css"))), "nothing");
}

TEST_F(LinkedSheet, PastTheInputLimitIsRefused) {
    const std::string path = write("huge.css", "");
    fs::resize_file(path, kMaxLinkedFileSize + 1);  // sparse: nothing is written
    EXPECT_EQ(text_of(read_linked_sheet(url("huge.css"))),
              "refused: linked sheet: a style sheet that was opened but is not readable to its end");
}

}  // namespace
