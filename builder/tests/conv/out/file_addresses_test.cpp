// Links and bookmarks that name a converted page by its full file address
// ("file:///home/u/site/page.html#top") reach that page, as relative ones do:
// a page's own address is the standard file URL of its path.
#include "conv/out/steps.h"
#include "crawl/container.h"
#include "crawl/entry.h"
#include "read/bookmarks.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/text_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace rd = qr::read;

constexpr std::uint32_t kUnresolved = 0xFFFFFFFEu;  // a target on the page of links without target

// A native path as the path of its file URL: bytes other than letters, digits and "/-._~" escaped
// in capitals, as a page's author writes them.
std::string url_path(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A converted document, the bytes it is read from kept beside it.
struct Opened {
    std::vector<std::uint8_t> image;
    std::shared_ptr<const rd::doc::Document> doc;
    std::string text;
    std::vector<std::uint32_t> starts;  // of the pages
};

class FileAddresses : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-addr"};

    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }
    std::string folder() const { return url_path(dir.path.string()); }
    // The fixture page copied in, each @DIR@ written as this folder's URL path.
    std::string write_page() {
        std::ifstream in(fs::path(QR_TESTDATA_DIR) / "html" / "addresses" / "page.html", std::ios::binary);
        std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(page.empty()) << "the fixture page";
        for (std::size_t at; (at = page.find("@DIR@")) != std::string::npos;) page.replace(at, 5, folder());
        return write("page.html", page);
    }
    // Siblings of the page, in the order they are given as sources.
    std::vector<std::string> write_siblings() {
        return {write("caf\xc3\xa9.html", "<p>Cafe start</p><p id=end>Cafe end</p>"),
                write("next page.html", "<p>Next start</p>")};
    }

    static Opened open(std::vector<std::uint8_t> image) {
        Opened o;
        o.image = std::move(image);
        auto doc = rd::doc::classify_document(o.image);
        EXPECT_TRUE(doc) << doc.error().fmt();
        if (!doc) return o;
        o.doc = *doc;
        EXPECT_TRUE(rd::page::text_blocks(*o.doc, 0, o.doc->text_length, o.text).ok());
        const auto starts = rd::page::page_starts(*o.doc);
        EXPECT_TRUE(starts) << starts.error().fmt();
        if (starts) o.starts = *starts;
        return o;
    }
    static Opened run(const conv::out::ConversionJob& job) {
        conv::out::ConverterRun steps;
        auto r = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
        EXPECT_TRUE(r) << (r ? "" : r.error().failure.is_refusal() ? r.error().failure.refusal().text : "a status");
        if (!r) return {};
        auto image = crawl::pack_database("addresses", r->records);
        EXPECT_TRUE(image);
        return image ? open(std::move(*image)) : Opened{};
    }

    // Each link of the first page by its text: where it leads, kUnresolved for a line of the
    // unresolved links' page.
    static std::map<std::string, std::uint32_t> targets(const Opened& o) {
        std::map<std::string, std::uint32_t> out;
        if (!o.doc || o.starts.empty()) return out;
        auto page = rd::page::build_page(o.doc, 0);
        EXPECT_TRUE(page) << page.error().fmt();
        if (!page) return out;
        std::map<std::uint32_t, std::uint32_t> by_start;
        for (const auto& l : page->links)
            if (const auto* at = l.target.offset()) by_start.emplace(l.start, at->offset);
        for (const auto& e : page->elements)
            for (const auto& run : e.runs)
                if (const auto* t = std::get_if<rd::page::TextRun>(&run); t && t->linked) {
                    const auto found = by_start.find(t->start);
                    std::uint32_t where = found == by_start.end() ? 0xFFFFFFFFu : found->second;
                    if (where != 0xFFFFFFFFu && where >= o.starts.back()) where = kUnresolved;
                    std::string text(t->text);
                    while (!text.empty() && text.back() == ' ') text.pop_back();
                    out.emplace(text, where);
                }
        return out;
    }
    static std::uint32_t at(const Opened& o, std::string_view text) {
        const std::size_t found = o.text.find(text);
        EXPECT_NE(found, std::string::npos) << text;
        return static_cast<std::uint32_t>(found);
    }
    // Where the page's links to itself lead, by their text.
    static std::map<std::string, std::uint32_t> links_to_itself(const Opened& o) {
        return {{"self", at(o, "Top of the page")},
                {"self page", o.starts.at(0)},
                {"self in capitals", at(o, "End of the page")},
                {"relative self", at(o, "End of the page")}};
    }
};

// The page alone, as the reader converts it: its own full address is this page, also when the
// path it was opened by begins with two slashes (on Linux the root, never a share) or holds "."
// and "..", which its relative links lose when they are resolved against it.
TEST_F(FileAddresses, APageLinksToItselfByItsFullAddress) {
    const std::string page = write_page();
    fs::create_directory(dir.path / "sub");
    const std::string in_dir = (dir.path / "./page.html").string();
    const std::string up = (dir.path / "sub/../page.html").string();
    for (const std::string& given : {page, "/" + page, in_dir, up}) {
        SCOPED_TRACE(given);
        const auto r = crawl::convert_path(given);
        ASSERT_TRUE(r) << r.error();
        const Opened o = open(r->image);
        ASSERT_EQ(o.starts.size(), 2u) << "the page and its unresolved links";
        std::map<std::string, std::uint32_t> expected = links_to_itself(o);
        // Pages beside it are not converted with it.
        for (const char* sibling : {"upper escapes", "lower escapes", "escaped space", "relative sibling", "gone"})
            expected.emplace(sibling, kUnresolved);
        EXPECT_EQ(targets(o), expected);
    }
}

// A linked sheet is read whatever form of file address names it: an empty host or "localhost",
// letters of the scheme and host in either case. Another host is a share, never read.
TEST_F(FileAddresses, SheetsByFileAddress) {
    write("up.css", ".up { text-transform: uppercase }");
    const struct {
        std::string href;
        bool read;
    } cases[] = {
        {"file://" + folder() + "/up.css", true},
        {"file://localhost" + folder() + "/up.css", true},
        {"FILE://LocalHost" + folder() + "/up.css", true},
        {"file://localhost" + folder() + "/./up.css", true},
        {"//localhost" + folder() + "/up.css", true},  // the page's scheme, this host
        {"file://localhostx" + folder() + "/up.css", false},
        {"file://server" + folder() + "/up.css", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        const std::string page =
            write("sheet.html", "<html><head><link rel=stylesheet href='" + c.href + "'></head><p class=up>shout</p>");
        const auto r = crawl::convert_path(page);
        ASSERT_TRUE(r) << r.error();
        const Opened o = open(r->image);
        EXPECT_NE(o.text.find(c.read ? "SHOUT" : "shout"), std::string::npos) << o.text;
    }
}

// Pages converted together reach each other by full address, escapes in either case.
TEST_F(FileAddresses, SiblingsByFullAddress) {
    conv::out::ConversionJob job;
    job.sources.push_back(write_page());
    for (const std::string& s : write_siblings()) job.sources.push_back(s);
    const Opened o = run(job);
    ASSERT_EQ(o.starts.size(), 4u) << "three pages and the unresolved links";
    std::map<std::string, std::uint32_t> expected = links_to_itself(o);
    expected.insert({{"upper escapes", o.starts[1]},
                     {"lower escapes", at(o, "Cafe end")},
                     {"escaped space", o.starts[2]},
                     {"relative sibling", o.starts[1]},
                     {"gone", kUnresolved}});
    EXPECT_EQ(targets(o), expected);
    // The unresolved page lists the key, whose letters are lower-cased.
    const std::string listed = lower(o.text.substr(o.starts[3]));
    EXPECT_EQ(listed.find("page.html"), std::string::npos) << "only gone.html is unresolved";
    EXPECT_NE(listed.find(lower("file://" + folder() + "/gone.html")), std::string::npos) << listed;
}

// A bookmark file names its targets as links do: by full address or relative to the file.
TEST_F(FileAddresses, BookmarkFileTargets) {
    conv::out::ConversionJob job;
    job.sources.push_back(write_page());
    for (const std::string& s : write_siblings()) job.sources.push_back(s);
    const std::string base = "file://" + folder();
    job.settings.bookmark_file = 1;
    job.settings.bookmark_path = write("marks.html", "<a href='" + base + "/page.html#end'>full</a>"
                                                     "<a href='" + base + "/caf%C3%A9.html'>sibling</a>"
                                                     "<a href='" + base + "/caf%c3%a9.html#end'>lower</a>"
                                                     "<a href='page.html#top'>relative</a>"
                                                     "<a href='" + base + "/gone.html'>gone</a>");
    const Opened o = run(job);
    ASSERT_EQ(o.starts.size(), 4u);
    auto marks = rd::names::read_bookmarks(*o.doc);
    ASSERT_TRUE(marks) << marks.error().fmt();
    std::map<std::string, std::uint32_t> got;
    for (const auto& m : *marks) got.emplace(m.name, m.offset >= o.starts[3] ? kUnresolved : m.offset);
    const std::map<std::string, std::uint32_t> expected = {
        {"full", at(o, "End of the page")},
        {"sibling", o.starts[1]},
        {"lower", at(o, "Cafe end")},
        {"relative", at(o, "Top of the page")},
        {"gone", kUnresolved},
    };
    EXPECT_EQ(got, expected);
}

}  // namespace
