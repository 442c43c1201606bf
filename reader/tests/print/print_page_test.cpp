// Printing a page end to end through fake zenity, lpstat and lp first on PATH: each way a print
// ends, what reaches lp, and the PDF checked by poppler against the same sheets drawn on an image.
#include "print/print_page.h"

#include "read/doc.h"
#include "read/page.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/paragraph_element.h"
#include "support/temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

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
         print::PrintError{K::Failed, "le périphérique refuse la fin du document"}},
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

// A PPM (P6) file: its size and RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    std::string rgb;
};

Ppm read_ppm(const std::filesystem::path& path) {
    Ppm out;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    in.read(out.rgb.data(), static_cast<std::streamsize>(out.rgb.size()));
    if (magic != "P6" || maxval != 255 || !in) return {};
    return out;
}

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

// A small sheet keeps the 600-dpi pictures small: 2.5 × 2 inches, no margin.
print::Paper small_paper(const dialogs::PrintChoice&) { return {180, 144, 0}; }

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
        const Ppm got = read_ppm(sys.dir.path / ("sheet-" + std::to_string(j + 1) + ".ppm"));
        ASSERT_EQ(got.width, DW);
        ASSERT_EQ(got.height, DH);
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, DW, DH), &cairo_surface_destroy};
        {
            print::PrintDc dc(surface.get(), 1.0, 600, DW, DH);
            print::draw_sheet(*job, dc, j);
        }
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        long differ = 0, ink = 0;
        for (int y = 0; y < DH; ++y)
            for (int x = 0; x < DW; ++x) {
                const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                const auto* q = reinterpret_cast<const unsigned char*>(&got.rgb[(static_cast<std::size_t>(y) * DW + x) * 3]);
                const int want[3] = {static_cast<int>(px >> 16 & 0xFF), static_cast<int>(px >> 8 & 0xFF),
                                     static_cast<int>(px & 0xFF)};
                int worst = 0;
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(want[k] - q[k]));
                differ += worst > 64;
                ink += (px & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_GT(ink, 1000) << "the sheet holds something";
        // Exact colours where nothing is smoothed: the middle of the bullet and of the picture's pixels.
        const auto pdf_at = [&](int x, int y) {
            const auto* q = reinterpret_cast<const unsigned char*>(&got.rgb[(static_cast<std::size_t>(y) * DW + x) * 3]);
            return std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2];
        };
        const auto image_at = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF; };
        if (j == 0) {
            int checked = 0;
            for (const layout::StackedItem& s : job->blocks.items) {
                const float top = s.y - job->page_starts[0];
                if (s.item.marker_shape == layout::LaidOutItem::DISC) {
                    const gfx::Pos2 c = gfx::Pos2{(s.item.marker_rect.min.x + s.item.marker_rect.max.x) / 2, (s.item.marker_rect.min.y + s.item.marker_rect.max.y) / 2};
                    const int x = print::device_round(job->origin_x + c.x, job->scale_x);
                    const int y = print::device_round(top + c.y, job->scale_y);
                    EXPECT_EQ(pdf_at(x, y), 0u) << "a black bullet";
                    EXPECT_EQ(image_at(x, y), 0u);
                    ++checked;
                }
                for (const layout::ImageBox& box : s.item.image_boxes) {
                    const gfx::Pos2 c{(box.rect.min.x + box.rect.max.x) / 2, (box.rect.min.y + box.rect.max.y) / 2};
                    const int x = print::device_round(job->origin_x + s.item.text_offset.x + c.x, job->scale_x);
                    const int y = print::device_round(top + s.item.text_offset.y + c.y, job->scale_y);
                    EXPECT_EQ(pdf_at(x, y), image_at(x, y)) << "a picture's pixel";
                    EXPECT_NE(image_at(x, y), 0xFFFFFFu);
                    ++checked;
                }
            }
            EXPECT_EQ(checked, 2);
        }
        // Glyph edges are smoothed in the PDF's picture only.
        EXPECT_LT(differ, ink / 5) << differ << " of " << ink << " inked pixels differ";
    }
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
    const Ppm got = read_ppm(sys.dir.path / "sheet-1.ppm");
    ASSERT_EQ(got.width, 150);
    EXPECT_EQ(got.rgb.find_first_not_of('\xFF'), std::string::npos);
}

}  // namespace
