// HTML tables converted, laid out, assembled and read back by the document
// reader: every cell's text, grid place and spans, the caption, rows, columns
// and frame settings as the page says; and the table handlers' failures.
#include "conv/handlers.h"
#include "conv/html_page.h"
#include "conv/out/sections.h"
#include "conv/tables.h"

#include "../zuvu/assembly_check.h"
#include "read/cells.h"
#include "read/text_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace cb = css::builder;
namespace rd = qr::read;

struct Page {
    conv::Result<void> outcome;
    cb::Converter converter;
};

void convert_into(Page& p, const std::string& html) {
    const std::string url = "file:///tmp/qr-none/tables.html";
    css::engine::StyleEngine engine;
    dom::WalkState state;
    conv::HtmlPages pages;
    conv::HtmlPageContext context;
    EXPECT_EQ(p.converter.add_name(url, cb::NameEntry{}).status, 0);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
    p.outcome = conv::convert_html_page(state, p.converter, engine, pages, context, {bytes, url, 0, nullptr});
}

std::string reason(const conv::Result<void>& r) {
    if (r) return "converted";
    if (r.error().is_refusal()) return r.error().refusal().text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", r.error().status_code());
    return hex;
}

std::uint32_t u32(const std::vector<std::uint8_t>& s, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
std::uint16_t u16(const std::vector<std::uint8_t>& s, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

std::string trimmed(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

struct CellOut {
    std::string text;
    std::uint32_t row = 0;
    std::uint16_t column = 0, colspan = 1, rowspan = 1;
    bool operator==(const CellOut&) const = default;
};

std::ostream& operator<<(std::ostream& o, const CellOut& c) {
    return o << "'" << c.text << "' r" << c.row << " c" << c.column << " " << c.colspan << "x" << c.rowspan;
}

struct TableOut {
    std::vector<CellOut> cells;
    std::uint32_t rows = 0;
    std::uint16_t columns = 0;
    bool has_caption = false;
    std::string caption;
    std::uint8_t frame = 0, border = 0, spacing = 0;
};

// The page converted and its document read back, one entry per table laid out.
std::vector<TableOut> read_back(const std::string& html) {
    Page p;
    convert_into(p, html);
    EXPECT_TRUE(p.outcome) << reason(p.outcome);
    if (!p.outcome) return {};
    EXPECT_TRUE(p.converter.finish(std::nullopt).ok());
    // Where each laid-out table stands, from the records the handlers wrote.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    const auto& s = p.converter.table_stream;
    for (std::uint32_t at = 0; at != cb::kNone && at + 76 <= s.size(); at = u32(s, at))
        if (u16(s, at + 34) != 0 && u32(s, at + 36) != 0) extents.emplace_back(u32(s, at + 16), u32(s, at + 20));
    auto built = conv::out::build_sections(p.converter, 0, 0x866);
    EXPECT_TRUE(built.ok()) << (built ? "" : reason(built.error()));
    if (!built) return {};
    auto assembled = zuvu::assemble(built->input, {}, 0, {}, {});
    EXPECT_TRUE(assembled.ok());
    if (!assembled) return {};
    std::string error;
    const auto doc = assemblycheck::open(assembled->records, error);
    EXPECT_TRUE(doc) << error;
    if (!doc) return {};
    EXPECT_EQ(rd::cells::read_classes(*doc).instances.size(), extents.size());
    std::vector<TableOut> out;
    for (std::uint32_t i = 0; i < extents.size(); ++i) {
        const auto [start, end] = extents[i];
        auto got = rd::cells::table_instance(*doc, {start, end - start, i});
        EXPECT_TRUE(got) << "table " << i << ": " << (got ? "" : got.error().fmt());
        if (!got) return {};
        EXPECT_TRUE(got->problems.empty()) << "table " << i;
        TableOut t;
        for (const rd::cells::Cell& c : got->cells) {
            std::string text;
            EXPECT_TRUE(rd::page::text_blocks(*doc, c.start, c.end, text).ok());
            // Nested tables' text lies inside the cell; the first line is the cell's own.
            text = trimmed(text);
            t.cells.push_back({text.substr(0, text.find('\n')), c.row, c.column, c.column_span, c.row_span});
        }
        t.rows = got->rows;
        t.columns = got->columns;
        t.has_caption = got->has_caption;
        if (t.has_caption) {
            EXPECT_TRUE(rd::page::text_blocks(*doc, got->caption_start, got->caption_end, t.caption).ok());
            t.caption = trimmed(t.caption);
        }
        t.frame = got->frame;
        t.border = got->border_width;
        t.spacing = got->table_byte;
        out.push_back(std::move(t));
    }
    return out;
}

using Cells = std::vector<CellOut>;

TEST(Tables, PlainTableWithCaptionAndFrame) {
    const auto tables = read_back(
        "<table border=4 cellspacing=2 cellpadding=200 rules=groups>"
        "<caption align=bottom>The caption</caption>"
        "<colgroup><col span=2><col span=2></colgroup>"
        "<thead><tr><th>h1<th>h2</thead>"
        "<tbody><tr><td>a  <td>b</tr><tr><td>c<td>d   </tr></tbody>"
        "<tfoot><tr><td colspan=2>f</tfoot></table>");
    ASSERT_EQ(tables.size(), 1u);
    const TableOut& t = tables[0];
    EXPECT_EQ(t.cells, (Cells{{"h1", 0, 0}, {"h2", 0, 1}, {"a", 1, 0}, {"b", 1, 1}, {"c", 2, 0}, {"d", 2, 1},
                              {"f", 3, 0, 2}}));
    EXPECT_EQ(t.rows, 4u);
    EXPECT_EQ(t.columns, 2);
    EXPECT_TRUE(t.has_caption);
    EXPECT_EQ(t.caption, "The caption");
    EXPECT_EQ(t.frame, 2);    // rules groups
    EXPECT_EQ(t.border, 3);   // (3 × 4 + 2) / 4
    EXPECT_EQ(t.spacing, 2);
}

TEST(Tables, BorderWidthFromTheAttribute) {
    // Three quarters of the attribute, rounded to the nearest.
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"3", 2}, {"4", 3}, {"5", 4}, {"255", 191}};
    for (const auto& [border, width] : cases) {
        const auto tables = read_back(std::string("<table border=") + border + "><tr><td>a<td>b</table>");
        ASSERT_EQ(tables.size(), 1u) << border;
        EXPECT_EQ(tables[0].border, width) << border;
    }
}

TEST(Tables, SpansAcrossRows) {
    const struct {
        std::string name;
        std::string html;
        Cells cells;
        std::uint32_t rows;
    } cases[] = {
        {"a colspan cut to the free gap before a spanning cell's copy",
         "<table><tr><td>a<td>b<td>c<td rowspan=2>d</tr><tr><td colspan=5>e<td>f</tr></table>",
         {{"a", 0, 0}, {"b", 0, 1}, {"c", 0, 2}, {"d", 0, 3, 1, 2}, {"e", 1, 0, 3}, {"f", 1, 4}}, 2},
        {"rowspan 3 on the last row: rows made ahead, entered by the next rows",
         "<table><tr><td>a<td rowspan=3>b</tr><tr><td>c</tr><tr><td>d</tr></table>",
         {{"a", 0, 0}, {"b", 0, 1, 1, 3}, {"c", 1, 0}, {"d", 2, 0}}, 3},
        // The rows made ahead hold no cell of their own: the layout drops them.
        {"rowspan 3 on the last row with no row after it",
         "<table><tr><td>a<td rowspan=3>b</tr></table>", {{"a", 0, 0}, {"b", 0, 1}}, 1},
        {"rowspan 51 and 60 count as 1",
         "<table><tr><td rowspan=51>a<td rowspan=60>b</tr><tr><td>c</tr></table>",
         {{"a", 0, 0}, {"b", 0, 1}, {"c", 1, 0}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tables = read_back(c.html);
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].cells, c.cells);
        EXPECT_EQ(tables[0].rows, c.rows);
    }
    // A rowspan of 50 spans 50 rows, made ahead and entered one by one.
    std::string html = "<table><tr><td rowspan=50>a<td>b</tr>";
    for (int i = 1; i < 50; ++i) html += "<tr><td>r" + std::to_string(i) + "</tr>";
    const auto fifty = read_back(html + "</table>");
    ASSERT_EQ(fifty.size(), 1u);
    EXPECT_EQ(fifty[0].rows, 50u);
    ASSERT_EQ(fifty[0].cells.size(), 51u);
    EXPECT_EQ(fifty[0].cells.front(), (CellOut{"a", 0, 0, 1, 50}));
    EXPECT_EQ(fifty[0].cells.back(), (CellOut{"r49", 49, 1}));
}

TEST(Tables, NestedTables) {
    std::string html = "x";
    const int depth = 4;
    for (int i = 0; i < depth; ++i) html += "<table><tr><td>c" + std::to_string(i);
    for (int i = 0; i < depth; ++i) html += "</table>";
    html += "<table><tr><td>after</table>";
    const auto tables = read_back(html);
    ASSERT_EQ(tables.size(), static_cast<std::size_t>(depth + 1));
    for (int i = 0; i < depth; ++i) EXPECT_EQ(tables[i].cells.at(0).text, "c" + std::to_string(i)) << i;
    EXPECT_EQ(tables[depth].cells.at(0).text, "after");

    // The records: each inner table one level deeper, the outer ones covering it.
    Page p;
    convert_into(p, html);
    ASSERT_TRUE(p.outcome);
    const auto& s = p.converter.table_stream;
    std::vector<std::array<std::uint16_t, 3>> levels;
    for (std::uint32_t at = 0; at != cb::kNone; at = u32(s, at))
        levels.push_back({u16(s, at + 32), u16(s, at + 72), u16(s, at + 74)});
    EXPECT_EQ(levels, (std::vector<std::array<std::uint16_t, 3>>{{0, 3, 3}, {1, 3, 3}, {2, 3, 3}, {3, 3, 3}, {0, 0, 0}}));
}

TEST(Tables, Failures) {
    const std::string long_word(241, '1');
    const struct {
        std::string html;
        std::string reason;
    } cases[] = {
        {"<table cellpadding='4px'><tr><td>a</table>", "a length with a unit is not handled"},
        {"<table cellspacing='1em'><tr><td>a</table>", "a length with a unit is not handled"},
        {"<table cellpadding='4%' cellspacing=''><tr><td>a</table>", "converted"},
        {"<table><tr><td rowspan=2>a<td>b</tr><tr><td>c<td rowspan=2 colspan=2>d</tr><tr><td>e<td>f</tr>"
         "<tr><td colspan=3 rowspan=1>g</tr></table>",
         "converted"},
        {"<table><tr><td>a<td>b<td>c</tr><tr><td rowspan=2>x</tr></table>", "converted"},
        // A span reaching into a row where a cell already covers its column.
        {"<table><tr><td rowspan=3>a<td>b</tr><tr><td>c</tr><tr><td>d</tr></table>"
         "<table><tr><td>p<td>q</tr><tr><td colspan=2>r</tr><tr></tr></table>",
         "converted"},
        {"<table><tr><td>a</tr><tr><td>b</tr></table><table><tr><td colspan=2>a<td rowspan=2>b</tr>"
         "<tr><td colspan=3>c</tr></table>",
         "converted"},
        {"<table><tr><td rowspan=3 colspan='" + long_word + "'>a</tr><tr><td>b</tr></table>",
         std::string(conv::tables::kTextLongSpanRow)},
        {"<table><tr><td colspan='" + long_word + "' rowspan=3>a</tr><tr><td>b</tr></table>", "converted"},
    };
    for (const auto& c : cases) {
        Page p;
        convert_into(p, c.html);
        EXPECT_EQ(reason(p.outcome), c.reason) << c.html.substr(0, 100);
    }
}

// Rows made ahead by a cell whose last span has an overlong first word are
// marked for the row-end refusal; the marks count against the growth budget
// like the rows: two rows ahead, two entries more than the same unreadable
// span written short.
TEST(Tables, RowsMarkedAheadCountAgainstTheBudget) {
    const auto used_by = [](const std::string& colspan) {
        Page p;
        convert_into(p, "<table><tr><td rowspan=3 colspan='" + colspan + "'>a</tr></table>");
        EXPECT_TRUE(p.outcome) << reason(p.outcome);
        return p.converter.budget().used();
    };
    const std::uint64_t marked = used_by(std::string(241, 'x'));
    const std::uint64_t plain = used_by("x");
    EXPECT_EQ(marked - plain, 2 * (sizeof(std::uint32_t) + cb::kEntryOverhead));
}

// Handler calls on one element each, as the walk makes them.
struct Calls {
    dom::WalkState state;
    cb::Converter converter;
    std::vector<dom::DomNode> nodes;

    Calls() {
        EXPECT_EQ(converter.add_name("p", cb::NameEntry{}).status, 0);
        EXPECT_EQ(converter.start_page("p", 1252), 0);
    }
    conv::Result<void> call(dom::ElementKind kind, bool closing, std::vector<dom::DomAttribute> attributes = {}) {
        dom::DomNode n;
        n.payload = dom::Element{std::move(attributes), kind};
        nodes = {n};
        return conv::tag_handlers(state, converter, {nodes, 0, kind, closing});
    }
};

TEST(Tables, SpanMeetingACellFails) {
    // The second row's first cell over two or three columns; the cell spanning down
    // from the first row stands in column 1: one column shared, or two.
    for (const char* colspan : {"2", "3"}) {
        SCOPED_TRACE(colspan);
        Calls c;
        ASSERT_TRUE(c.call(dom::kind::table, false));
        ASSERT_TRUE(c.call(dom::kind::tr, false));
        ASSERT_TRUE(c.call(dom::kind::td, false));
        ASSERT_TRUE(c.call(dom::kind::td, true));
        ASSERT_TRUE(c.call(dom::kind::tr, true));
        ASSERT_TRUE(c.call(dom::kind::tr, false));
        ASSERT_TRUE(c.call(dom::kind::td, false, {{"", colspan, dom::attr::colspan}}));
        ASSERT_TRUE(c.call(dom::kind::td, true));
        ASSERT_TRUE(c.call(dom::kind::tr, true));
        // Back in the first row's place: a cell spanning down over the second row's cell.
        c.state.current_row = 76;  // the first row, right after the table's record
        const auto r = c.call(dom::kind::td, false, {{"", "2", dom::attr::rowspan}});
        ASSERT_FALSE(r);
        EXPECT_EQ(reason(r), "85010009");
    }
}

TEST(Tables, NestingLimitsThroughTheHandlers) {
    Calls c;
    conv::Result<void> r;
    std::uint32_t opened = 0;
    while ((r = c.call(dom::kind::table, false)) && opened < 40000) ++opened;
    EXPECT_EQ(reason(r), "85010006");
    EXPECT_EQ(opened, 32001u);
    // A table end with the Converter's nesting at 0.
    Calls d;
    ASSERT_TRUE(d.call(dom::kind::table, false));
    d.converter.table_nesting = 0;
    EXPECT_EQ(reason(d.call(dom::kind::table, true)), "85010007");
}

}  // namespace

namespace {

// Tables made through the handlers, one cell each, then laid out: the warning
// starts past 65536 instances and names the page of the first one past them.
TEST(Tables, TableCountWarning) {
    for (const std::uint32_t count : {65536u, 65537u}) {
        Calls c;
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(c.call(dom::kind::table, false));
            ASSERT_TRUE(c.call(dom::kind::tr, false));
            ASSERT_TRUE(c.call(dom::kind::td, false));
            ASSERT_TRUE(c.call(dom::kind::td, true));
            ASSERT_TRUE(c.call(dom::kind::tr, true));
            ASSERT_TRUE(c.call(dom::kind::table, true));
        }
        ASSERT_TRUE(c.converter.finish(std::nullopt).ok());
        auto built = conv::out::build_sections(c.converter, 0, 0x866);
        ASSERT_TRUE(built.ok()) << reason(built.error());
        if (count == 65536) {
            EXPECT_FALSE(built->warning);
        } else {
            ASSERT_TRUE(built->warning);
            EXPECT_NE(built->warning->find("65537 table instances"), std::string::npos) << *built->warning;
            EXPECT_NE(built->warning->find("page: 1"), std::string::npos) << *built->warning;
        }
    }
}

}  // namespace

namespace {

// The page the reader's screenshot opens: nested tables, spans, lists in a cell.
TEST(Tables, ScreenshotPageReadsBack) {
    std::ifstream in(std::string(QR_TESTDATA_DIR) + "/html/tables.html", std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(html.empty());
    const auto tables = read_back(html);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].caption, "Outer table");
    EXPECT_EQ(tables[0].rows, 4u);
    EXPECT_EQ(tables[0].columns, 3);
    EXPECT_EQ(tables[0].cells.at(2), (CellOut{"Spans two rows", 0, 2, 1, 2}));
    EXPECT_EQ(tables[0].cells.at(3), (CellOut{"A cell across two columns", 1, 0, 2}));
    EXPECT_EQ(tables[1].caption, "Inner table");
    EXPECT_EQ(tables[1].cells.size(), 4u);
}

}  // namespace
