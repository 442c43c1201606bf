// The print command in the window: what it logs and tells, and when it does nothing at all,
// with fake zenity and lp first on PATH.
#include "app/app.h"

#include "process/process.h"
#include "support/app_fixture.h"
#include "support/file_bytes.h"
#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using fixtures::AppFixture;
using fixtures::ScopedEnv;

// Sets up a desktop for one print. It writes a fake zenity and an lpstat that always fails into a
// temporary folder, points PATH and XDG_RUNTIME_DIR there and unsets XDG_CURRENT_DESKTOP. Each
// ScopedEnv puts its variable back when the object is destroyed.
struct FakeDesktop {
    fixtures::TempDir dir{"qr-print-command"};
    // zenity touches this file every time it runs, so its existence shows that a dialog was asked
    // for.
    std::filesystem::path asked = dir.path / "asked";
    // Kept optional so PATH is set only in the constructor, once the programs it lists have been
    // written.
    std::optional<ScopedEnv> path;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path.string()};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};

    // `form` is the shell text zenity runs when called with --forms. Any other call, the file
    // chooser, answers page.pdf in the folder.
    explicit FakeDesktop(const std::string& form, bool dialog = true) {
        if (dialog)
            fixtures::write_program(dir.path, "zenity",
                                    "touch '" + asked.string() + "'; case \"$1\" in --forms) " + form +
                                        ";; *) echo '" + (dir.path / "page.pdf").string() + "';; esac");
        fixtures::write_program(dir.path, "lpstat", "exit 1");
        // Without a dialog, PATH holds only this folder, which has no zenity, so no dialog program
        // can be found.
        path.emplace("PATH", dir.path.string() + (dialog ? ":/usr/bin:/bin" : ""));
    }
};

// The start of the print log line: the 1-based page, the document's title and the number of
// laid-out blocks on that page. For current_page 2 it reads "print page 3 of «title» (n blocks):
// ".
std::string print_line(app::App& a) {
    const loading::OpenDocument& open = *a.document.loaded();
    // Assumes the current view is ready; every caller has already run a frame on the document.
    const std::size_t blocks = a.document.loaded()->current_view().ready()->page.elements.size();
    return "print page " + std::to_string(open.current_page + 1) + " of «" + open.title + "» (" +
           std::to_string(blocks) + " blocks): ";
}

TEST(PrintCommand, LogsEveryOutcomeAndTellsAllButACancel) {
    struct Case {
        const char* what;
        std::string form;
        bool dialog;
        std::string outcome;
        std::optional<std::string> notice;
    };
    // Choosing the save-as-PDF entry succeeds; exit 1 from the form is a cancel; a shell killed by
    // SIGSEGV is a failed dialog. With no dialog program the command reports it is unsupported.
    const Case cases[] = {
        {"saved as PDF", "printf 'Enregistrer en PDF…\\n1\\n'", true, "Ok(())", "page imprimée"},
        {"cancelled", "exit 1", true, "Err(Cancelled)", std::nullopt},
        {"dialog crashed", "kill -SEGV $$", true,
         "Err(Failed(\"le dialogue d'impression a échoué (erreur 0xFFFF)\"))",
         "impression impossible : le dialogue d'impression a échoué (erreur 0xFFFF)"},
        {"no dialog program", "", false, "Err(Unsupported)", "impression non disponible sur ce système"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::LogCapture log;
        FakeDesktop desk(c.form, c.dialog);
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        ASSERT_NE(a.document.loaded(), nullptr);
        // Page 2 makes the log line read "print page 3", and the last check shows the print left
        // the page where it was.
        a.document.loaded()->current_page = 2;
        // A notice set beforehand shows each outcome replaces it; a cancel clears it rather than
        // leaving "avant".
        a.notice = "avant";
        f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, app::Command::PrintPage); });
        EXPECT_EQ(a.notice, c.notice);
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        const std::string& line = lines.back();
        // The log line is the prefix, the outcome, " in ", then a time ending in " ms".
        EXPECT_TRUE(line.starts_with(print_line(a) + c.outcome + " in ")) << line;
        EXPECT_TRUE(line.ends_with(" ms")) << line;
        EXPECT_EQ(a.document.loaded()->current_page, 2u) << "a print moves nothing";
        // Only a successful save must leave page.pdf in the folder.
        if (!c.notice || c.notice != "page imprimée") continue;
        EXPECT_TRUE(std::filesystem::exists(desk.dir.path / "page.pdf"));
    }
}

// A failed print shows the text the device or spooler step gives, and its log line ends with
// what really refused: the program not found, its exit, the folder and the system's error.
TEST(PrintCommand, AFailureLogsItsCause) {
    // Each case makes one step refuse: no lp on PATH, lp exiting 1, a save into a missing folder,
    // or a save over a folder. The notice and the cause at the end of the log line are checked.
    struct Case {
        const char* what;
        const char* printer;  // chosen in the dialog
        // An empty name makes the save dialog answer the folder itself; the printer cases never
        // ask for a file.
        std::string file;     // answered by the save dialog, from the test's folder
        const char* lp;       // the fake lp's script; none: no lp on PATH
        std::string notice;
        std::string cause;
    };
    const std::string device = "impression impossible : le périphérique refuse la fin du document";
    const std::string spooler = "impression impossible : le spouleur refuse le document";
    const Case cases[] = {
        {"no lp", "Bureau", "", nullptr, device, "lp not found on PATH"},
        {"lp refuses", "Bureau", "", "exit 1", device, "lp refused the job (exit status 1)"},
        {"a folder that does not exist", "Enregistrer en PDF…", "manque/page.pdf", nullptr, spooler,
         "cannot write in @/manque: No such file or directory"},
        {"a folder as the file", "Enregistrer en PDF…", "dossier.pdf", nullptr, device,
         "cannot save as @/dossier.pdf: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::LogCapture log;
        fixtures::TempDir dir{"qr-print-failure"};
        // A folder named like a PDF, with something inside it; the last check shows a failed save
        // neither removed it nor replaced it.
        std::filesystem::create_directories(dir.path / "dossier.pdf" / "dedans");
        // Nothing but the fakes and env (lpstat runs through it) is on PATH: the zenity fake
        // uses shell built-ins only.
        std::filesystem::create_symlink(*process::find_in_path("env"), dir.path / "env");
        // The form prints the chosen printer and a second line. Any other call answers the file,
        // relative to the folder.
        fixtures::write_program(dir.path, "zenity",
                                std::string("case \"$1\" in --forms) printf '%s\\n1\\n' '") + c.printer +
                                    "';; *) echo '" + (dir.path / c.file).string() + "';; esac");
        // lpstat lists one printer, Bureau, and names it as the default.
        fixtures::write_program(dir.path, "lpstat",
                                "case \"$1\" in -e) echo Bureau;; -d) echo 'system default destination: Bureau';; esac");
        if (c.lp != nullptr) fixtures::write_program(dir.path, "lp", c.lp);
        ScopedEnv path("PATH", dir.path.string());
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path.string());
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        ASSERT_NE(a.document.loaded(), nullptr);
        f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, app::Command::PrintPage); });
        EXPECT_EQ(a.notice, c.notice);
        std::string cause = c.cause;
        // '@' in a cause stands for the test folder, known only at run time; the first one is
        // replaced.
        if (const std::size_t at = cause.find('@'); at != std::string::npos) cause.replace(at, 1, dir.path.string());
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        const std::string& line = lines.back();
        // The log's Failed text is the notice without its "impression impossible : " prefix, e.g.
        // "le spouleur refuse le document".
        EXPECT_TRUE(line.starts_with(print_line(a) + "Err(Failed(\"" + c.notice.substr(c.notice.find(": ") + 2) +
                                     "\")) in "))
            << line;
        EXPECT_TRUE(line.ends_with(" ms: " + cause)) << line;
        EXPECT_TRUE(std::filesystem::exists(dir.path / "dossier.pdf" / "dedans"));
    }
}

// The dialog belongs to the reader window only while that window has the focus.
TEST(PrintCommand, TheFocusedWindowOwnsTheDialog) {
    // Each case gives whether the viewport reports focus and which X11 window it has. The dialogs
    // carry --attach only when the window is focused and its id is known.
    struct Case {
        std::optional<bool> focused;
        std::optional<std::uint64_t> window;
        bool attached;
    };
    const Case cases[] = {
        {true, 0x2a00007, true},
        {false, 0x2a00007, false},
        {std::nullopt, 0x2a00007, false},
        {true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focused.value_or(-1)) + " " + std::to_string(c.window.value_or(0)));
        FakeDesktop desk("printf 'Enregistrer en PDF…\\n1\\n'");
        const auto args = desk.dir.path / "args";
        // Replaces the fake zenity with one that also appends each argument, ended by a NUL, to
        // the args file before answering.
        fixtures::write_program(desk.dir.path, "zenity",
                                "printf '%s\\0' \"$@\" >> '" + args.string() +
                                    "'; case \"$1\" in --forms) printf 'Enregistrer en PDF…\\n1\\n';; *) echo '" +
                                    (desk.dir.path / "page.pdf").string() + "';; esac");
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        ASSERT_NE(a.document.loaded(), nullptr);
        f.h.viewport.focused = c.focused;
        f.h.viewport.x11_window = c.window;
        f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, app::Command::PrintPage); });
        EXPECT_EQ(a.notice, "page imprimée");
        const std::string recorded = fixtures::read_bytes(args);
        // Counts every occurrence of arg in all the recorded arguments, over both dialogs.
        const auto count = [&](const std::string& arg) {
            std::size_t n = 0;
            for (std::size_t at = recorded.find(arg); at != std::string::npos; at = recorded.find(arg, at + 1)) ++n;
            return n;
        };
        // The NUL in each searched string makes the whole argument match, e.g. 8 is "--forms" plus
        // its NUL. One form and one file chooser are expected.
        EXPECT_EQ(count(std::string("--forms\0", 8)) + count(std::string("--file-selection\0", 17)), 2u)
            << "the printer, then the file";
        // With no NUL, any --attach argument counts, whatever its value; both dialogs carry it or
        // neither does.
        EXPECT_EQ(count("--attach"), c.attached ? 2u : 0u);
        // 44040199 is 0x2a00007 written in decimal: the window id is passed in decimal.
        EXPECT_EQ(count(std::string("--attach=44040199\0", 18)), c.attached ? 2u : 0u);
    }
}

// A page that cannot be read stops the command before any dialog. The notice is left as it was and
// no "print page" line is logged.
TEST(PrintCommand, AnUnreadablePageAsksNothing) {
    fixtures::LogCapture log;
    FakeDesktop desk("exit 1");
    AppFixture f;
    app::App& a = f.make_with(QR_BAD_PAGE_DOCUMENT);
    ASSERT_NE(a.document.loaded(), nullptr);
    a.notice = "avant";
    const std::size_t lines = log.lines().size();
    f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, app::Command::PrintPage); });
    EXPECT_FALSE(std::filesystem::exists(desk.asked)) << "no dialog";
    EXPECT_EQ(a.notice, "avant");
    const std::vector<std::string> after = log.lines();
    for (std::size_t i = lines; i < after.size(); ++i) EXPECT_FALSE(after[i].starts_with("print page"));
}

}  // namespace
