// Print jobs written as PDF: saved to a file or queued through a fake lp, and read back
// with poppler's tools.
#include "printer/document.h"

#include "process/process.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string pdfinfo_pages(const fs::path& pdf) {
    const std::array<std::string, 2> argv{"pdfinfo", pdf.string()};
    process::Options o;
    o.capture_stdout = true;
    const std::string out = process::run(argv, o).out;
    const std::size_t at = out.find("Pages:");
    if (at == std::string::npos) return "";
    const std::size_t start = out.find_first_not_of(' ', at + 6);
    return out.substr(start, out.find('\n', start) - start);
}

// Sheet `page` rendered at 72 dpi by poppler; the RGB of pixel (x, y).
std::array<unsigned char, 3> rendered_pixel(const fs::path& pdf, int page, int x, int y, const fs::path& dir) {
    const std::string p = std::to_string(page);
    const std::array<std::string, 9> argv{"pdftoppm", "-r", "72", "-f", p, "-l", p, pdf.string(), (dir / "sheet").string()};
    EXPECT_TRUE(process::run(argv).exited_with(0));
    std::string ppm;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".ppm") ppm = fixtures::read_bytes(e.path()), fs::remove(e.path());
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    const std::size_t offset = static_cast<std::size_t>(in.tellg()) + (static_cast<std::size_t>(y) * w + x) * 3;
    return {static_cast<unsigned char>(ppm.at(offset)), static_cast<unsigned char>(ppm.at(offset + 1)),
            static_cast<unsigned char>(ppm.at(offset + 2))};
}

TEST(PrintDocument, SavedAsPdfSheetBySheet) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "page.pdf";
    auto doc = printer::Document::start({std::nullopt, out, 1}, "Titre", {});
    ASSERT_TRUE(doc);
    struct stat st{};
    ASSERT_EQ(::stat(doc->temporary_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A4 at 600 dpi in whole device pixels.
    EXPECT_EQ(doc->dc().get_device_caps(printer::HORZRES), 4960);
    EXPECT_EQ(doc->dc().get_device_caps(printer::VERTRES), 7015);
    // Sheet 1: a red square 1 inch from the top-left corner; sheet 2 stays white.
    doc->dc().fill_rect({600, 600, 1200, 1200}, 0x0000FF);
    ASSERT_TRUE(doc->end_page());
    ASSERT_TRUE(doc->end_page());
    const fs::path temp = doc->temporary_file();
    ASSERT_TRUE(doc->end_doc());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(pdfinfo_pages(out), "2");
    EXPECT_EQ(rendered_pixel(out, 1, 108, 108, dir.path), (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(rendered_pixel(out, 1, 60, 60, dir.path), (std::array<unsigned char, 3>{255, 255, 255}));
    EXPECT_EQ(rendered_pixel(out, 2, 108, 108, dir.path), (std::array<unsigned char, 3>{255, 255, 255}));
}

TEST(PrintDocument, QueuedOnAPrinterThenRemoved) {
    fixtures::TempDir dir;
    fixtures::TempDir runtime;
    fixtures::ScopedEnv path("PATH", dir.path.string() + ":" + std::getenv("PATH"));
    fixtures::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.string());
    const fs::path record = dir.path / "args";
    const fs::path copy = dir.path / "queued.pdf";
    fixtures::write_program(dir.path, "lp",
                            "for a in \"$@\"; do printf '[%s]' \"$a\"; last=\"$a\"; done > '" + record.string() +
                                "'\ncp \"$last\" '" + copy.string() + "'\nexit ${LP_EXIT:-0}");
    auto doc = printer::Document::start({std::string("laser"), {}, 2}, "Mon livre", {});
    ASSERT_TRUE(doc);
    const fs::path temp = doc->temporary_file();
    EXPECT_EQ(temp.parent_path(), runtime.path);
    ASSERT_TRUE(doc->end_page());
    EXPECT_TRUE(doc->end_doc());
    EXPECT_EQ(fixtures::read_bytes(record), "[-d][laser][-n][2][-t][Mon livre][--][" + temp.string() + "]");
    EXPECT_TRUE(fixtures::read_bytes(copy).starts_with("%PDF-"));
    EXPECT_FALSE(fs::exists(temp));

    // A refusing spooler fails the job and still leaves no file.
    fixtures::ScopedEnv fail("LP_EXIT", "1");
    doc = printer::Document::start({std::string("laser"), {}, 1}, "t", {});
    ASSERT_TRUE(doc);
    const fs::path temp2 = doc->temporary_file();
    ASSERT_TRUE(doc->end_page());
    EXPECT_FALSE(doc->end_doc());
    EXPECT_FALSE(fs::exists(temp2));
}

// The process's umask for one scope.
struct ScopedUmask {
    mode_t old;
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(PrintDocument, ASavedPdfHasTheUsualModeAndTheSpooledOneStaysPrivate) {
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}, {0277, 0400}};
    for (const auto& [mask, want] : cases) {
        fixtures::TempDir dir;
        const ScopedUmask umask(mask);
        const fs::path out = dir.path / "page.pdf";
        auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
        ASSERT_TRUE(doc);
        EXPECT_EQ(mode_of(doc->temporary_file()) & 077, 0u) << "written privately, umask " << std::oct << mask;
        ASSERT_TRUE(doc->end_page());
        ASSERT_TRUE(doc->end_doc());
        EXPECT_EQ(mode_of(out), want) << "umask " << std::oct << mask;
    }

    // Handed to lp, the file stays the user's alone, even with nothing masked.
    fixtures::TempDir dir;
    fixtures::TempDir runtime;
    fixtures::ScopedEnv path("PATH", dir.path.string() + ":" + std::getenv("PATH"));
    fixtures::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.string());
    const ScopedUmask umask(0);
    const fs::path record = dir.path / "mode";
    fixtures::write_program(dir.path, "lp", "for a in \"$@\"; do last=\"$a\"; done\nstat -c %a \"$last\" > '" +
                                                record.string() + "'");
    auto doc = printer::Document::start({std::string("laser"), {}, 1}, "t", {});
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->end_page());
    ASSERT_TRUE(doc->end_doc());
    EXPECT_EQ(fixtures::read_bytes(record), "600\n");
}

TEST(PrintDocument, AbortedOrDroppedLeavesNoFile) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "page.pdf";
    auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
    ASSERT_TRUE(doc);
    const fs::path temp = doc->temporary_file();
    doc->abort_doc();
    EXPECT_FALSE(fs::exists(temp));
    doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
    const fs::path temp2 = doc->temporary_file();
    doc.reset();
    EXPECT_FALSE(fs::exists(temp2));
    EXPECT_TRUE(fs::is_empty(dir.path));
    // A folder that cannot hold the file: no job.
    EXPECT_FALSE(printer::Document::start({std::nullopt, dir.path / "missing" / "x.pdf", 1}, "t", {}));
}

}  // namespace
