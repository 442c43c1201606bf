// Bookmark files given to the driver with its flag and a path: each a with an
// href and text becomes a bookmark read back through the reader's bookmark
// record; the file's refusals; files that give no content add nothing.
#include "conv/bookmarks.h"
#include "conv/out/steps.h"
#include "crawl/container.h"
#include "read/bookmarks.h"
#include "read/doc.h"
#include "read/text_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace rd = qr::read;

struct Converted {
    std::optional<std::string> refusal;  // the failure's text; empty for a status
    std::vector<rd::names::DocumentBookmark> bookmarks;
    std::string text;
    bool converted = false;
};

class BookmarkFiles : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-marks"};
    std::string page;

    void SetUp() override {
        page = write("page.html", "<h1>First heading</h1><p>Some words.</p><h2 id=sec>Second heading</h2><p>More.</p>");
    }
    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }
    Converted convert(const std::string& marks) {
        conv::out::ConversionJob job;
        job.sources.push_back(page);
        job.settings.bookmark_file = 1;
        job.settings.bookmark_path = marks;
        job.settings.link_flags = 4;  // links without target listed on a page of their own
        conv::out::ConverterRun steps;
        auto r = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
        Converted out;
        if (!r) {
            out.refusal = r.error().failure.is_refusal() ? r.error().failure.refusal().text : "";
            return out;
        }
        auto image = crawl::pack_database("marks", r->records);
        EXPECT_TRUE(image);
        if (!image) return out;
        auto doc = rd::doc::classify_document(*image);
        EXPECT_TRUE(doc) << doc.error().fmt();
        if (!doc) return out;
        out.converted = true;
        EXPECT_TRUE(rd::page::text_blocks(**doc, 0, (*doc)->text_length, out.text).ok());
        auto marks_read = rd::names::read_bookmarks(**doc);
        if (marks_read) out.bookmarks = *marks_read;
        return out;
    }
};

TEST_F(BookmarkFiles, EachLinkWithTextIsOneBookmark) {
    const std::string marks = write(
        "marks.html",
        "<html><head><meta charset=iso-8859-2><title>Marks</title></head><body><dl>"
        "<dt><a href='page.html#sec'>Two\tlines\nhere</a> trailing"
        "<dt><a href='page.html'>A title much longer than thirty-one bytes</a>"
        "<dt><a href='gone.html'>Gone</a>"
        "<dt><a name=x>named only</a><a href=''>empty href</a><a href='page.html'></a>"
        "<dt><a href='page.html'>outer <a href='page.html#sec'>inner</a> after</a>"
        "</dl></body></html>");
    const Converted r = convert(marks);
    ASSERT_TRUE(r.converted) << r.refusal.value_or("status");
    ASSERT_EQ(r.bookmarks.size(), 5u);
    EXPECT_EQ(r.bookmarks[0].name, "Two lines here");
    EXPECT_EQ(r.bookmarks[1].name, "A title much longer than thirty");  // cut to 31 bytes
    EXPECT_EQ(r.bookmarks[2].name, "Gone");
    EXPECT_EQ(r.bookmarks[3].name, "outer ");
    EXPECT_EQ(r.bookmarks[4].name, "inner");
    const std::size_t second = r.text.find("Second heading");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(r.bookmarks[0].offset, second);
    EXPECT_EQ(r.bookmarks[1].offset, 0u);
    EXPECT_EQ(r.bookmarks[4].offset, second);
    // A target outside the conversion: its line on the page of links without target.
    const std::size_t unresolved = r.text.find("Unresolved links:");
    ASSERT_NE(unresolved, std::string::npos);
    // The final flush points the page's first listed link at the page's start, its heading.
    EXPECT_EQ(r.bookmarks[2].offset, unresolved);
    EXPECT_NE(r.text.find("gone.html", unresolved), std::string::npos);
}

TEST_F(BookmarkFiles, Refusals) {
    const struct {
        std::string html;
        std::string_view text;
    } cases[] = {
        {"<base href='file:///x/'><a href='page.html'>x</a>", conv::bookmarks::kTextBase},
        {"<a href='" + std::string(2049, 'x') + "'>x</a>", conv::bookmarks::kTextHrefTooLong},
    };
    for (const auto& c : cases) {
        const Converted r = convert(write("bad.html", c.html));
        ASSERT_FALSE(r.converted) << c.html.substr(0, 40);
        EXPECT_EQ(r.refusal, std::string(c.text));
    }
    const Converted ok = convert(write("ok.html", "<a href='" + std::string(1900, 'x') + "'>x</a>"));
    EXPECT_TRUE(ok.converted);
}

TEST_F(BookmarkFiles, NoContentAddsNoBookmark) {
    const std::string fifo = (dir.path / "fifo.html").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, (dir.path / "missing.html").string(), dir.path.string()}) {
        const Converted r = convert(path);  // a FIFO would block a reader that opened it for good
        ASSERT_TRUE(r.converted) << path;
        EXPECT_TRUE(r.bookmarks.empty()) << path;
    }
}

TEST(BookmarkParse, DeclaredCharsetRestartsNothing) {
    const std::string html = "<meta charset=utf-16><body><a href=x.html>caf\xE9</a>";
    auto tree = conv::bookmarks::parse_bookmark_file(
        std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    ASSERT_TRUE(tree);
    bool found = false;
    for (const dom::DomNode& n : tree->nodes)
        if (const auto* t = std::get_if<dom::Text8>(&n.payload); t && t->chars == "caf\xE9") found = true;
    EXPECT_TRUE(found);
}

}  // namespace
