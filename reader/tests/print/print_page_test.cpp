// Printing a page end to end through fake zenity, lpstat and lp first on PATH: each way a print
// ends, what reaches lp, and the PDF checked by poppler against the same sheets drawn on an image.
#include "print/print_page.h"

#include "layout/item_layout.h"
#include "layout/table.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/page.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/limited_child.h"
#include "support/long_page.h"
#include "support/paragraph_element.h"
#include "support/picture_document.h"
#include "support/ppm.h"
#include "support/resident_memory.h"
#include "support/table_element.h"
#include "support/temp_dir.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

namespace {

using fixtures::ScopedEnv;
using fixtures::TempDir;
using K = print::PrintError::Kind;

std::shared_ptr<const qr::read::doc::Document> rich_document() {
    const std::string bytes = fixtures::read_bytes(QR_RICH_DOCUMENT);
    auto doc = qr::read::doc::classify_document(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return doc ? *doc : nullptr;
}

// The programs a print meets, in a folder first on PATH; the temporary PDF goes to `run`.
struct FakeSystem {
    TempDir dir{"qr-print"};
    std::filesystem::path run = dir.path / "run";
    std::filesystem::path lp_args = dir.path / "lp-args";
    std::optional<ScopedEnv> path;
    std::optional<ScopedEnv> runtime;
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};

    explicit FakeSystem(const std::string& form, int lp_exit = 0, bool dialog = true) {
        std::filesystem::create_directories(run);
        if (dialog)
            fixtures::write_program(dir.path, "zenity",
                                    "case \"$1\" in --forms) " + form + ";; *) echo '" + (dir.path / "out.pdf").string() +
                                        "';; esac");
        fixtures::write_program(dir.path, "lpstat",
                                "case \"$1\" in -e) echo Bureau;; -d) echo 'system default destination: Bureau';; esac");
        fixtures::write_program(dir.path, "lp",
                                "printf '%s\\0' \"$@\" > '" + lp_args.string() + "'; test -s \"$8\" || exit 7; exit " +
                                    std::to_string(lp_exit));
        // Without a dialog program only the shell's own folders stay on PATH.
        path.emplace("PATH", dir.path.string() + (dialog ? ":/usr/bin:/bin" : ""));
        runtime.emplace("XDG_RUNTIME_DIR", run.string());
    }
    bool run_empty() const { return std::filesystem::is_empty(run); }
};

struct Page {
    std::shared_ptr<const qr::read::doc::Document> doc = rich_document();
    std::optional<qr::read::page::Page> built;  // owns the texts its elements view
    print::PageToPrint page;
    const std::vector<qr::read::page::Element> none;
    const std::vector<qr::read::page::Element>& elements() const { return built ? built->elements : none; }

    explicit Page(bool empty = false) {
        if (!empty && doc) {
            auto b = qr::read::page::build_page(doc, 0);
            if (b) built = std::move(*b);
        }
        page.document = doc;
        page.elements = &elements();
        page.style = print::print_style(U'\u2003', 1.0f, fixtures::light().layout_key, fixtures::NORMAL,
                                        qr::read::TextCharset{});
        page.title = "Le \"titre\" $(touch x) -n 5";
    }
};

TEST(PrintPage, EachWayAPrintEnds) {
    struct Case {
        const char* what;
        std::string form;
        int lp_exit;
        bool dialog;
        std::optional<print::PrintError> want;
    };
    const Case cases[] = {
        {"printed", "printf 'Bureau\\n3\\n'", 0, true, std::nullopt},
        {"cancelled", "exit 1", 0, true, print::PrintError{K::Cancelled, {}}},
        {"dialog crashed", "kill -SEGV $$", 0, true,
         print::PrintError{K::Failed, "le dialogue d'impression a échoué (erreur 0xFFFF)"}},
        {"lp refuses", "printf 'Bureau\\n1\\n'", 1, true,
         print::PrintError{K::Failed, "le périphérique refuse la fin du document", "lp refused the job (exit status 1)"}},
        {"no dialog program", "", 0, false, print::PrintError{K::Unsupported, {}}},
    };
    const text::TextContext tc = text::TextContext::headless();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem sys(c.form, c.lp_exit, c.dialog);
        Page p;
        ASSERT_FALSE(p.elements().empty());
        const print::PrintOutcome got = print::print_page(p.page, tc);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << print::outcome_text(got);
        if (got) {
            EXPECT_EQ(got->kind, c.want->kind);
            EXPECT_EQ(got->text, c.want->text);
            EXPECT_EQ(got->cause, c.want->cause);
        }
        EXPECT_TRUE(sys.run_empty()) << "no temporary PDF stays behind";
        EXPECT_FALSE(std::filesystem::exists(sys.dir.path / "x"));
        if (c.form.starts_with("printf 'Bureau")) {
            const std::string args = fixtures::read_bytes(sys.lp_args);
            const std::string head = std::string("-d\0Bureau\0-n\0", 13) + (c.lp_exit == 0 ? "3" : "1") +
                                     std::string("\0-t\0", 4) + p.page.title + std::string("\0--\0", 4) +
                                     (sys.run / ".print-").string();
            EXPECT_EQ(args.substr(0, head.size()), head);
        }
    }
}

gfx::Pos2 middle(const gfx::Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

std::string run_tool(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

bool have_poppler() {
    for (const char* tool : {"pdftoppm", "pdfinfo", "pdftotext"})
        if (run_tool(std::string("command -v ") + tool).empty()) return false;
    return true;
}

// The sheet count pdfinfo reads; -1 when it says none.
int pages_of(const std::filesystem::path& pdf) {
    const std::string info = run_tool("pdfinfo '" + pdf.string() + "'");
    const std::size_t at = info.find("\nPages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 7);
}

// A sheet as poppler renders the PDF at 600 dpi, beside the same sheet drawn on an image surface.
struct SheetPair {
    fixtures::Ppm pdf;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image{nullptr, &cairo_surface_destroy};

    SheetPair(print::PrintJob& job, std::size_t sheet, const std::filesystem::path& rendered)
        : pdf(fixtures::read_ppm(rendered.string() + "-" + std::to_string(sheet + 1) + ".ppm")) {
        image.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, job.device_width, job.device_height));
        {
            printer::PrintDc dc(image.get(), 1.0, 600, job.device_width, job.device_height);
            print::draw_sheet(job, dc, sheet);
        }
        cairo_surface_flush(image.get());
    }
    bool same_size() const {
        return pdf.width == cairo_image_surface_get_width(image.get()) &&
               pdf.height == cairo_image_surface_get_height(image.get());
    }
    // 0xRRGGBB of a pixel of either.
    std::uint32_t pdf_at(int x, int y) const { return pdf.at(x, y); }
    std::uint32_t image_at(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(image.get()) + y * cairo_image_surface_get_stride(image.get());
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // Inked pixels of the image, and how many of all pixels differ by more than a quarter of a channel.
    void expect_alike() const {
        ASSERT_TRUE(same_size());
        long differ = 0, ink = 0;
        for (int y = 0; y < pdf.height; ++y)
            for (int x = 0; x < pdf.width; ++x) {
                const std::uint32_t want = image_at(x, y), got = pdf_at(x, y);
                int worst = 0;
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(static_cast<int>(want >> shift & 0xFF) - static_cast<int>(got >> shift & 0xFF)));
                differ += worst > 64;
                ink += want != 0xFFFFFF;
            }
        EXPECT_GT(ink, 1000) << "the sheet holds something";
        // Glyph edges are smoothed in the PDF's picture only.
        EXPECT_LT(differ, ink / 5) << differ << " of " << ink << " inked pixels differ";
    }
};

// A small sheet keeps the 600-dpi pictures small: 2.5 × 2 inches, no margin.
printer::Paper small_paper(const dialogs::PrintChoice&) { return {180, 144, 0}; }

TEST(PrintPage, PdfMatchesTheSheetsDrawnOnAnImage) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    FakeSystem sys("printf 'Enregistrer en PDF…\\n1\\n'");
    Page p;
    print::PrintSetup setup;
    setup.paper = small_paper;
    ASSERT_FALSE(print::print_page(p.page, tc, setup)) << "printed";
    const std::filesystem::path pdf = sys.dir.path / "out.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(sys.run_empty());

    constexpr int DW = 1500, DH = 1200;  // device pixels of the small sheet at 600 dpi
    auto job = print::make_job(p.page, tc, DW, DH, 600);
    ASSERT_GT(job->page_starts.size(), 1u) << "the page needs more than one small sheet";
    EXPECT_EQ(pages_of(pdf), static_cast<int>(job->page_starts.size()));

    // The words come out in reading order.
    const std::string words = run_tool("pdftotext -layout '" + pdf.string() + "' -");
    std::size_t at = 0;
    for (const char* w : {"Quorvin", "test", "bold", "italic", "link", "numbered", "bullet", "Caption", "A1", "B2",
                          "After"}) {
        const std::size_t found = words.find(w, at);
        EXPECT_NE(found, std::string::npos) << w << " in:\n" << words;
        if (found != std::string::npos) at = found;
    }

    run_tool("pdftoppm -r 600 '" + pdf.string() + "' '" + (sys.dir.path / "sheet").string() + "'");
    for (std::size_t j = 0; j < job->page_starts.size(); ++j) {
        SCOPED_TRACE(j);
        const SheetPair sheet(*job, j, sys.dir.path / "sheet");
        ASSERT_EQ(sheet.pdf.width, DW);
        ASSERT_EQ(sheet.pdf.height, DH);
        if (j == 0) {
            int checked = 0;
            for (const layout::StackedItem& s : job->blocks.items) {
                const float top = s.y - job->page_starts[0];
                if (s.item.marker_shape == layout::LaidOutItem::DISC) {
                    const gfx::Pos2 c = middle(s.item.marker_rect);
                    const int x = print::device_round(job->origin_x + c.x, job->scale_x);
                    const int y = print::device_round(top + c.y, job->scale_y);
                    EXPECT_EQ(sheet.pdf_at(x, y), 0u) << "a black bullet";
                    EXPECT_EQ(sheet.image_at(x, y), 0u);
                    ++checked;
                }
                for (const layout::ImageBox& box : s.item.image_boxes) {
                    const gfx::Pos2 c = middle(box.rect);
                    const int x = print::device_round(job->origin_x + s.item.text_offset.x + c.x, job->scale_x);
                    const int y = print::device_round(top + s.item.text_offset.y + c.y, job->scale_y);
                    EXPECT_EQ(sheet.pdf_at(x, y), sheet.image_at(x, y)) << "a picture's pixel";
                    EXPECT_NE(sheet.image_at(x, y), 0xFFFFFFu);
                    ++checked;
                }
            }
            EXPECT_EQ(checked, 2);
        }
        sheet.expect_alike();
    }
}

// Where a laid-out item sits on the page: the blocks, and within tables their captions and cells.
struct Placed {
    const layout::LaidOutItem* item = nullptr;
    gfx::Vec2 at;  // the item's origin in page layout units
};

void place_all(const layout::LaidOutItem& item, gfx::Vec2 at, std::vector<Placed>& out) {
    out.push_back({&item, at});
    if (!item.table) return;
    const gfx::Vec2 o = at + item.text_offset;
    for (const layout::StackedItem& s : item.table->caption_items) place_all(s.item, {o.x, o.y + s.y}, out);
    for (const layout::LaidOutCell& cell : item.table->cells) {
        const gfx::Rect content = cell.content_box.translate(o);
        for (const layout::StackedItem& s : cell.items) place_all(s.item, {content.min.x, content.min.y + s.y}, out);
    }
}

// A page of every kind of thing a sheet shows, built element by element: the four font slots, bold
// and italic, a right-to-left run, struck words, a link, a character past U+FFFF, bullets, a
// table narrower than the word in its cell, tables nested past the depth drawn (a framed label)
// and a picture whose first pixel is transparent.
struct CraftedPage {
    fixtures::Elements els;
    std::vector<qr::read::page::Element> elements;
    print::PageToPrint page;

    CraftedPage() {
        using qr::read::props::TextStyle;
        const auto family = [](std::uint8_t f) {
            TextStyle t;
            t.font_family = f;
            return t;
        };
        TextStyle bold, italic, struck, link;
        bold.bold = true;
        italic.italic = true;
        struck.strike_through = true;
        link.underline = link.link_underline = true;
        fixtures::Para& words = els.para();
        words.text("Sans ", family(0)).text("Mono ", family(1)).text("Serif ", family(2)).text("Ordinaire ", family(3));
        words.text("gras ", bold).text("penché ", italic).text("\u05E9\u05DC\u05D5\u05DD ").text("barré aussi", struck);
        words.text(" ").text("lien", link).text(" \U0001D400 fin");
        elements.push_back(fixtures::Elements::take(words));
        for (const char* name : {"Premier", "Second"}) {
            fixtures::Para& item = els.para();
            item.text(name);
            item.el.marker.what = qr::read::page::ListMarker::Bullet{};
            elements.push_back(fixtures::Elements::take(item));
        }
        qr::read::page::Element narrow = fixtures::Elements::table(1);
        fixtures::container(narrow).table.format.width_mode = 0;
        fixtures::container(narrow).table.format.width = 40;
        const std::size_t cell = fixtures::add_cell(narrow, 0, 0);
        fixtures::container(narrow).cells[cell].push_back(els.paragraph("Cellule"));
        fixtures::container(narrow).cells[cell].push_back(els.paragraph("Anticonstitutionnellementbeaucouptroplong"));
        elements.push_back(std::move(narrow));
        qr::read::page::Element nested = els.paragraph("profond");
        for (std::uint64_t depth = 0; depth <= layout::MAX_TABLE_DEPTH + 1; ++depth) {
            qr::read::page::Element outer = fixtures::Elements::table(1);
            fixtures::container(outer).cells[fixtures::add_cell(outer, 0, 0)].push_back(std::move(nested));
            nested = std::move(outer);
        }
        elements.push_back(std::move(nested));
        fixtures::Para& picture = els.para();
        picture.text("Image ").image(30, 20);
        elements.push_back(fixtures::Elements::take(picture));
        elements.push_back(els.paragraph("Après"));
        page.document = fixtures::see_through_document();
        page.elements = &elements;
        page.style = print::print_style(U'\u2003', 1.0f, fixtures::light().layout_key, fixtures::NORMAL,
                                        qr::read::TextCharset{});
        page.title = "Page composée";
    }
    CraftedPage(const CraftedPage&) = delete;
    CraftedPage& operator=(const CraftedPage&) = delete;
};

TEST(PrintPage, CraftedPageInPdfAsOnTheImage) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    FakeSystem sys("printf 'Enregistrer en PDF…\\n1\\n'");
    CraftedPage p;
    ASSERT_TRUE(p.page.document);
    print::PrintSetup setup;
    setup.paper = [](const dialogs::PrintChoice&) { return printer::Paper{252, 216, 0}; };  // 3.5 × 3 inches
    ASSERT_FALSE(print::print_page(p.page, tc, setup)) << "printed";
    const std::filesystem::path pdf = sys.dir.path / "out.pdf";
    constexpr int DW = 2100, DH = 1800;
    auto job = print::make_job(p.page, tc, DW, DH, 600);
    EXPECT_EQ(pages_of(pdf), static_cast<int>(job->page_starts.size()));

    // Without white space: the test's text context measures every slot in one face, so the
    // narrower printed letters of the other slots stand apart and poppler reads gaps into them.
    std::string words = run_tool("pdftotext '" + pdf.string() + "' -");
    std::erase_if(words, [](char c) { return c == ' ' || c == '\n'; });
    std::size_t at = 0;
    for (const char* w : {"Sans", "Mono", "Serif", "Ordinaire", "gras", "penché", "barré", "aussi", "lien",
                          "\U0001D400", "fin", "Premier", "Second", "Cellule", "[tableau]", "Image", "Après"}) {
        const std::size_t found = words.find(w, at);
        EXPECT_NE(found, std::string::npos) << w << " in:\n" << words;
        if (found != std::string::npos) at = found;
    }
    for (const char* letter : {"\u05E9", "\u05DC", "\u05D5", "\u05DD"}) EXPECT_NE(words.find(letter), std::string::npos) << letter;

    run_tool("pdftoppm -r 600 '" + pdf.string() + "' '" + (sys.dir.path / "sheet").string() + "'");
    std::vector<std::unique_ptr<SheetPair>> sheets;
    for (std::size_t j = 0; j < job->page_starts.size(); ++j) {
        SCOPED_TRACE(j);
        sheets.push_back(std::make_unique<SheetPair>(*job, j, sys.dir.path / "sheet"));
        sheets.back()->expect_alike();
    }
    // The sheet and device pixel of a point of the page.
    const auto device = [&](gfx::Pos2 page_point) {
        std::size_t j = 0;
        while (j + 1 < job->page_starts.size() && job->page_starts[j + 1] <= page_point.y) ++j;
        return std::tuple{sheets[j].get(), print::device_round(page_point.x, job->scale_x),
                          print::device_round(page_point.y - job->page_starts[j], job->scale_y)};
    };
    const auto expect_both = [&](gfx::Pos2 page_point, std::uint32_t want, const char* what) {
        const auto [sheet, x, y] = device(page_point);
        ASSERT_TRUE(sheet->same_size());
        EXPECT_EQ(sheet->pdf_at(x, y), want) << what;
        EXPECT_EQ(sheet->image_at(x, y), want) << what;
    };

    std::vector<Placed> placed;
    for (const layout::StackedItem& s : job->blocks.items) place_all(s.item, {job->origin_x, s.y}, placed);
    const auto decoded = qr::read::image::decode_image(*p.page.document, 0);
    ASSERT_TRUE(decoded);
    const std::uint32_t see_through = std::uint32_t{decoded->pixels[0]} << 16 | std::uint32_t{decoded->pixels[1]} << 8 | decoded->pixels[2];
    ASSERT_NE(see_through, 0xFFFFFFu);
    int bullets = 0, frames = 0, pictures = 0;
    for (const Placed& pl : placed) {
        const layout::LaidOutItem& item = *pl.item;
        if (item.marker_shape == layout::LaidOutItem::DISC) {
            expect_both(middle(item.marker_rect.translate(pl.at)), 0, "a black bullet");
            ++bullets;
        }
        if (item.framed) {
            // Left of the centred label, well inside the frame.
            const gfx::Rect r = item.content_rect.translate(pl.at);
            expect_both({r.min.x + 3, middle(r).y}, 0xf4f3ef, "the framed fill");
            ++frames;
        }
        for (const layout::ImageBox& box : item.image_boxes) {
            // The middle of the first of 3 × 2 source pixels.
            const gfx::Rect r = box.rect.translate(pl.at + item.text_offset);
            expect_both({r.min.x + r.width() / 6, r.min.y + r.height() / 4}, see_through, "a transparent pixel");
            ++pictures;
        }
    }
    EXPECT_EQ(bullets, 2);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(pictures, 1);
}

// A page of `elements`, without pictures, as printing receives it.
print::PageToPrint page_of(const std::vector<qr::read::page::Element>& elements) {
    print::PageToPrint page;
    page.elements = &elements;
    page.style = print::print_style(U'\u2003', 1.0f, fixtures::light().layout_key, fixtures::NORMAL,
                                    qr::read::TextCharset{});
    page.title = "Lignes";
    return page;
}

// A text file's page as the reader builds it: one paragraph whose lines end in line breaks,
// "L000001 abcdefghijabcdefghij" and on, laid out in slices of many lines each.
struct NumberedLines {
    fixtures::Elements els;
    std::vector<qr::read::page::Element> elements;
    print::PageToPrint page;

    explicit NumberedLines(int lines) {
        fixtures::Para& p = els.para();
        for (int i = 1; i <= lines; ++i) p.text(fmt::format("L{:06} abcdefghijabcdefghij", i)).line_break();
        elements.push_back(fixtures::Elements::take(p));
        page = page_of(elements);
    }
    NumberedLines(const NumberedLines&) = delete;
    NumberedLines& operator=(const NumberedLines&) = delete;
};

// 5 × 2 1/6 inches: a line fits across, and each sheet's lines end short of the paper's bottom
// by most of a line: the next line's baseline is still on the paper, below the clip.
printer::Paper lines_paper(const dialogs::PrintChoice&) { return {360, 156, 0}; }
constexpr int LINES_W = 3000, LINES_H = 1300;  // its device pixels at 600 dpi

// Each "L" and six digits in `text`, in order.
std::vector<std::string> labels_in(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = text.find('L'); at != std::string_view::npos; at = text.find('L', at + 1)) {
        const std::string_view digits = text.substr(at + 1, 6);
        if (digits.size() == 6 && digits.find_first_not_of("0123456789") == std::string_view::npos)
            out.emplace_back(text.substr(at, 7));
    }
    return out;
}

// The sheet each numbered line of the job shows on: the one whose span holds its row.
std::map<std::string, std::size_t> sheet_of_each_line(const print::PrintJob& job) {
    std::map<std::string, std::size_t> out;
    for (const layout::StackedItem& s : job.blocks.items) {
        if (!s.item.text) continue;
        for (const text::Row& row : s.item.text->rows) {
            std::string head;
            for (const text::Glyph& g : row.glyphs) head += static_cast<char>(g.chr);
            const std::vector<std::string> labels = labels_in(head);
            if (labels.empty() || !head.starts_with(labels.front())) continue;
            const float top = s.y + s.item.text_offset.y + row.pos.y;
            std::size_t j = 0;
            while (j + 1 < job.page_starts.size() && job.page_starts[j + 1] <= top + print::TOUCHING) ++j;
            out[labels.front()] = j;
        }
    }
    return out;
}

// A page of numbered lines printed to PDF: each line is in the PDF's text once, on the sheet
// it shows on, and not also at the bottom of the sheet before, whose clip hides it.
TEST(PrintPage, EachLineInThePdfOnceOnTheSheetItShowsOn) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    FakeSystem sys("printf 'Enregistrer en PDF…\\n1\\n'");
    NumberedLines p(300);
    print::PrintSetup setup;
    setup.paper = lines_paper;
    ASSERT_FALSE(print::print_page(p.page, tc, setup)) << "printed";
    const std::filesystem::path pdf = sys.dir.path / "out.pdf";
    const auto job = print::make_job(p.page, tc, LINES_W, LINES_H, 600);
    ASSERT_GT(job->blocks.items.size(), 1u) << "blocks of many sheets each";
    ASSERT_GT(job->page_starts.size(), 10u);
    ASSERT_EQ(pages_of(pdf), static_cast<int>(job->page_starts.size()));
    const float paper = static_cast<float>(LINES_H) / job->scale_y;
    const float baseline = job->blocks.items[0].item.text->rows[0].glyphs.at(0).pos.y;
    ASSERT_GT(paper - (job->page_starts[1] - job->page_starts[0]), baseline) << "the next baseline on the paper";
    const std::map<std::string, std::size_t> where = sheet_of_each_line(*job);
    ASSERT_EQ(where.size(), 300u);

    // pdftotext ends each sheet's text with a form feed.
    const std::string text = run_tool("pdftotext '" + pdf.string() + "' -");
    std::map<std::string, std::vector<std::size_t>> found;
    std::size_t sheet = 0;
    for (std::size_t from = 0, end; (end = text.find('\f', from)) != std::string::npos; from = end + 1, ++sheet)
        for (const std::string& label : labels_in(std::string_view(text).substr(from, end - from)))
            found[label].push_back(sheet);
    EXPECT_EQ(sheet, job->page_starts.size());
    std::vector<std::string> misplaced;  // "L000011 on 0, 1 for 1"
    for (const auto& [label, want] : where)
        if (found[label] != std::vector<std::size_t>{want})
            misplaced.push_back(fmt::format("{} on {} for {}", label, fmt::join(found[label], ", "), want));
    EXPECT_EQ(misplaced, std::vector<std::string>{});
    EXPECT_EQ(found.size(), where.size()) << "nothing but the page's lines";
}

// The text a sheet writes into a PDF, shown or clipped: the sheet drawn in the middle of a PDF
// page three sheets wide and high, so that what lies past any of its edges is on the page too.
std::string written_text(print::PrintJob& job, std::size_t sheet, const std::filesystem::path& pdf) {
    constexpr double POINTS = 72.0 / 600;  // per device pixel
    const double w = job.device_width * POINTS, h = job.device_height * POINTS;
    {
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
            cairo_pdf_surface_create(pdf.c_str(), 3 * w, 3 * h), &cairo_surface_destroy};
        printer::PrintDc dc(surface.get(), POINTS, 600, job.device_width, job.device_height, w, h);
        print::draw_sheet(job, dc, sheet);
    }
    return run_tool("pdftotext -raw '" + pdf.string() + "' -");
}

// A block of lines across sheets, drawn sheet by sheet: each sheet writes the lines it shows and
// none of the block's others, neither those above its top that the sheets before showed nor
// those below its clip.
TEST(PrintSheet, WritesOnlyTheLinesOfABlockItShows) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    NumberedLines p(40);
    const auto job = print::make_job(p.page, tc, LINES_W, LINES_H, 600);
    ASSERT_EQ(job->blocks.items.size(), 1u);
    ASSERT_GE(job->page_starts.size(), 3u) << "a sheet with rows of its block above and below it";
    const std::map<std::string, std::size_t> where = sheet_of_each_line(*job);
    ASSERT_EQ(where.size(), 40u);
    TempDir dir;
    for (std::size_t j = 0; j < job->page_starts.size(); ++j) {
        std::vector<std::string> want;
        for (const auto& [label, sheet] : where)
            if (sheet == j) want.push_back(label);
        EXPECT_EQ(labels_in(written_text(*job, j, dir.path / "sheet.pdf")), want) << "sheet " << j;
    }
}

// What a clip hides within a sheet is not written either: the end of a preformatted line past
// the sheet's right edge, and a cell's lines below its content and letters right of it.
TEST(PrintSheet, WritesNothingItsClipsHide) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    TempDir dir;
    fixtures::Elements els;
    std::string words;
    for (int i = 10; i < 40; ++i) words += fmt::format("W{} ", i);
    qr::read::page::Element wide = els.paragraph(words);
    wide.kind = qr::read::page::ElementKind::Preformatted;
    std::vector<qr::read::page::Element> elements;
    elements.push_back(std::move(wide));
    const auto job = print::make_job(page_of(elements), tc, LINES_W, LINES_H, 600);
    ASSERT_EQ(job->blocks.items.size(), 1u);
    const layout::LaidOutItem& line = job->blocks.items[0].item;
    const text::Row& row = line.text->rows.at(0);
    ASSERT_EQ(row.glyphs.size(), words.size());
    // The words that show whole left of the sheet's right edge, and those lying right of it by
    // more than a line's height, further than any glyph's ink reaches.
    const float edge = static_cast<float>(job->device_width) / job->scale_x;
    const float left = job->origin_x + line.text_offset.x;
    std::vector<std::string> shown, hidden;
    for (std::size_t at = 0; at + 3 < row.glyphs.size(); at += 4) {
        const std::string word = words.substr(at, 3);
        if (left + row.glyphs[at + 2].max_x() <= edge) shown.push_back(word);
        if (left + row.glyphs[at].pos.x >= edge + row.size.y) hidden.push_back(word);
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_GT(hidden.size(), 3u) << "the line reaches well past the edge";
    std::string text = written_text(*job, 0, dir.path / "wide.pdf");
    for (const std::string& w : shown) EXPECT_NE(text.find(w), std::string::npos) << w << " in " << text;
    for (const std::string& w : hidden) EXPECT_EQ(text.find(w), std::string::npos) << w << " in " << text;

    // Three lines in a cell as wide as "L000001" and as high as the first line.
    NumberedLines three(3);
    const auto cell_job = print::make_job(three.page, tc, LINES_W, LINES_H, 600);
    ASSERT_EQ(cell_job->blocks.items.size(), 1u);
    const layout::StackedItem lines = cell_job->blocks.items[0];
    ASSERT_GE(lines.item.text->rows.size(), 3u);
    const text::Row& first = lines.item.text->rows[0];
    ASSERT_EQ(first.glyphs.size(), 28u);
    auto table = std::make_shared<layout::LaidOutTable>();
    layout::LaidOutCell cell;
    cell.content_box = {{0, 0}, {first.glyphs[7].pos.x, lines.item.text_offset.y + first.size.y}};
    cell.cell_box = cell.content_box;
    cell.items = {lines};
    table->cells = {cell};
    layout::StackedItem holder;
    holder.item.table = table;
    holder.item.height = lines.item.height;
    cell_job->blocks.items = {holder};
    text = written_text(*cell_job, 0, dir.path / "cell.pdf");
    EXPECT_EQ(labels_in(text), std::vector<std::string>{"L000001"}) << text;
    EXPECT_EQ(text.find("efghij"), std::string::npos) << text;
}

// A cell taller than a sheet is cut at each sheet's height, through its lines: each sheet writes
// the cell's lines that reach into it, a line the break cuts on both sheets, and none of the
// cell's others, though the cell's content reaches above and below the sheet.
TEST(PrintSheet, WritesTheLinesOfATallCellThatShowOnIt) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    NumberedLines p(40);
    const auto job = print::make_job(p.page, tc, LINES_W, LINES_H, 600);
    ASSERT_EQ(job->blocks.items.size(), 1u);
    const layout::StackedItem lines = job->blocks.items[0];
    auto table = std::make_shared<layout::LaidOutTable>();
    layout::LaidOutCell cell;
    cell.content_box = {{0, 0}, {job->width, lines.y + lines.item.height}};
    cell.cell_box = cell.content_box;
    cell.items = {lines};
    table->cells = {cell};
    layout::StackedItem holder;
    holder.item.table = table;
    holder.item.height = cell.content_box.max.y;
    job->blocks.items = {holder};
    std::vector<print::Band> bands;
    print::line_extents(holder.item, 0, bands);
    job->page_starts = print::sheet_starts(bands, holder.item.height, static_cast<float>(LINES_H) / job->scale_y);
    ASSERT_GE(job->page_starts.size(), 3u) << "a sheet with the cell's lines above and below it";

    // Each sheet's lines: those whose row reaches into it by more than the breaks' slack.
    std::vector<std::vector<std::string>> want(job->page_starts.size());
    std::size_t written = 0;
    for (const text::Row& row : lines.item.text->rows) {
        std::string head;
        for (const text::Glyph& g : row.glyphs) head += static_cast<char>(g.chr);
        const std::vector<std::string> labels = labels_in(head);
        if (labels.empty()) continue;
        const float top = lines.y + lines.item.text_offset.y + row.pos.y, bottom = top + row.size.y;
        for (std::size_t j = 0; j < want.size(); ++j) {
            const float start = job->page_starts[j];
            const float end = j + 1 < want.size() ? job->page_starts[j + 1] : holder.item.height;
            if (bottom > start + print::TOUCHING && top < end - print::TOUCHING) {
                want[j].push_back(labels.front());
                ++written;
            }
        }
    }
    ASSERT_GT(written, 40u) << "a line cut by a break, on two sheets";
    TempDir dir;
    for (std::size_t j = 0; j < want.size(); ++j)
        EXPECT_EQ(labels_in(written_text(*job, j, dir.path / "sheet.pdf")), want[j]) << "sheet " << j;
}

TEST(PrintPage, AnEmptyPagePrintsOneWhiteSheet) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing: run scripts/setup";
    const text::TextContext tc = text::TextContext::headless();
    FakeSystem sys("printf 'Enregistrer en PDF…\\n1\\n'");
    Page p(true);
    print::PrintSetup setup;
    setup.paper = small_paper;
    ASSERT_FALSE(print::print_page(p.page, tc, setup));
    const std::filesystem::path pdf = sys.dir.path / "out.pdf";
    EXPECT_EQ(pages_of(pdf), 1);
    run_tool("pdftoppm -r 60 '" + pdf.string() + "' '" + (sys.dir.path / "sheet").string() + "'");
    const fixtures::Ppm got = fixtures::read_ppm(sys.dir.path / "sheet-1.ppm");
    ASSERT_EQ(got.width, 150);
    EXPECT_EQ(got.rgb.find_first_not_of('\xFF'), std::string::npos);
}

// A disk that fills up while the PDF is saved (a child whose files may not grow past a limit):
// the step refused and, for the log, the file that could not be written and the system's error;
// the file the save replaces is untouched.
TEST(PrintPage, AFullDiskIsTheCauseOfAFailedSave) {
    const text::TextContext tc = text::TextContext::headless();
    TempDir dir;
    const std::filesystem::path out = dir.path / "out.pdf";
    print::PrintSetup setup;
    setup.paper = small_paper;
    setup.ask = [&](const std::string&) {
        dialogs::PrintChoice c;
        c.kind = dialogs::PrintChoice::Kind::Chosen;
        c.pdf_file = out;
        return c;
    };
    const Page one(true), several;
    ASSERT_EQ(print::make_job(one.page, tc, 1500, 1200, 600)->page_starts.size(), 1u);
    ASSERT_GT(print::make_job(several.page, tc, 1500, 1200, 600)->page_starts.size(), 1u);
    // The bytes of the whole one-sheet PDF: one fewer lets its sheet through, not its end.
    ASSERT_FALSE(print::print_page(one.page, tc, setup));
    const std::uintmax_t whole = std::filesystem::file_size(out);

    struct Case {
        const char* what;
        const Page& page;
        std::uintmax_t limit;
        std::string want;
    };
    const std::string cause = "cannot write " + (dir.path / ".print-XXXXXX").string() + ": File too large";
    const Case cases[] = {
        {"one sheet", one, whole - 1, "le périphérique refuse la fin du document | " + cause},
        {"several sheets", several, 0, "le périphérique refuse la fin de la page | " + cause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::write_bytes(out, "old bytes");
        const std::string told = fixtures::text_from_child_with_files_up_to(
            c.limit,
            [&] {
                const print::PrintOutcome got = print::print_page(c.page.page, tc, setup);
                if (!got) return std::string("printed");
                if (got->kind != K::Failed) return print::outcome_text(got);
                // The temporary file's random part.
                std::string cause = got->cause;
                const std::string temp = (dir.path / ".print-").string();
                const std::size_t at = cause.find(temp);
                if (at != std::string::npos && at + temp.size() + 6 <= cause.size())
                    cause.replace(at + temp.size(), 6, "XXXXXX");
                return got->text + " | " + cause;
            },
            20'000);
        EXPECT_EQ(told, c.want);
        EXPECT_EQ(fixtures::read_bytes(out), "old bytes");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary file stays";
    }
}

// Vertices and glyphs of every galley of `items`, table cells and captions included, and how many
// galleys are in tables.
struct GalleyCount {
    std::size_t vertices = 0, glyphs = 0, in_tables = 0;
};

void count_galleys(const std::vector<layout::StackedItem>& items, bool in_table, GalleyCount& out) {
    for (const layout::StackedItem& s : items) {
        for (const text::GalleyPtr& g : {s.item.text, s.item.overlay_text, s.item.marker_text}) {
            if (!g) continue;
            out.in_tables += in_table;
            for (const text::Row& row : g->rows) {
                out.vertices += row.visuals.mesh.vertices.size() + row.visuals.mesh.indices.size();
                out.glyphs += row.glyphs.size();
            }
        }
        if (!s.item.table) continue;
        count_galleys(s.item.table->caption_items, true, out);
        for (const layout::LaidOutCell& cell : s.item.table->cells) count_galleys(cell.items, true, out);
    }
}

// The page a print lays out keeps the glyphs it draws but none of the meshes the screen paints
// with, which would take twice their room for the whole page.
TEST(PrintJob, BlocksKeepTheirGlyphsWithoutMeshes) {
    const text::TextContext tc = text::TextContext::headless();
    const Page p;
    const std::unique_ptr<print::PrintJob> job = print::make_job(p.page, tc, 4960, 7015, 600);
    GalleyCount printed;
    count_galleys(job->blocks.items, false, printed);
    GalleyCount shown;
    count_galleys(layout::layout_elements(tc, p.elements(), p.page.style, job->width, 0, job->width).items, false,
                  shown);
    EXPECT_GT(shown.vertices, 0u) << "the same layout for the screen has meshes";
    EXPECT_GT(printed.in_tables, 0u) << "a table's caption and cells are looked at";
    EXPECT_EQ(printed.glyphs, shown.glyphs);
    EXPECT_EQ(printed.vertices, 0u);
}

// The process's resident memory, or its peak since the last reset_peak, in bytes.
long resident(const char* field) {
    const long kib = fixtures::status_kib(field);
    return kib < 0 ? -1 : kib * 1024;
}

using fixtures::reset_peak;

long live_heap() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

// A long page printed again and again in a child, with glibc set as the reader's main sets it
// (freed memory stays unless given back): each print gives back what it freed, and once the
// first prints have filled the caches that outlive a print (fonts, glyphs), no print leaves
// anything behind for the next to add to. Allocator figures mean nothing under the sanitizers,
// whose allocator keeps freed blocks aside on purpose.
TEST(PrintPage, APrintGivesItsMemoryBackAndLeavesNothingBehind) {
    if (fixtures::ADDRESS_SPACE_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    TempDir dir;
    const std::string told = fixtures::text_from_child(
        [] {
            ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
            ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
            ::mallopt(M_TOP_PAD, 16 << 20);
        },
        [&] {
            // A page of the same lines, short: it fills the caches that outlive a print.
            std::vector<std::shared_ptr<const qr::read::doc::Document>> docs;
            std::vector<qr::read::page::Page> pages;
            for (const int paragraphs : {50, 2000}) {
                auto doc = qr::read::doc::classify_document(testsupport::long_page_document(paragraphs));
                if (!doc) return std::string("no document");
                auto built = qr::read::page::build_page(*doc, 0);
                if (!built) return std::string("no page");
                docs.push_back(*doc);
                pages.push_back(std::move(*built));
            }
            const text::TextContext tc = text::TextContext::headless();
            print::PrintSetup setup;
            setup.ask = [&](const std::string&) {
                return dialogs::PrintChoice{dialogs::PrintChoice::Kind::Chosen, std::nullopt, dir.path / "out.pdf", 1};
            };
            const auto print = [&](std::size_t which) {
                print::PageToPrint page;
                page.document = docs[which];
                page.elements = &pages[which].elements;
                page.style = print::print_style(U'\u2003', 1.0f, fixtures::light().layout_key, fixtures::NORMAL,
                                                qr::read::TextCharset{});
                return !print::print_page(page, tc, setup);
            };
            if (!print(0) || !print(0)) return std::string("not printed");
            const long before = resident("VmRSS:");
            const bool peak_known = reset_peak();
            if (!print(1)) return std::string("not printed");
            const long peak = peak_known ? resident("VmHWM:") : -1, after = resident("VmRSS:");
            const long heap = live_heap();
            if (!print(1) || !print(1)) return std::string("not printed");
            return fmt::format("{} {} {}", peak < 0 ? -1 : peak - before, after - before, live_heap() - heap);
        },
        120'000);
    long peak = 0, kept = 0, grown = 0;
    ASSERT_EQ(std::sscanf(told.c_str(), "%ld %ld %ld", &peak, &kept, &grown), 3) << told;
    if (peak >= 0) {
        EXPECT_GT(peak, 8 << 20) << "the page takes room while it prints";
    }
    EXPECT_LT(kept, 2 << 20) << "resident bytes the print kept";
    EXPECT_LT(grown, 16 << 10) << "live heap bytes two more prints added";
}

}  // namespace
