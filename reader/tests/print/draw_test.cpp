// Drawing printed blocks on a device context over an image surface, one device pixel per layout
// unit unless a test says otherwise: fills, frames, bullets, lines, pictures, cells and glyphs.
#include "print/job.h"
#include "print/print_page.h"
#include "read/image.h"

#include "support/crafted_galley.h"
#include "support/picture_document.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using gfx::Color32;

constexpr int W = 120, H = 60;
constexpr std::uint32_t WHITE = 0xFFFFFF;
const Color32 RED = Color32::from_rgb(200, 0, 0);

struct Canvas {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H), &cairo_surface_destroy};
    printer::PrintDc dc{surface.get(), 1.0, 96, W, H};
    print::PrintJob job;

    explicit Canvas(float scale = 1) {
        job.style.colours = print::print_colours();
        job.scale_x = job.scale_y = scale;
        job.document = fixtures::picture_document(2);
        dc.fill_rect({0, 0, W, H}, WHITE);
    }
    // 0xRRGGBB of one device pixel.
    std::uint32_t at(int x, int y) {
        dc.flush();
        cairo_surface_flush(surface.get());
        const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    int count_not_white(int x0 = 0, int y0 = 0, int x1 = W, int y1 = H) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) != WHITE;
        return n;
    }
};

constexpr std::uint32_t rgb(Color32 c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

TEST(PrintFill, RoundsHalfAwayAndDropsWhatRoundsToNothing) {
    struct Case {
        gfx::Rect rect;
        int pixels;
    };
    const Case cases[] = {
        {{{1.2f, 1}, {1.4f, 5}}, 0},    // left and right round to one column
        {{{1, 3.1f}, {5, 3.4f}}, 0},    // top and bottom to one row
        {{{0.5f, 0.5f}, {2.5f, 1.5f}}, 2 * 1},  // halves go away from zero: 1..3 × 1..2
        {{{4, 4}, {2, 8}}, 0},          // inside out
    };
    for (const Case& c : cases) {
        Canvas s;
        print::fill_rect(s.job, s.dc, c.rect, RED);
        EXPECT_EQ(s.count_not_white(), c.pixels) << c.rect.min.x << "," << c.rect.min.y;
    }
    EXPECT_EQ(print::device_round(1e30f, 1), 2147483647);
    EXPECT_EQ(print::device_round(-1e30f, 1), -2147483647 - 1);
    EXPECT_EQ(print::device_round(std::nanf(""), 1), 0);
    EXPECT_EQ(print::device_round(12, 6.25f), 75);
}

TEST(PrintBlock, FramedItemPanelAndFrame) {
    Canvas s;
    layout::LaidOutItem item;
    item.framed = true;
    item.content_rect = {{2, 2}, {30, 20}};
    print::draw_page(s.job, s.dc, 10, 5, item);
    EXPECT_EQ(s.at(20, 15), 0xf4f3efu) << "inside";
    for (auto [x, y] : {std::pair{12, 15}, {39, 15}, {20, 7}, {20, 24}}) EXPECT_EQ(s.at(x, y), 0xe2e0dau) << x << "," << y;
    EXPECT_EQ(s.at(11, 15), WHITE);
    EXPECT_EQ(s.at(40, 15), WHITE);
}

TEST(PrintBlock, BulletsInThePlaceholderColourPrintBlack) {
    for (std::uint8_t shape : {layout::LaidOutItem::DISC, layout::LaidOutItem::SQUARE}) {
        Canvas s;
        layout::LaidOutItem item;
        item.marker_shape = shape;
        item.marker_colour = Color32::PLACEHOLDER;
        item.marker_rect = {{0, 0}, {10, 10}};
        print::draw_page(s.job, s.dc, 20, 20, item);
        EXPECT_EQ(s.at(25, 25), 0u) << int{shape};
        EXPECT_EQ(s.at(31, 25), WHITE);
    }
}

TEST(PrintBlock, LinesAtLeastOnePixelAndLinkDotsOnOddColumns) {
    Canvas s;
    layout::LaidOutItem item;
    layout::Decoration line;
    line.x0 = 0, line.x1 = 40, line.y0 = line.y1 = 10, line.thickness = 0, line.colour = RED;
    layout::Decoration link = line;
    link.kind = layout::Decoration::LINK;
    link.y0 = link.y1 = 30;
    link.thickness = 1;
    item.decorations = {line, link};
    print::draw_page(s.job, s.dc, 0, 0, item);
    EXPECT_EQ(s.count_not_white(0, 0, W, 20), 40) << "one row of 40 pixels";
    const int dots = s.count_not_white(0, 20, W, H);
    EXPECT_EQ(dots, 20);
    for (int x = 0; x < 40; ++x) {
        int col = 0;
        for (int y = 20; y < H; ++y) col += s.at(x, y) != WHITE;
        EXPECT_EQ(col, x % 2) << x;
    }
}

TEST(PrintBlock, PicturesKeepTransparentColoursAndBrokenOnesPrintThePlaceholder) {
    // Image 0 decodes; image 1 is an entry of no pixels; image 9 lies past the table.
    const auto doc = fixtures::see_through_document();
    ASSERT_TRUE(doc);
    auto decoded = qr::read::image::decode_image(*doc, 0);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->pixels[3], 0) << "the first pixel is transparent";
    ASSERT_NE(decoded->pixels[0] & decoded->pixels[1] & decoded->pixels[2], 255) << "and not white";
    for (std::uint16_t id : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{9}}) {
        SCOPED_TRACE(id);
        Canvas s;
        s.job.document = doc;
        layout::LaidOutItem item;
        layout::ImageBox box;
        box.rect = {{0, 0}, {30, 20}};
        box.image_width = 30;
        box.image_height = 20;
        box.image = id;
        item.image_boxes = {box};
        print::draw_page(s.job, s.dc, 10, 10, item);
        if (id == 0) {
            // 3 × 2 pixels stretched to 30 × 20: each source pixel covers a 10 × 10 square.
            for (int i = 0; i < 6; ++i) {
                const std::uint8_t* p = &decoded->pixels[static_cast<std::size_t>(i) * 4];
                const std::uint32_t want = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                EXPECT_EQ(s.at(10 + 10 * (i % 3) + 5, 10 + 10 * (i / 3) + 5), want) << "pixel " << i;
            }
        } else {
            EXPECT_EQ(s.at(25, 20), 0xf4f3efu);
            EXPECT_EQ(s.at(10, 20), 0xa8a69fu);
            EXPECT_EQ(s.at(39, 20), 0xa8a69fu);
            EXPECT_EQ(s.at(25, 10), 0xa8a69fu);
            EXPECT_EQ(s.at(25, 29), 0xa8a69fu);
        }
    }
}

TEST(PrintBlock, CellBlocksAreCutAtTheCellContent) {
    Canvas s;
    auto table = std::make_shared<layout::LaidOutTable>();
    layout::LaidOutCell cell;
    cell.cell_box = {{8, 8}, {32, 22}};
    cell.content_box = {{10, 10}, {30, 20}};
    layout::StackedItem wide;
    wide.item.fills = {{{{-50, -50}, {200, 200}}, RED}};
    wide.item.height = 400;
    cell.items = {wide};
    table->cells = {cell};
    layout::LaidOutItem item;
    item.table = table;
    print::draw_page(s.job, s.dc, 5, 5, item);
    EXPECT_EQ(s.count_not_white(), 20 * 10);
    EXPECT_EQ(s.at(15, 15), rgb(RED));
    EXPECT_EQ(s.at(35, 25), WHITE);
}

// A galley of one section over its whole text.
text::GalleyPtr galley(const std::string& row, float size = 12, Color32 colour = Color32::PLACEHOLDER,
                       gfx::Stroke strike = {}) {
    auto g = std::const_pointer_cast<text::Galley>(fixtures::crafted_galley({row}));
    auto job = std::make_shared<text::TextJob>(*g->job);
    text::TextSection section;
    section.byte_range = {0, job->text.size()};
    section.format.font_id = {size, text::FontFamily::named("quorvin-sans")};
    section.format.color = colour;
    section.format.strikethrough = strike;
    job->sections = {section};
    g->job = job;
    return g;
}

TEST(PrintText, WhichCharactersPrint) {
    struct Case {
        const char* what;
        std::string text;
        bool ink;
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"tab", "\t", false},
        {"line feed", "\n", false},
        {"next line", "\u0085", false},
        {"image carrier", "\u2003", false},
        {"soft hyphen", "\u00AD", true},
        {"a letter", "H", true},
        {"outside the BMP", "\U0001D400", true},
    };
    for (const Case& c : cases) {
        Canvas s;
        print::draw_text_runs(s.job, s.dc, *galley(c.text, 30), 20, 10, Color32::BLACK, true);
        EXPECT_EQ(s.count_not_white() > 0, c.ink) << c.what;
    }
    // The default colour stands in for the placeholder; a transparent colour prints nothing.
    Canvas s;
    print::draw_text_runs(s.job, s.dc, *galley("H", 30), 20, 10, RED, true);
    int red = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) red += s.at(x, y) == rgb(RED);
    EXPECT_GT(red, 20);
    Canvas t;
    print::draw_text_runs(t.job, t.dc, *galley("H", 30, Color32::TRANSPARENT), 20, 10, RED, true);
    EXPECT_EQ(t.count_not_white(), 0);
}

TEST(PrintText, OneStrikeLineThroughWordsAndTheirSpace) {
    const gfx::Stroke strike{1, RED};
    Canvas s;
    // Glyphs are 10 wide with their baseline at 15; no ascent or line height: the line's middle is 15.
    print::draw_text_runs(s.job, s.dc, *galley("ab cd", 12, Color32::TRANSPARENT, strike), 0, 0, Color32::BLACK, true);
    EXPECT_EQ(s.count_not_white(), 50);
    for (int x = 0; x < 50; ++x) EXPECT_EQ(s.at(x, 15), rgb(RED)) << x;

    // A glyph whose line box middle moves starts a line of its own.
    auto g = std::const_pointer_cast<text::Galley>(galley("ab cd", 12, Color32::TRANSPARENT, strike));
    for (std::size_t i = 3; i < 5; ++i) g->rows[0].glyphs[i].line_height = 10;
    Canvas t;
    print::draw_text_runs(t.job, t.dc, *g, 0, 0, Color32::BLACK, true);
    EXPECT_EQ(t.count_not_white(0, 15, W, 16), 30);
    EXPECT_EQ(t.count_not_white(0, 20, W, 21), 20);
    EXPECT_EQ(t.at(35, 20), rgb(RED));
}

// Each character takes the format of the section its bytes lie in, across rows and whatever the
// width of its UTF-8 form; a character in no section has none and draws nothing.
TEST(PrintText, EachCharacterInItsOwnSectionsFormat) {
    const Color32 BLUE = Color32::from_rgb(0, 0, 200), GREEN = Color32::from_rgb(0, 150, 0);
    // "aé" on the first row, "bcd" on the second; its bytes: a 0, é 1–2, \n 3, b 4, c 5, d 6.
    auto g = std::const_pointer_cast<text::Galley>(fixtures::crafted_galley({"a\u00e9\n", "bcd"}));
    auto job = std::make_shared<text::TextJob>(*g->job);
    const auto section = [](std::size_t from, std::size_t to, Color32 background) {
        text::TextSection s;
        s.byte_range = {from, to};
        s.format.font_id = {12, text::FontFamily::named("quorvin-sans")};
        s.format.color = Color32::TRANSPARENT;
        s.format.background = background;
        return s;
    };
    job->sections = {section(0, 1, RED), section(1, 3, BLUE), section(3, 5, GREEN), section(5, 5, RED),
                     section(6, 7, BLUE)};
    g->job = job;
    Canvas s;
    print::draw_text_runs(s.job, s.dc, *g, 0, 0, Color32::BLACK, true);
    const struct {
        int x, y;
        std::uint32_t want;
    } glyphs[] = {{5, 10, rgb(RED)}, {15, 10, rgb(BLUE)}, {5, 30, rgb(GREEN)}, {15, 30, WHITE}, {25, 30, rgb(BLUE)}};
    for (const auto& c : glyphs) EXPECT_EQ(s.at(c.x, c.y), c.want) << c.x << "," << c.y;
}

// Pixels of rows [y0, y1) whose hue leans to red or to blue, a glyph's smoothed edges included.
struct Hues {
    int red = 0, blue = 0;
};

Hues hues(Canvas& s, int y0, int y1) {
    Hues h;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t c = s.at(x, y);
            const int r = static_cast<int>(c >> 16), b = static_cast<int>(c & 0xFF);
            h.red += r - b > 40;
            h.blue += b - r > 40;
        }
    return h;
}

// A paragraph red in its first three rows and blue in its last three, printed on sheets that
// break between its rows or, as a cell or picture taller than a sheet forces, through them:
// every part of a row that shows on a sheet is drawn there, in its own characters' colour, though
// the rows above the sheet are not drawn on it.
TEST(PrintText, EachSheetDrawsItsPartOfEveryRowInTheRowsFormat) {
    const Color32 BLUE = Color32::from_rgb(0, 0, 200);
    constexpr int ROWS = 6;
    auto g = std::const_pointer_cast<text::Galley>(fixtures::crafted_galley(std::vector<std::string>(ROWS, "HHHHH\n")));
    auto job = std::make_shared<text::TextJob>(*g->job);
    const std::size_t half = job->text.size() / 2;
    const auto section = [](std::size_t from, std::size_t to, Color32 colour) {
        text::TextSection s;
        s.byte_range = {from, to};
        s.format.font_id = {16, text::FontFamily::named("quorvin-sans")};
        s.format.color = colour;
        return s;
    };
    job->sections = {section(0, half, RED), section(half, job->text.size(), BLUE)};
    g->job = job;
    layout::StackedItem block;
    block.item.text = g;
    block.item.height = ROWS * fixtures::ROW_HEIGHT;

    struct Case {
        const char* what;
        int sheet;
        std::vector<float> starts;
    };
    const Case cases[] = {
        {"breaks between rows", 40, {0, 40, 80}},
        {"breaks through rows", 30, {0, 30, 60, 90}},
    };
    for (const Case& c : cases) {
        for (std::size_t j = 0; j < c.starts.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << c.what << ", sheet " << j);
            Canvas s;
            s.job.device_width = W;
            s.job.device_height = c.sheet;
            s.job.blocks.items = {block};
            s.job.page_starts = c.starts;
            print::draw_sheet(s.job, s.dc, j);
            const int start = static_cast<int>(c.starts[j]);
            const int end = j + 1 < c.starts.size() ? static_cast<int>(c.starts[j + 1]) : start + c.sheet;
            for (int r = 0; r < ROWS; ++r) {
                const int row_height = static_cast<int>(fixtures::ROW_HEIGHT), top = r * row_height;
                const int from = std::max(top, start) - start, to = std::min(top + row_height, end) - start;
                if (from >= to) continue;
                const Hues h = hues(s, from, to);
                const bool red = r < ROWS / 2;
                EXPECT_GT(red ? h.red : h.blue, 0) << "row " << r << " at " << from << "–" << to;
                EXPECT_EQ(red ? h.blue : h.red, 0) << "row " << r << " at " << from << "–" << to;
            }
        }
    }
}

// A glyph near what shows is drawn: one starting inside and reaching past an edge, and one just
// outside, whose ink may reach back in, though never by half the row's height; one further out
// is not. Nothing clips here, so whatever is drawn is seen. What shows is 30–80 across, the row
// 20 high: glyphs ending left of 20 or starting right of 90 are left out.
TEST(PrintText, GlyphsNearWhatShowsAcrossAreDrawn) {
    struct Case {
        const char* what;
        float x, advance;
        bool drawn;
    };
    const Case cases[] = {
        {"inside", 50, 10, true},
        {"from inside to past the right edge and its margin", 75, 30, true},
        {"from left of the left edge's margin to inside", 10, 30, true},
        {"just past the right edge", 85, 10, true},
        {"just past the left edge", 12, 10, true},
        {"past the right edge by more than the margin", 92, 10, false},
        {"past the left edge by more than the margin", 5, 10, false},
    };
    for (const Case& c : cases) {
        Canvas s;
        s.job.shown = {{30, 0}, {80, H}};
        auto g = std::const_pointer_cast<text::Galley>(galley("H", 16));
        ASSERT_EQ(g->rows[0].size.y, 20);
        g->rows[0].glyphs[0].advance_width = c.advance;
        print::draw_text_runs(s.job, s.dc, *g, c.x, 10, Color32::BLACK, true);
        EXPECT_EQ(s.count_not_white() > 0, c.drawn) << c.what;
    }
}

TEST(PrintText, PrinterFontsBySlotStyleAndSize) {
    // 12 layout units at 600 dpi: a font 75 pixels high, made once.
    Canvas s(600.0f / 96);
    const auto g = galley("HH", 12, Color32::BLACK);
    print::draw_text_runs(s.job, s.dc, *g, 0, 0, Color32::BLACK, true);
    ASSERT_EQ(s.job.fonts.size(), 1u);
    EXPECT_EQ(s.job.fonts.begin()->first, (print::FontKey{2, 0, 75}));
    print::release_fonts(s.job);
    EXPECT_TRUE(s.job.fonts.empty());

    layout::PageStyle style;
    style.layout_key.families.names[1] = std::string(40, 'F');
    const gdi::LogFont lf = print::printer_font(style, 1, 3, 75);
    EXPECT_EQ(lf.height, -75);
    EXPECT_EQ(lf.face, std::u16string(31, u'F'));
    EXPECT_EQ(lf.weight, 700);
    EXPECT_EQ(lf.italic, 1);
    EXPECT_EQ(lf.pitch_and_family, 0x10);
    EXPECT_EQ(print::printer_font(style, 0, 0, 0).height, -1);
    EXPECT_EQ(print::printer_font(style, 0, 0, 0).pitch_and_family, 0x40);
    EXPECT_EQ(print::printer_font(style, 3, 2, 9).weight, 400);
    EXPECT_EQ(print::printer_font(style, 3, 2, 9).pitch_and_family, 0x31);
}

TEST(PrintText, SlotAndStyleOfAFamily) {
    struct Case {
        text::FontFamily family;
        print::SlotStyle want;
    };
    const Case cases[] = {
        {text::FontFamily::named("quorvin-default"), {0, 0, std::nullopt}},
        {text::FontFamily::named("quorvin-serif-bold"), {1, 1, std::nullopt}},
        {text::FontFamily::named("quorvin-sans-italic"), {2, 2, std::nullopt}},
        {text::FontFamily::named("quorvin-mono-bold-italic"), {3, 3, std::nullopt}},
        {text::FontFamily::named("Quorvin-Mono"), {2, 0, std::nullopt}},
        {text::FontFamily::named("DejaVu Sans"), {2, 0, std::nullopt}},
        {text::FontFamily::proportional(), {2, 0, std::nullopt}},
        {text::FontFamily::monospace(), {2, 0, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(print::slot_style(c.family), c.want) << c.family.name_view();
}

TEST(PrintOutcome, LogTextAndNotice) {
    using K = print::PrintError::Kind;
    struct Case {
        print::PrintOutcome outcome;
        const char* log;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {std::nullopt, "Ok(())", "page imprimée"},
        {print::PrintError{K::Cancelled, {}}, "Err(Cancelled)", std::nullopt},
        {print::PrintError{K::Unsupported, {}}, "Err(Unsupported)", "impression non disponible sur ce système"},
        {print::PrintError{K::Failed, "le spouleur refuse le document"},
         "Err(Failed(\"le spouleur refuse le document\"))", "impression impossible : le spouleur refuse le document"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print::outcome_text(c.outcome), c.log);
        EXPECT_EQ(print::outcome_notice(c.outcome), c.notice);
    }
}

}  // namespace

namespace {

// The bands sheet breaking reads: each text row, each picture, each table cell whole, or the
// item itself when it holds none of them.
TEST(PrintBands, RowsPicturesAndWholeCells) {
    layout::LaidOutItem item;
    item.text_offset = {0, 5};
    item.text = fixtures::crafted_galley({"ab\n", "cd"});  // rows 0–20 and 20–40
    layout::ImageBox box;
    box.rect = {{0, 50}, {10, 70}};
    item.image_boxes = {box};
    auto table = std::make_shared<layout::LaidOutTable>();
    layout::LaidOutCell cell;
    cell.cell_box = {{0, 80}, {50, 200}};
    cell.items = {layout::StackedItem{0, item}};  // its own lines never become bands
    table->cells = {cell};
    item.table = table;
    std::vector<print::Band> bands;
    print::line_extents(item, 100, bands);
    const std::vector<std::pair<float, float>> want{{105, 125}, {125, 145}, {155, 175}, {185, 305}};
    ASSERT_EQ(bands.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(bands[i].top, want[i].first) << i;
        EXPECT_EQ(bands[i].bottom, want[i].second) << i;
    }

    layout::LaidOutItem rule;
    rule.height = 12;
    bands.clear();
    print::line_extents(rule, 30, bands);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].top, 30);
    EXPECT_EQ(bands[0].bottom, 42);
    bands.clear();
    print::line_extents(layout::LaidOutItem{}, 30, bands);
    EXPECT_TRUE(bands.empty()) << "an item of no height takes no room";
}

}  // namespace
