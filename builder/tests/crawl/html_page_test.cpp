// HTML files converted end to end: the entry reads them, the page converter
// parses, styles and walks them, and the reader opens the document with the
// page's text, anchors and links.
#include "crawl/entry.h"

#include "conv/html_page.h"
#include "conv/out/steps.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/props.h"
#include "read/text_cache.h"
#include "sys/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class HtmlFiles : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-html"};

    std::string write(const std::string& name, std::string_view bytes) {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static crawl::ConvertResult convert(const std::string& path) {
        conv::out::ConverterRun steps;
        return crawl::convert_path(path, steps, [](const char*) -> std::optional<std::string> { return std::nullopt; });
    }
    // The document's whole text as the reader gives it.
    static std::string text_of(const crawl::ConvertResult& r) {
        auto opened = qr::read::doc::classify_document(r->image);
        EXPECT_TRUE(opened) << opened.error().fmt();
        if (!opened) return {};
        const auto doc = *opened;
        std::string text;
        EXPECT_TRUE(qr::read::page::text_blocks(*doc, 0, doc->text_length, text).ok());
        return text;
    }
};

TEST_F(HtmlFiles, PageTextByTheWhiteSpaceRules) {
    write("site.css", "p.shout { text-transform: uppercase }");
    const auto r = convert(write("page.html",
                                 "<html><head><title>T</title><link rel=stylesheet href='site.css'></head><body>"
                                 "<h1 id=top>Head   line</h1>\n<p class=shout>loud  words</p>"
                                 "<pre>a\tb\n  c</pre><p>x<br>   y <b>bold</b></p>"
                                 "<p><a href='#top'>up</a> <a href='page.html'>self</a> <a href='gone.html'>gone</a>"
                                 "</p></body></html>"));
    ASSERT_TRUE(r) << r.error();
    const std::string text = text_of(r);
    for (const std::string part : {"Head line", "LOUD WORDS", "a       b\n  c", "x\ny bold", "up self gone"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
}

}  // namespace
