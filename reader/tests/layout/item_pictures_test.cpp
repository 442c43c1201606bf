// Pictures for a person to look at (paths printed, kept in the build tree's "pictures" folder): a
// page of laid-out items painted by the test painter, in the light theme with ClearType text and in
// the dark theme without: a heading, a paragraph with links, underlines and an inline image, lists
// with bullets, numbers and a marker taken from the text inside a framed block, a rule, a table
// with a caption, spans, rules and coloured cells holding a nested table with its caption below,
// and tables nested ten deep ending in the label. The checks make sure each picture shows what it
// claims.
#include "layout/item_layout.h"

#include "support/item_painter.h"
#include "support/paragraph_fixtures.h"
#include "support/table_element.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Styles are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace page = qr::read::page;
namespace props = qr::read::props;
using gfx::Color32;

// Layout width of the page; the canvas adds MARGIN on each side, so pictures are 520 + 2 × 12 =
// 544 pixels wide.
constexpr float WIDTH = 520;
constexpr float MARGIN = 12;
// HEADER paints the header cells and HEADER_COLOUR is what the test counts in the image, so the
// two must keep the same three values.
const props::Rgb HEADER{255, 236, 180};
const Color32 HEADER_COLOUR = Color32::from_rgb(255, 236, 180);

// Builds one border side of the given width and colour, with its third field set to 1.
props::BorderSide side(std::uint8_t width, props::Rgb colour) { return {colour, width, 1}; }

// The page: every kind of item, built once per picture.
struct PicturePage {
    // `at` is the text offset where the next paragraph starts: para() stamps it into the new
    // paragraph, and add() reads back whatever offset the fixture reached while building it.
    fixtures::Elements els;
    std::vector<page::Element> elements;
    std::uint32_t at = 0;

    fixtures::Para& para() {
        fixtures::Para& p = els.para();
        p.offset = at;
        p.el.text_start = at;
        return p;
    }
    // Moves the built paragraph out of the fixture, so `p` should not be used after this call.
    void add(fixtures::Para& p) {
        at = p.offset;
        elements.push_back(fixtures::Elements::take(p));
    }
    // `run` counts runs in the order they were appended, images included. std::get throws if that
    // run is not a TextRun.
    static void link(fixtures::Para& p, std::size_t run, std::uint16_t index) {
        std::get<page::TextRun>(p.el.runs[run]).linked = 1;
        std::get<page::TextRun>(p.el.runs[run]).link = index;
    }

    // A cell of `t` at (column, row) holding `el`.
    static void cell(page::Element& t, std::uint16_t column, std::uint32_t row, page::Element el,
                     std::uint16_t column_span = 1, std::uint16_t row_span = 1) {
        // `i` indexes both the table's cell formats and the parallel list of cell contents, so the
        // padding and the element land on the same cell.
        const std::size_t i = fixtures::add_cell(t, column, row, column_span, row_span);
        auto& c = fixtures::container(t);
        c.table.cells[i].format.padding = {2, 3, 2, 3};
        c.cells[i].push_back(std::move(el));
    }

    // Element order matters: the test finds the table third from the end, because only the "after"
    // paragraph and the deep chain follow it.
    PicturePage() {
        props::TextStyle heading, bold, link_style, underlined, italic;
        heading.bold = true;
        heading.font_size = 20;
        bold.bold = true;
        link_style.underline = true;
        link_style.link_underline = true;
        underlined.underline = true;
        italic.italic = true;

        fixtures::Para& h = para();
        h.text("Laid-out items", heading);
        h.style().margins.values[2] = 6;
        add(h);

        fixtures::Para& intro = para();
        intro.text("A paragraph with ").text("a link", link_style).text(", some ").text("underlined words", underlined);
        intro.text(" and an inline image ").image(40, 24, {side(1, {0, 90, 160}), side(1, {0, 90, 160}), side(1, {0, 90, 160}),
                                                            side(1, {0, 90, 160})});
        intro.text(" sitting on the baseline; ").text("a second link that runs over the end of the row", link_style);
        intro.text(" and ").text("italic", italic).text(" text after it.");
        // Runs of intro: 0 "A paragraph with ", 1 "a link", 2 ", some ", 3 "underlined words", 4 "
        // and an inline image ", 5 the image, 6 " sitting on the baseline; ", 7 the second link.
        // So runs 1 and 7 get link indices 0 and 1.
        link(intro, 1, 0);
        link(intro, 7, 1);
        add(intro);

        // A framed block with a background around three kinds of list items.
        props::BlockStyle& box = els.block_style();
        box.margins.values = {6, 10, 6, 10, 0, 0, 0, 0};
        box.borders = {side(2, {60, 90, 160}), side(1, {60, 90, 160}), side(2, {60, 90, 160}), side(1, {60, 90, 160})};
        box.padding = {4, 4, 4, 4};
        box.colours.background = props::Rgb{235, 242, 252};
        // Remembers where the list items begin, so the block can later be attached to exactly
        // these five items.
        const std::size_t first_item = elements.size();
        // The block's margins frame it; the items keep inside it by margins of their own.
        const auto inside = [](fixtures::Para& p) { p.style().margins.values = {0, 18, 0, 26, 0, 0, 0, 0}; };
        const char* bullets[] = {"A bulleted item whose text wraps onto a second row when the block is narrow enough.",
                                 "Another bullet."};
        for (const char* b : bullets) {
            fixtures::Para& p = para();
            p.text(b);
            p.el.marker.what = page::ListMarker::Bullet{};
            inside(p);
            add(p);
        }
        for (std::uint32_t n = 1; n <= 2; ++n) {
            fixtures::Para& p = para();
            // The second item's text already begins with "2.", so the layout is expected to drop
            // its marker. The test then counts two marker texts: this first number and the "(iv)"
            // item.
            p.text(n == 1 ? "A numbered item." : "2. A numbered item that already begins with its number.");
            p.el.marker.what = page::ListMarker::Number{n};
            inside(p);
            add(p);
        }
        fixtures::Para& found = para();
        found.text("(iv)", bold).text("An item whose marker is taken from its own text.");
        found.el.marker.what = page::ListMarker::Number{4};
        found.el.marker_end_found = 1;
        // The marker covers the first four characters of the item, the bold "(iv)".
        found.el.marker_end = found.el.text_start + 4;
        inside(found);
        add(found);
        // Each item gets the same block reference, spanning from the first item's text start to
        // `at`, the offset after the last item. That is how the items share one frame and
        // background.
        for (std::size_t i = first_item; i < elements.size(); ++i)
            elements[i].blocks.push_back({elements[first_item].text_start, at, page::BlockStyleRef(box)});

        fixtures::Para& rule = para();
        rule.line_break();
        rule.style().block_flags = 0x0A;
        rule.style().rule_width = 50;
        rule.style().rule_size = 3;
        rule.style().alignment = 1;
        add(rule);

        elements.push_back(table());

        fixtures::Para& after = para();
        after.text("A paragraph after the table, and below it tables nested ten deep: the tenth is a label.");
        add(after);
        elements.push_back(deep_chain());
    }

    page::Element table() {
        page::Element t = fixtures::Elements::table(3);
        // Grid: row 0 holds "Header one" and a header spanning columns 1–2. In row 1, column 0
        // spans rows 1–2, which is why row 2 only fills columns 1 and 2.
        cell(t, 0, 0, els.paragraph("Header one", props::TextStyle{.bold = true}));
        cell(t, 1, 0, els.paragraph("Header two spans two columns"), 2);
        cell(t, 0, 1, els.paragraph("A cell spanning two rows with more words in it"), 1, 2);
        cell(t, 1, 1, els.paragraph("Plain cell"));
        cell(t, 2, 1, nested());
        cell(t, 1, 2, els.paragraph("Cell"));
        cell(t, 2, 2, els.paragraph("Last cell of the table"));
        auto& c = fixtures::container(t);
        // Cell indices follow the order of the cell calls above: 0 and 1 are the two header cells,
        // and 4 is the cell holding the nested table, framed in red.
        for (std::size_t i = 0; i < 2; ++i) c.table.cells[i].format.background = HEADER;
        c.table.cells[4].format.borders = {side(1, {200, 0, 0}), side(1, {200, 0, 0}), side(1, {200, 0, 0}),
                                           side(1, {200, 0, 0})};
        c.table.table_byte = 2;
        c.table.frame = 1;
        c.table.border_width = 1;
        c.table.format.borders = {side(2, {20, 20, 20}), side(2, {20, 20, 20}), side(2, {20, 20, 20}),
                                  side(2, {20, 20, 20})};
        c.table.format.background = props::Rgb{248, 248, 248};
        c.caption.push_back(els.paragraph("Table 1: a caption above the table", props::TextStyle{.italic = true}));
        c.style.alignment = 1;
        c.style.margins.values = {0, 0, 0, 0, 0, 0, 0, 0};
        return t;
    }

    page::Element nested() {
        page::Element t = fixtures::Elements::table(2);
        cell(t, 0, 0, els.paragraph("in"));
        cell(t, 1, 0, els.paragraph("ner"));
        cell(t, 0, 1, els.paragraph("ta"));
        cell(t, 1, 1, els.paragraph("ble"));
        auto& c = fixtures::container(t);
        c.table.frame = 3;
        c.table.border_width = 1;
        c.table.format.borders[0] = side(0, {0, 120, 0});
        c.table.caption_flag = 2;
        c.caption.push_back(els.paragraph("caption below"));
        return t;
    }

    page::Element deep_chain() {
        page::Element t = fixtures::Elements::table(1);
        cell(t, 0, 0, els.paragraph("deep"));
        // Nine wrappings around the innermost table make ten tables in all, with "deep" in the
        // innermost.
        for (int level = 0; level < 9; ++level) {
            page::Element outer = fixtures::Elements::table(1);
            // `t` is moved into the wrapper and reassigned just below, so it is never read while
            // moved-from.
            cell(outer, 0, 0, std::move(t));
            // Every wrapper gets a grey border on all four sides, so each level of nesting is
            // visible in the picture.
            fixtures::container(outer).table.format.borders = {side(1, {120, 120, 120}), side(1, {120, 120, 120}),
                                                               side(1, {120, 120, 120}), side(1, {120, 120, 120})};
            t = std::move(outer);
        }
        // Only the outermost table gets this margin; the inner ones keep their defaults.
        fixtures::container(t).style.margins.values = {0, 0, 0, 20, 0, 0, 0, 0};
        return t;
    }
};

// Compares red, green and blue only, ignoring alpha. `i + 3 < size` stops before a partial pixel
// at the end of the buffer.
std::size_t count(const gfx::ColorImage& img, Color32 c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
        n += img.rgba[i] == c.r && img.rgba[i + 1] == c.g && img.rgba[i + 2] == c.b;
    return n;
}

// Writes `items_<name>.png` under QR_PICTURE_DIR, creating the folder if needed. A failed write is
// reported through EXPECT, so the checks after it still run.
std::string write(const std::string& name, const gfx::ColorImage& img) {
    const std::filesystem::path dir = QR_PICTURE_DIR;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("items_" + name + ".png")).string();
    EXPECT_TRUE(text_test::write_png(path, img)) << path;
    std::printf("picture: %s (%u x %u)\n", path.c_str(), img.width, img.height);
    return path;
}

TEST(ItemPictures, APageOfEveryKindOfItem) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    // Once the ClearType layout is installed, its key is used only in the light theme below.
    ASSERT_TRUE(ct.install(1));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        layout::PageStyle style = fixtures::page_style(dark);
        if (!dark) style.layout_key = ct.key;  // ClearType text in the light picture
        // A fresh page is built for each theme, so the dark run starts from the same elements as
        // the light one.
        const PicturePage p;
        const layout::StackedItems stack = layout::layout_elements(ct.hooked, p.elements, style, WIDTH, 0, WIDTH);
        // One stacked item per element is required, otherwise the index used to find the table
        // below would point elsewhere.
        ASSERT_EQ(stack.items.size(), p.elements.size());
        fixtures::ItemCanvas canvas(WIDTH + 2 * MARGIN, stack.height + 2 * MARGIN, 1, style.background());
        for (const layout::StackedItem& s : stack.items) canvas.item(s.item, {MARGIN, MARGIN + s.y}, *ct.hooked.fonts, style);
        const gfx::ColorImage img = canvas.image();
        write(dark ? "page_dark" : "page_light", img);

        // The third element from the end is the table; see the order in the PicturePage
        // constructor.
        const layout::LaidOutItem& table = stack.items[p.elements.size() - 3].item;
        ASSERT_TRUE(table.table);
        EXPECT_FALSE(table.table->caption_items.empty());
        // Comparing with `!dark` checks both ways: the light picture must have more than 1000
        // header-coloured pixels, and the dark one must not.
        EXPECT_EQ(count(img, HEADER_COLOUR) > 1000, !dark) << "header cells coloured in the light theme only";
        EXPECT_EQ(count(img, Color32::from_rgb(235, 242, 252)) > 5000, !dark) << "the block's background";
        // The table frame's colour (20, 20, 20) is counted in the light picture and the theme's
        // text colour in the dark one.
        EXPECT_GT(count(img, dark ? style.text_colour() : Color32::from_rgb(20, 20, 20)), 600u) << "the table's frame";
        std::size_t links = 0, bullets = 0, markers = 0;
        for (const layout::StackedItem& s : stack.items) {
            links += s.item.link_areas.size();
            // Only the two bullet items should lay out with a disc marker.
            bullets += s.item.marker_shape == layout::LaidOutItem::DISC;
            markers += s.item.marker_text != nullptr;
        }
        // At least three link areas are expected, since the second link runs past the end of its
        // row and splits into two.
        EXPECT_GE(links, 3u) << "two links, one over two rows";
        EXPECT_EQ(bullets, 2u);
        EXPECT_EQ(markers, 2u) << "the number that the text repeats is dropped";
    }
}

}  // namespace
