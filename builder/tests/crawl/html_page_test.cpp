// HTML files converted end to end: the entry reads them, the page converter
// parses, styles and walks them, and the reader opens the document with the
// page's text, anchors and links.
#include "crawl/entry.h"

#include "conv/handlers.h"
#include "conv/html_page.h"
#include "conv/walk.h"
#include "conv/out/steps.h"
#include "crawl/container.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/props.h"
#include "read/sections.h"
#include "read/text_cache.h"
#include "sys/paths.h"
#include "support/limited_child.h"
#include "../zuvu/map_table_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class HtmlFiles : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-html"};

    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }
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

TEST_F(HtmlFiles, StylesAnchorsAndLinksReachTheReader) {
    write("site.css", "em.loud { font-weight: bold }");
    const auto r = convert(write("page.html",
                                 "<html><head><link rel=stylesheet href='site.css'>"
                                 "<style>i { text-decoration: underline }</style></head><body>"
                                 "<p>intro</p><h1 id=top>Heading</h1><p>plain <b>strong</b> <code>mono</code> <em class=loud>"
                                 "shout</em> <i>under</i></p><p><a name=mark>marked</a></p>"
                                 "<p><a href='#top'>up</a> <a href='page.html'>self</a> <a href='gone.html'>gone</a>"
                                 " <a href='#mark'>tomark</a></p></body></html>"));
    ASSERT_TRUE(r) << r.error();
    auto opened = qr::read::doc::classify_document(r->image);
    ASSERT_TRUE(opened) << opened.error().fmt();
    const auto doc = *opened;
    const auto& starts = qr::read::page::page_starts(*doc);
    ASSERT_TRUE(starts) << starts.error().fmt();
    ASSERT_EQ(starts->size(), 2u) << "the page and the unresolved links";
    auto page = qr::read::page::build_page(doc, 0);
    ASSERT_TRUE(page) << page.error().fmt();

    std::map<std::string, qr::read::page::TextRun> runs;
    for (const auto& e : page->elements)
        for (const auto& run : e.runs)
            if (const auto* t = std::get_if<qr::read::page::TextRun>(&run)) runs.emplace(std::string(t->text), *t);
    const auto style = [&](const std::string& text) -> const qr::read::props::TextStyle& {
        EXPECT_TRUE(runs.count(text)) << text;
        static const qr::read::props::TextStyle none;
        return runs.count(text) ? *runs.at(text).style : none;
    };
    const auto& plain = style("plain ");
    EXPECT_FALSE(plain.bold);
    EXPECT_TRUE(style("Heading").bold);
    EXPECT_GT(style("Heading").font_size, plain.font_size == 0 ? 12 : plain.font_size);
    EXPECT_TRUE(style("strong").bold);
    EXPECT_NE(style("mono").font_family, plain.font_family);
    EXPECT_TRUE(style("shout").bold) << "the linked sheet";
    EXPECT_TRUE(style("under").underline) << "the inline sheet";
    EXPECT_FALSE(style("marked").colours.text) << "a name only is no link";
    for (const std::string link : {"up", "self", "gone", "tomark"}) {
        const auto& s = style(link);
        EXPECT_EQ(s.colours.text, (qr::read::props::Rgb{32, 64, 160})) << link;
        EXPECT_TRUE(runs.count(link) && runs.at(link).linked) << link;
    }

    // Without exported names, anchors reach the reader as the targets of links.
    std::set<std::uint32_t> anchors;
    for (const auto& a : page->anchors) anchors.insert(a.offset);
    for (const std::string text : {"Heading", "marked"})
        EXPECT_TRUE(runs.count(text) && anchors.count(runs.at(text).start)) << text;

    // Each link by where its text starts: the heading, the page's start, and
    // a line of the unresolved links page.
    std::map<std::uint32_t, qr::read::page::LinkRef> links;
    for (const auto& l : page->links) links.emplace(l.start, l.target);
    const auto target = [&](const std::string& text) -> std::optional<std::uint32_t> {
        const auto at = links.find(runs.at(text).start);
        if (at == links.end() || !at->second.offset()) return std::nullopt;
        return at->second.offset()->offset;
    };
    EXPECT_EQ(target("up"), runs.at("Heading").start);
    EXPECT_EQ(target("tomark"), runs.at("marked").start);
    EXPECT_EQ(target("self"), page->text_start);
    const auto gone = target("gone");
    ASSERT_TRUE(gone);
    EXPECT_GE(*gone, (*starts)[1]);
    std::string rest;
    ASSERT_TRUE(qr::read::page::text_blocks(*doc, (*starts)[1], doc->text_length, rest).ok());
    EXPECT_NE(rest.find("Unresolved links:"), std::string::npos) << rest;
    EXPECT_NE(rest.find("gone.html"), std::string::npos) << rest;
}

std::string described(const qr::read::page::ListMarker& m) {
    namespace pg = qr::read::page;
    if (std::holds_alternative<pg::ListMarker::Bullet>(m.what)) return "bullet";
    if (const auto* n = std::get_if<pg::ListMarker::Number>(&m.what)) return "number " + std::to_string(n->value);
    if (const auto* t = std::get_if<pg::ListMarker::Text>(&m.what)) return "text '" + t->text + "'";
    return "none";
}

// List items read back from the converted document: their section-4 rows from
// the item start (1) to the marker end (2), a bullet being a line break of
// value 3, 4 or 5 between them, and the marker the reader's page decodes.
// Lists without a position of their own hang their markers outside.
TEST_F(HtmlFiles, ListMarkersReadBackByTheReader) {
    const std::string kOutside = "list-style-position: outside; ";
    const struct {
        std::string list;
        std::vector<std::uint32_t> rows;
        std::string marker;
    } cases[] = {
        {"<ul><li>a</ul>", {1, 3, 2}, "bullet"},
        {"<ol><li>a</ol>", {1, 2}, "number 1"},
        {"<ul style='" + kOutside + "list-style-type: lower-greek'><li>a</ul>", {1, 3, 2}, "bullet"},
        // The reader knows value 3 alone as a bullet: circle and square read as an empty marker text.
        {"<ul style='" + kOutside + "list-style-type: circle'><li>a</ul>", {1, 4, 2}, "text ''"},
        {"<ul style='" + kOutside + "list-style-type: square'><li>a</ul>", {1, 5, 2}, "text ''"},
        {"<ol start=5 style='" + kOutside + "'><li>a</ol>", {1, 2}, "number 5"},
        {"<ol style='" + kOutside + "list-style-type: upper-roman'><li value=4>a</ol>", {1, 2}, "text 'IV.'"},
        {"<ol style='" + kOutside + "list-style-type: upper-alpha'><li value=28>a</ol>", {1, 2}, "text 'AB.'"},
        {"<ol style='" + kOutside + "list-style-type: upper-roman'><li value=12345>a</ol>", {1, 2}, "text 'MMMM.'"},
        // Inside, a bullet is its line break alone, with no item start: the reader draws no marker.
        {"<ul style='list-style-position: inside'><li>a</ul>", {3}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const auto r = convert(write("list.html", "<p>before</p>" + c.list + "<p>after</p>"));
        ASSERT_TRUE(r) << r.error();
        auto opened = qr::read::doc::classify_document(r->image);
        ASSERT_TRUE(opened) << opened.error().fmt();
        const auto doc = *opened;
        std::string text;
        ASSERT_TRUE(qr::read::page::text_blocks(*doc, 0, doc->text_length, text).ok());
        const auto rows = qr::read::tables::section_table(*doc, 4, 0, doc->text_length);
        ASSERT_TRUE(rows) << rows.error().fmt();
        std::vector<std::uint32_t> values;
        for (const auto& row : rows->rows) {
            values.push_back(row.value);
            ASSERT_LT(row.key, text.size());
            EXPECT_EQ(text[row.key], '\n') << "the mark of value " << row.value << " stands on a line feed";
        }
        EXPECT_EQ(values, c.rows);
        auto page = qr::read::page::build_page(doc, 0);
        ASSERT_TRUE(page) << page.error().fmt();
        std::string marker = "none";
        for (const auto& e : page->elements)
            if (!e.marker.none()) marker = described(e.marker);
        EXPECT_EQ(marker, c.marker);
    }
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
        {"<p id='" + ok + "'>x", "converted"},
        {"<a name='" + long_ + "'>x</a>", conv::kTextNameTooLong},
        {"<a name='" + ok + "'>x</a>", "converted"},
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

// Pages of one conversion converted in turn into one Converter and one style engine.
class Session : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-sheets"};
    css::engine::StyleEngine engine;
    dom::WalkState state;
    conv::HtmlPages pages;
    css::builder::Converter converter;

    std::string write(const std::string& name, std::string_view bytes) {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return "file://" + p.string();
    }
    // The page's text, or the failure's reason; the deferred refusal's text after " / ".
    std::string page(const std::string& name, const std::string& html) {
        const std::string url = write(name, html);
        EXPECT_EQ(converter.add_name(url, css::builder::NameEntry{}).status, 0);
        const auto from = converter.page_text.size();
        conv::HtmlPageContext context;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
        const auto r = conv::convert_html_page(state, converter, engine, pages, context, {bytes, url, 0, nullptr});
        std::string out = r ? std::string(converter.page_text.begin() + static_cast<std::ptrdiff_t>(from),
                                          converter.page_text.end())
                            : reason(r);
        if (r && !out.empty() && out.back() == '\n') out.pop_back();
        if (context.deferred_refusal) out += " / " + context.deferred_refusal->refusal().text;
        return out;
    }
};

TEST_F(Session, ASheetNamedOnTwoPagesIsReadOnce) {
    write("site.css", "p { text-transform: uppercase }");
    EXPECT_EQ(page("one.html", "<link rel=stylesheet href=site.css><p>one"), "ONE");
    write("site.css", "p { text-transform: lowercase }");
    EXPECT_EQ(page("two.html", "<link rel=stylesheet href=site.css><p>Two"), "TWO");
}

TEST_F(Session, LaterSheetsStayUnreadAfterARefusedOne) {
    write("up.css", "p { text-transform: uppercase }");
    EXPECT_EQ(page("one.html", "<link rel=stylesheet href='http://example.com/a.css'>"
                               "<link rel=stylesheet href=up.css><p>one"),
              "one / " + std::string(conv::kTextSheetHttp));
}

TEST_F(Session, MediaOfLinksAndStyles) {
    write("up.css", "p { text-transform: uppercase }");
    const struct {
        std::string media;
        std::string text;
    } cases[] = {
        {"", "ONE"},       {"media=screen", "ONE"},         {"media=ALL", "ONE"},
        {"media=handheld", "ONE"}, {"media=print", "one"}, {"media='screen, print'", "one"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "p" + std::to_string(n++) + ".html";
        // A new page name each time, and the sheet under a name of its own, so that none is read before.
        const std::string sheet = "up" + std::to_string(n) + ".css";
        write(sheet, "p { text-transform: uppercase }");
        EXPECT_EQ(page(name, "<link rel=stylesheet " + c.media + " href=" + sheet + "><p>one"), c.text) << c.media;
        EXPECT_EQ(page("s" + name, "<style " + c.media + ">p { text-transform: uppercase }</style><p>one"), c.text)
            << "style " << c.media;
    }
}

// Sheets named by @import are never loaded and never refused.
TEST_F(Session, ImportedSheetsAreNotLoaded) {
    write("low.css", "b { text-transform: lowercase }");
    write("main.css", "@import url(low.css); p { text-transform: uppercase }");
    EXPECT_EQ(page("one.html", "<style>@import 'low.css'; @import 'http://example.com/x.css';"
                               "p { text-transform: uppercase }</style><p>a <b>B</b>"),
              "A B");
    EXPECT_EQ(page("two.html", "<link rel=stylesheet href=main.css><p>a <b>B</b>"), "A B");
    EXPECT_EQ(page("three.html", "<p>a <b>B</b>"), "a B");
}

TEST_F(Session, AFifoSheetIsPassedOverAtOnce) {
    const fs::path fifo = dir.path / "pipe.css";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(page("one.html", "<link rel=stylesheet href=pipe.css><p>one"), "one");
}

// The linked sheet's refusal ends the conversion ahead of the page's own failure.
TEST_F(HtmlFiles, DeferredSheetRefusalWinsOverThePageFailure) {
    const auto r = convert(write("page.html", "<link rel=stylesheet href='http://example.com/a.css'><p>x<input>"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(conv::kTextSheetHttp), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find(conv::kTextInput), std::string::npos) << r.error();
}

// How the conversion of a crafted page ended, in a child limited to `headroom`
// more address space: "converted", the refusal, the status with its file, or
// "out of memory".
std::string bomb_outcome(const std::string& page, const std::string& path, std::uint64_t headroom, int timeout_ms) {
    return fixtures::text_from_limited_child(
        headroom,
        [&] {
            conv::out::ConversionJob job;
            job.sources.push_back(path);
            job.source_contents.push_back({path, conv::out::Bytes(page.begin(), page.end())});
            conv::out::ConverterRun steps;
            try {
                const auto r = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
                if (r) return std::string("converted");
                if (!r.error().failure.is_status()) return "refused: " + r.error().failure.refusal().text;
                return "status " + std::to_string(r.error().failure.status_code()) + " on " +
                       r.error().file.value_or("no file");
            } catch (const std::bad_alloc&) {
                return std::string("out of memory");
            }
        },
        timeout_ms);
}

// A page whose reopened inline copies carry long attributes: about 5 GB of
// tree under the node bound alone. The conversion ends with the tree's status
// within a few gigabytes of address space.
TEST(HtmlPageBomb, CopiedAttributesEndTheConversionWithinMemory) {
    if (fixtures::ADDRESS_SPACE_SANITIZED) GTEST_SKIP() << "no address-space limit under a sanitizer: the release tree runs it";
    std::string page;
    for (int i = 0; i < 100000; ++i) page += "<div>";
    for (int i = 0; i < 200; ++i) page += "<b title='" + std::string(1000, 'x') + "'>";
    for (int i = 0; i < 100000; ++i) page += "</div>";
    EXPECT_EQ(bomb_outcome(page, "/bomb/page.html", std::uint64_t{3} << 30, 120000),
              "status " + std::to_string(dom::STATUS_TOO_MANY_NODES) + " on /bomb/page.html");
}

// Tables whose one cell spans 50 rows from the last row: each adds 49 rows
// ahead, about 2 KB of table stream and a row-set entry per row, from 35 bytes
// of page. A few megabytes of them outgrow the conversion's budget and end it
// with 0x8007000E; the same page with row spans of 51, which count as 1, is far
// inside its tree bound and converts.
TEST(HtmlPageBomb, RowsMadeAheadEndTheConversionInItsBudget) {
    const auto outcome_of = [](const std::string& rowspan) {
        std::string page = "<html><body>";
        for (int i = 0; i < 80000; ++i) page += "<table><tr><td rowspan=" + rowspan + "></table>";
        page += "</body></html>";
        return bomb_outcome(page, "/bomb/rows.html", std::uint64_t{2} << 30, 300000);
    };
    EXPECT_EQ(outcome_of("50"), "status " + std::to_string(css::builder::STATUS_OUT_OF_MEMORY) + " on /bomb/rows.html");
    EXPECT_EQ(outcome_of("51"), "converted");
}

// Two HTML conversions at once give what each gives alone.
TEST_F(HtmlFiles, TwoThreadsMatchSerialConversions) {
    write("a.css", "p { text-transform: uppercase } code { font-weight: bold }");
    write("b.css", "h1 { text-decoration: underline }");
    const std::string one = write("one.html", "<link rel=stylesheet href=a.css><h1 id=t>One</h1><p>x <code>c</code>"
                                              "<a href='#t'>up</a> <a href='two.html'>two</a>");
    const std::string two = write("two.html", "<link rel=stylesheet href=b.css><style>p { color: green }</style>"
                                              "<h1>Two</h1><pre>a\tb</pre><p><a name=n href='one.html#t'>one</a>");
    const auto convert = [](const std::string& path) {
        conv::out::ConversionJob job;
        job.sources.push_back(path);
        conv::out::ConverterRun steps;
        auto r = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
        return r ? r->records : std::vector<conv::out::Bytes>{};
    };
    const auto serial_one = convert(one);
    const auto serial_two = convert(two);
    ASSERT_FALSE(serial_one.empty());
    ASSERT_FALSE(serial_two.empty());
    std::vector<conv::out::Bytes> threaded_one, threaded_two;
    std::thread a([&] { threaded_one = convert(one); });
    std::thread b([&] { threaded_two = convert(two); });
    a.join();
    b.join();
    EXPECT_EQ(threaded_one, serial_one);
    EXPECT_EQ(threaded_two, serial_two);
}

// A page's image maps reach the document: the map tables' records read back
// with their areas, an area's link to an anchor resolved to the anchor's text.
TEST(HtmlPageMaps, MapTablesOfAConvertedPage) {
    const std::string page = "<map name=nav><area href='#there' coords='1,2,30,40'>"
                             "<area shape=circle href='gone.html' coords='5,5,3'></map>"
                             "<p>before</p><p id=there>there</p>";
    conv::out::ConversionJob job;
    job.sources.push_back("/maps/page.html");
    job.source_contents.push_back({"/maps/page.html", conv::out::Bytes(page.begin(), page.end())});
    conv::out::ConverterRun steps;
    const auto r = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
    ASSERT_TRUE(r);
    const auto& records = r->records;
    const auto& r0 = records.at(0);
    const std::size_t first = r0[140 + 34] << 8 | r0[141 + 34], count = r0[176 + 34] << 8 | r0[177 + 34];
    ASSERT_EQ(count, 1u);
    const std::vector<conv::out::Bytes> section(records.begin() + static_cast<std::ptrdiff_t>(first),
                                                records.begin() + static_cast<std::ptrdiff_t>(first + count));
    std::string why;
    const auto tables = maptest::read_map_tables(section, why);
    ASSERT_TRUE(tables) << why;
    ASSERT_EQ(tables->size(), 1u);
    const std::size_t counts[] = {4, 3};
    const auto areas = maptest::read_areas((*tables)[0], counts, why);
    ASSERT_TRUE(areas) << why;
    ASSERT_EQ(areas->size(), 2u);
    EXPECT_EQ((*areas)[0].values, (std::vector<std::uint32_t>{1, 2, 30, 40}));
    EXPECT_EQ((*areas)[1].values, (std::vector<std::uint32_t>{5, 5, 3}));
    ASSERT_TRUE((*areas)[0].resolved);

    auto image = crawl::pack_database("page", records);
    ASSERT_TRUE(image);
    auto doc = qr::read::doc::classify_document(*image);
    ASSERT_TRUE(doc);
    std::string text;
    ASSERT_TRUE(qr::read::page::text_blocks(**doc, 0, (*doc)->text_length, text).ok());
    EXPECT_EQ((*areas)[0].target, text.find("there"));
}

TEST_F(HtmlFiles, BodyBackgroundRefusedByTheWriter) {
    const auto r = convert(write("page.html", "<body bgcolor='#ff0000'><p>x"));
    EXPECT_FALSE(r);
}

}  // namespace
