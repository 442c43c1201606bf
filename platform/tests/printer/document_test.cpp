// Print jobs written as PDF: saved to a file or queued through a fake lp, and read back
// with poppler's tools.
#include "printer/document.h"

#include "process/process.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/limited_child.h"
#include "support/ppm.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs pdfinfo and returns the text after its "Pages:" label, or "" when the label is absent. The
// search skips the spaces after the 6-character label and stops at the newline, so "Pages:
// 2\n" gives "2".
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
    // With -f and -l both set to one page, -singlefile makes pdftoppm write dir/sheet.ppm with no
    // page number in the name.
    const std::array<std::string, 10> argv{"pdftoppm", "-r", "72", "-f", p, "-l", p, "-singlefile",
                                           pdf.string(), (dir / "sheet").string()};
    EXPECT_TRUE(process::run(argv).exited_with(0));
    const fixtures::Ppm sheet = fixtures::read_ppm(dir / "sheet.ppm");
    // The image is removed once read, so a later call that fails to render cannot read a stale
    // sheet.
    fs::remove(dir / "sheet.ppm");
    EXPECT_TRUE(x < sheet.width && y < sheet.height) << "a sheet of " << sheet.width << " × " << sheet.height;
    // A pixel outside the sheet has already failed the expectation above; a zero triple is
    // returned instead of reading out of range.
    if (x >= sheet.width || y >= sheet.height) return {};
    const std::uint32_t rgb = sheet.at(x, y);
    // The value from at() is unpacked as 0x00RRGGBB, red in the high byte.
    return {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8), static_cast<unsigned char>(rgb)};
}

TEST(PrintDocument, SavedAsPdfSheetBySheet) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "page.pdf";
    // Starts a job with no printer, output to out, one copy.
    auto doc = printer::Document::start({std::nullopt, out, 1}, "Titre", {});
    ASSERT_TRUE(doc);
    struct stat st{};
    ASSERT_EQ(::stat(doc->temporary_file().c_str(), &st), 0);
    // The temporary file is readable and writable by the user alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A4 at 600 dpi in whole device pixels.
    EXPECT_EQ(doc->dc().get_device_caps(printer::HORZRES), 4960);
    EXPECT_EQ(doc->dc().get_device_caps(printer::VERTRES), 7015);
    // Sheet 1: a red square 1 inch from the top-left corner; sheet 2 stays white.
    doc->dc().fill_rect({600, 600, 1200, 1200}, 0x0000FF);
    ASSERT_TRUE(doc->end_page());
    // A second end_page with nothing drawn gives a blank second sheet, so the PDF has 2 pages.
    ASSERT_TRUE(doc->end_page());
    const fs::path temp = doc->temporary_file();
    // Once end_doc has written out, the temporary file must be gone.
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
    // Fake lp first on PATH; XDG_RUNTIME_DIR points at a folder of the test's own, where the
    // spooled file must be written.
    fixtures::ScopedEnv path("PATH", dir.path.string() + ":" + std::getenv("PATH"));
    fixtures::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.string());
    const fs::path record = dir.path / "args";
    const fs::path copy = dir.path / "queued.pdf";
    // The fake lp records its arguments and copies its last one, the spooled file, before exiting,
    // because the file is removed after lp returns.
    fixtures::write_program(dir.path, "lp",
                            "for a in \"$@\"; do printf '[%s]' \"$a\"; last=\"$a\"; done > '" + record.string() +
                                "'\ncp \"$last\" '" + copy.string() + "'\nexit ${LP_EXIT:-0}");
    // Printer "laser" with no output path and 2 copies; the copies reach lp as -n 2.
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
    // With LP_EXIT set, lp exits 1, so end_doc must return false.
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
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so a
    // stray special bit would fail a comparison.
    return st.st_mode & 07777;
}

TEST(PrintDocument, ASavedPdfHasTheUsualModeAndTheSpooledOneStaysPrivate) {
    // Each case pairs a umask with the saved file's mode, 0666 less the masked bits: 027 gives
    // 0640 and 0277 gives 0400.
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}, {0277, 0400}};
    for (const auto& [mask, want] : cases) {
        fixtures::TempDir dir;
        const ScopedUmask umask(mask);
        const fs::path out = dir.path / "page.pdf";
        auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
        ASSERT_TRUE(doc);
        // Whatever the umask, the temporary file has no group or other bits.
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
    // The fake lp writes the octal mode of its last argument, so 600 proves the spooled file
    // stayed private under umask 0.
    fixtures::write_program(dir.path, "lp", "for a in \"$@\"; do last=\"$a\"; done\nstat -c %a \"$last\" > '" +
                                                record.string() + "'");
    auto doc = printer::Document::start({std::string("laser"), {}, 1}, "t", {});
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->end_page());
    ASSERT_TRUE(doc->end_doc());
    EXPECT_EQ(fixtures::read_bytes(record), "600\n");
}

// One sheet saved as `file`; false when the job could not start or end, with `why` told.
bool save_pdf(const fs::path& file, std::string& why) {
    // A start that fails reports through the why pointer; after the end, why is replaced with
    // failure(), whether the end succeeded or not.
    auto doc = printer::Document::start({std::nullopt, file, 1}, "t", {}, &why);
    if (!doc) return false;
    const bool ok = doc->end_page() && doc->end_doc();
    why = doc->failure();
    return ok;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(PrintDocument, ASavedPdfKeepsTheModeOfTheFileItReplaces) {
    const ScopedUmask umask(022);
    // Each pre-existing mode must survive the save rather than become 0644 from umask 022, and
    // only page.pdf may remain in the folder.
    for (const mode_t mode : {0600, 0640, 0604, 0400, 0660}) {
        fixtures::TempDir dir;
        const std::string out = dir.write("page.pdf", "old bytes");
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        std::string why;
        ASSERT_TRUE(save_pdf(out, why)) << why;
        EXPECT_EQ(mode_of(out), mode) << std::oct << mode;
        EXPECT_EQ(pdfinfo_pages(out), "1");
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"page.pdf"});
    }
}

// The link stays a link and the file it names gets the PDF, in its own folder, with its own
// mode; a link naming nothing yet gets a new file where it points.
TEST(PrintDocument, ASavedPdfGoesToTheFileALinkNames) {
    struct Case {
        const char* what;
        // A target starting with "@" stands for an absolute path into dir.
        std::vector<std::pair<std::string, std::string>> links;  // name → what it holds, in `dir`
        std::string file;                                         // the file they lead to, from `dir`
        bool exists;
    };
    const Case cases[] = {
        {"absolute", {{"page.pdf", "@/real.pdf"}}, "real.pdf", true},
        {"relative, into another folder", {{"page.pdf", "autre/real.pdf"}}, "autre/real.pdf", true},
        {"relative from the link's own folder", {{"autre/page.pdf", "../real.pdf"}}, "real.pdf", true},
        {"a chain", {{"page.pdf", "lien2"}, {"lien2", "autre/real.pdf"}}, "autre/real.pdf", true},
        {"to nothing yet", {{"page.pdf", "autre/new.pdf"}}, "autre/new.pdf", false},
    };
    const ScopedUmask umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        fs::create_directory(dir.path / "autre");
        if (c.exists) {
            dir.write(c.file, "old bytes");
            ASSERT_EQ(::chmod((dir.path / c.file).c_str(), 0600), 0);
        }
        for (const auto& [name, held] : c.links)
            fs::create_symlink(held.starts_with("@") ? (dir.path / held.substr(2)).string() : held, dir.path / name);
        const fs::path link = dir.path / c.links.front().first;
        // The link's target is kept so the test can check that the save left the link itself
        // unchanged.
        const fs::path held = fs::read_symlink(link);

        std::string why;
        ASSERT_TRUE(save_pdf(link, why)) << why;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), held);
        EXPECT_EQ(pdfinfo_pages(dir.path / c.file), "1");
        // An existing target keeps its 0600; a new file gets 0666 less umask 022, which is 0644.
        EXPECT_EQ(mode_of(dir.path / c.file), c.exists ? 0600u : 0644u);
        std::set<std::string> top{"autre"}, inside;
        // The expected names in each folder are the links, the target file and "autre"; anything
        // more would be a leftover temporary file.
        for (const auto& [name, h] : c.links) (name.starts_with("autre/") ? inside : top).insert(fs::path(name).filename());
        (c.file.starts_with("autre/") ? inside : top).insert(fs::path(c.file).filename());
        EXPECT_EQ(names_in(dir.path), top) << "no temporary file stays";
        EXPECT_EQ(names_in(dir.path / "autre"), inside);
    }
}

// What the log is told when a save cannot start or end: the file, the link, the system's error.
TEST(PrintDocument, AFailedSaveSaysWhy) {
    fixtures::TempDir dir;
    // A dangling link into a missing folder, a two-link loop, and a directory with a file inside
    // it, each standing where a PDF is to be saved.
    fs::create_symlink(dir.path / "gone" / "x.pdf", dir.path / "dangling.pdf");
    fs::create_symlink("loop2.pdf", dir.path / "loop1.pdf");
    fs::create_symlink("loop1.pdf", dir.path / "loop2.pdf");
    fs::create_directory(dir.path / "folder.pdf");
    dir.write("folder.pdf/inside", "kept");
    const std::string d = dir.path.string();
    const std::pair<std::string, std::string> cases[] = {
        {"missing/x.pdf", "cannot write in " + d + "/missing: No such file or directory"},
        {"dangling.pdf", "cannot write in " + d + "/gone (where the link " + d + "/dangling.pdf leads): No such file or directory"},
        {"loop1.pdf", d + "/loop1.pdf: Too many levels of symbolic links"},
        {"folder.pdf", "cannot save as " + d + "/folder.pdf: Is a directory"},
    };
    for (const auto& [name, want] : cases) {
        std::string why;
        EXPECT_FALSE(save_pdf(dir.path / name, why)) << name;
        EXPECT_EQ(why, want);
    }
    // No failed save created, removed or replaced anything, including the directory's content.
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"dangling.pdf", "loop1.pdf", "loop2.pdf", "folder.pdf"}));
    EXPECT_EQ(names_in(dir.path / "folder.pdf"), std::set<std::string>{"inside"});
}

// A disk that fills up while the PDF is written (a child whose files may not grow past the
// bytes of a sheet): the failed sheet, or the end of the document, tells the system's error
// with the file it could not write, and the file the save replaces is untouched.
TEST(PrintDocument, AFullDiskIsTheCauseOfAFailedSave) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "page.pdf";
    // Sheet k: a square of its own.
    const auto draw = [](printer::Document& doc, int k) {
        doc.dc().fill_rect({600 + 300 * k, 600, 1200 + 300 * k, 1200}, 0x102030u * static_cast<unsigned>(k + 1));
    };
    // The bytes the temporary file holds after each sheet, unlimited.
    std::vector<std::uintmax_t> after;
    {
        auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
        ASSERT_TRUE(doc);
        for (int k = 0; k < 3; ++k) {
            draw(*doc, k);
            ASSERT_TRUE(doc->end_page());
            after.push_back(fs::file_size(doc->temporary_file()));
        }
        ASSERT_TRUE(doc->end_doc());
        // Checks the measurements the limits rely on: end_doc writes beyond the last sheet, and
        // sheets grow the file as they end.
        ASSERT_GT(fs::file_size(out), after.back()) << "the end of the document writes";
        ASSERT_GT(after[1], after[0]) << "each sheet is written as it ends";
    }
    struct Case {
        const char* what;
        int sheets;
        std::uintmax_t limit;
        std::string want;  // what the child tells: the step that failed and the failure
    };
    // EFBIG is the error a write gets when it would pass the process's file size limit.
    const std::string cause = ": cannot write <temp>: " + std::string(std::strerror(EFBIG));
    // Limit 0 fails the first sheet. Limit after[0] lets one sheet fit, so a one-sheet job fails
    // only at the end and a three-sheet job fails at sheet 1. Limit after[2] lets all three sheets
    // fit, so the end fails.
    const Case cases[] = {
        {"one sheet: its end", 1, 0, "sheet 0" + cause},
        {"one sheet: the end of the document", 1, after[0], "end" + cause},
        {"several sheets: the second", 3, after[0], "sheet 1" + cause},
        {"several sheets: the end of the document", 3, after[2], "end" + cause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the file the save would replace, so each case can check it stays untouched.
        fixtures::write_bytes(out, "old bytes");
        const std::string told = fixtures::text_from_child_with_files_up_to(
            c.limit,
            [&] {
                auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
                if (!doc) return std::string("no start");
                const std::string temp = doc->temporary_file().string();
                // The temporary file must sit beside out; otherwise the returned text fails the
                // comparison.
                if (fs::path(temp).parent_path() != dir.path) return "written in " + temp;
                // Replaces the randomly named temporary path in the failure text with "<temp>", so
                // the expected text can be fixed in advance.
                const auto shown = [&](std::string step) {
                    std::string why = doc->failure();
                    if (const std::size_t at = why.find(temp); at != std::string::npos)
                        why.replace(at, temp.size(), "<temp>");
                    return step + ": " + why;
                };
                for (int k = 0; k < c.sheets; ++k) {
                    draw(*doc, k);
                    if (!doc->end_page()) {
                        std::string text = shown("sheet " + std::to_string(k));
                        // The failure text is captured first, then the job is aborted so its
                        // temporary file is removed.
                        doc->abort_doc();
                        return text;
                    }
                }
                return doc->end_doc() ? std::string("saved") : shown("end");
            },
            10'000);
        EXPECT_EQ(told, c.want);
        EXPECT_EQ(fixtures::read_bytes(out), "old bytes");
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"page.pdf"}) << "no temporary file stays";
    }
}

TEST(PrintDocument, AFailedQueueSaysWhy) {
    fixtures::TempDir dir;
    fixtures::TempDir runtime;
    fixtures::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.string());
    // PATH holds only the test folder, so in the first case, where no script is written, no lp is
    // found at all.
    fixtures::ScopedEnv path("PATH", dir.path.string());
    const std::pair<std::string, std::string> cases[] = {
        {"", "lp not found on PATH"},
        {"exit 3", "lp refused the job (exit status 3)"},
        {"kill -TERM $$", "lp ended by signal 15"},
    };
    for (const auto& [script, want] : cases) {
        if (!script.empty()) fixtures::write_program(dir.path, "lp", script);
        auto doc = printer::Document::start({std::string("laser"), {}, 1}, "t", {});
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->end_page());
        EXPECT_FALSE(doc->end_doc());
        EXPECT_EQ(doc->failure(), want);
    }
    // No case leaves its spooled file behind.
    EXPECT_TRUE(fs::is_empty(runtime.path));
}

TEST(PrintDocument, AbortedOrDroppedLeavesNoFile) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "page.pdf";
    auto doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
    ASSERT_TRUE(doc);
    const fs::path temp = doc->temporary_file();
    // abort_doc removes the temporary file at once.
    doc->abort_doc();
    EXPECT_FALSE(fs::exists(temp));
    doc = printer::Document::start({std::nullopt, out, 1}, "t", {});
    const fs::path temp2 = doc->temporary_file();
    // Dropping the document without ending it also removes its temporary file, and nothing is
    // created at out.
    doc.reset();
    EXPECT_FALSE(fs::exists(temp2));
    EXPECT_TRUE(fs::is_empty(dir.path));
    // A folder that cannot hold the file: no job.
    EXPECT_FALSE(printer::Document::start({std::nullopt, dir.path / "missing" / "x.pdf", 1}, "t", {}));
}

}  // namespace
