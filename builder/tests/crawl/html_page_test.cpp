// HTML files converted end to end: the entry reads them, the page converter
// parses, styles and walks them, and the reader opens the document with the
// page's text, anchors and links.
#include "crawl/entry.h"

#include "conv/handlers.h"
#include "conv/html_page.h"
#include "conv/walk.h"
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

namespace {

// One page, converted alone into a fresh Converter.
struct OnePage {
    conv::Result<void> outcome;
    conv::HtmlPageContext context;
    css::builder::Converter converter;
};

OnePage convert_page(const std::string& html, const std::string& url = "file:///tmp/qr-none/page.html") {
    OnePage p;
    css::engine::StyleEngine engine;
    dom::WalkState state;
    conv::HtmlPages pages;
    EXPECT_EQ(p.converter.add_name(url, css::builder::NameEntry{}).status, 0);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
    p.outcome = conv::convert_html_page(state, p.converter, engine, pages, p.context, {bytes, url, 0, nullptr});
    return p;
}

std::string reason(const conv::Result<void>& r) {
    if (r) return "converted";
    return r.error().is_refusal() ? r.error().refusal().text : "status";
}

TEST(HtmlPage, Refusals) {
    const std::string long_(2049, 'x'), ok(2048, 'x');
    const std::string coords(2049, '1');
    const struct {
        std::string html;
        std::string_view reason;
    } cases[] = {
        {"<!-- saved from url=(0022)http://example.com/ --><p>x", "a comment holding \"saved from url=\""},  // the parser's
        {"<meta http-equiv=' REFRESH ' content=1><p>x", conv::kTextRefresh},
        {"<meta http-equiv='refresh-later'><meta http-equiv=Content-Type content='text/html'><p>x", "converted"},
        {"<base href='file:///x/'><p>x", conv::kTextBaseFrameset},
        {"<frameset><frame src=a.html></frameset>", conv::kTextBaseFrameset},
        {"<noframes>x</noframes><p>y", "converted"},
        {"<p>x<input>", conv::kTextInput},
        {"<p>x<select></select>", conv::kTextSelect},
        {"<link rel=stylesheet href='" + long_ + "'><p>x", conv::kTextLinkHrefTooLong},
        {"<link rel=stylesheet href='" + ok + "'><p>x", "converted"},
        {"<p id='" + long_ + "'>x", conv::kTextIdTooLong},
        {"<a name='" + long_ + "'>x</a>", conv::kTextNameTooLong},
        {"<a href='" + long_ + "'>x</a>", conv::kTextHrefTooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(reason(convert_page(c.html).outcome), c.reason) << c.html.substr(0, 60);
    EXPECT_EQ(reason(convert_page("<p>x", "http://example.com/page.html").outcome), conv::kTextNotFileUrl);
}

TEST(HtmlPage, DeferredSheetRefusal) {
    const OnePage p = convert_page("<link rel=stylesheet href='http://example.com/a.css'><p>x");
    EXPECT_TRUE(p.outcome);  // the page goes on; the driver ends the conversion with it
    ASSERT_TRUE(p.context.deferred_refusal);
    EXPECT_EQ(p.context.deferred_refusal->refusal().text, conv::kTextSheetHttp);
}


TEST(HtmlPage, Sheets) {
    // Two style elements make one sheet, in document order.
    const OnePage two = convert_page("<style>p { text-transform: uppercase }</style>"
                                     "<style>b { text-transform: lowercase }</style><p>ab <b>CD</b>");
    ASSERT_TRUE(two.outcome);
    const std::string text(two.converter.page_text.begin(), two.converter.page_text.end());
    EXPECT_NE(text.find("AB cd"), std::string::npos) << text;
    // A device that never ends, or a missing file, is passed over at once.
    for (const std::string href : {"file:///dev/zero", "file:///tmp/qr-none/missing.css"}) {
        const OnePage p = convert_page("<link rel=stylesheet href='" + href + "'><p>x");
        EXPECT_TRUE(p.outcome) << href;
    }
}

TEST_F(HtmlFiles, BodyBackgroundRefusedByTheWriter) {
    const auto r = convert(write("page.html", "<body bgcolor='#ff0000'><p>x"));
    EXPECT_FALSE(r);
}

}  // namespace
