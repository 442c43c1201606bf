// "Ouvrir…" through fake zenity and kdialog programs first on PATH: what they are asked,
// what a chosen file becomes, and that a cancelled or broken dialog changes nothing.
#include "app/app.h"
#include "app/open_dialog.h"

#include "support/app_fixture.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fixtures::AppFixture;
using fixtures::ScopedEnv;

// The Ctrl+O key event that a test feeds to one frame to make the app run its file dialog.
const ui::Event CTRL_O = ui::ev::Key{ui::Key::O, ui::Modifiers::ctrl_only(), true};

// A dialog program of the test's own, alone on PATH with the system's tools.
struct FakeChooser {
    // Holds both the fake program and the file where that program records the arguments it was
    // given.
    fixtures::TempDir dir{"qr-chooser"};
    // Optional because PATH may only change after the program exists in the directory, which is
    // done in the constructor body by emplace. Members are destroyed in reverse order, so PATH and
    // the desktop variable are restored before the directory is removed.
    std::optional<ScopedEnv> path;
    // XDG_CURRENT_DESKTOP is given the desktop name, or nullopt when none is passed. With "KDE"
    // and kdialog on PATH, the app asks kdialog.
    ScopedEnv desktop;
    std::filesystem::path args = dir.path / "args";

    // The script writes every argument followed by a NUL byte into `args`, then runs `answer` as
    // the dialog's reply. NUL separators keep an empty argument, such as kdialog's "", and an
    // argument holding spaces as single entries. The quoting assumes no single quote in the
    // temporary path.
    FakeChooser(const std::string& program, const std::string& answer, const char* desktop_name = nullptr)
        : desktop("XDG_CURRENT_DESKTOP", desktop_name ? std::optional<std::string>(desktop_name) : std::nullopt) {
        fixtures::write_program(dir.path, program, "printf '%s\\0' \"$@\" > '" + args.string() + "'\n" + answer);
        // The fake directory comes first, so the fake program is found before any installed one.
        // /usr/bin and /bin stay on PATH so the script's printf, sleep and kill still run.
        path.emplace("PATH", dir.path.string() + ":/usr/bin:/bin");
    }
    // Answers with `file` chosen.
    static std::string choose(const std::filesystem::path& file) { return "printf '%s\\n' '" + file.string() + "'"; }

    // Splits the recorded bytes at each NUL. Each argument ends with one, so the last argument is
    // kept as well. For example, "a\0\0b\0" gives {"a", "", "b"}.
    std::vector<std::string> arguments() const {
        const std::string bytes = fixtures::read_bytes(args);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                out.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        return out;
    }
};

// "exit 1" answers like a cancelled dialog, so only the arguments are checked. Each block restores
// its environment before the next block starts.
TEST(OpenDialog, ExactArgumentsOfEachProgram) {
    // One pattern list shared by both programs. Only its framing differs: "Name | patterns" for
    // zenity, and "Name (patterns)" joined by ";;" for kdialog.
    const std::string text =
        "*.txt *.text *.log *.md *.py *.cs *.rs *.js *.ts *.json *.ini *.cfg *.csv *.html *.htm *.xhtml *.xhtm "
        "*.shtml *.shtm *.c *.h *.cpp *.java *.sql *.yaml *.yml *.toml *.bat *.ps1 *.sh";
    {
        FakeChooser zenity("zenity", "exit 1");
        AppFixture f;
        // An app with no document shown.
        f.make_with(std::nullopt);
        f.frame({CTRL_O});
        EXPECT_EQ(zenity.arguments(), (std::vector<std::string>{"--file-selection",
                                                                "--file-filter=Document vAzir | *.pdb *.PDB *.prc *.PRC",
                                                                "--file-filter=Texte et HTML | " + text,
                                                                "--file-filter=Tous les fichiers | *"}));
    }
    {
        FakeChooser kdialog("kdialog", "exit 1", "KDE");
        AppFixture f;
        f.make_with(std::nullopt);
        f.frame({CTRL_O});
        // kdialog receives an empty second argument before its single filter string.
        EXPECT_EQ(kdialog.arguments(),
                  (std::vector<std::string>{"--getopenfilename", "",
                                            "Document vAzir (*.pdb *.PDB *.prc *.PRC);;Texte et HTML (" + text +
                                                ");;Tous les fichiers (*)"}));
    }
}

TEST(OpenDialog, AChosenFileOpensAtItsStartEvenWithSpacesAndAccents) {
    AppFixture f;
    // The name ends in a space and holds accented letters, so the path must pass through the
    // dialog's output unchanged.
    const auto chosen = f.document(fixtures::rich_document(), "mes livres été ");
    FakeChooser zenity("zenity", FakeChooser::choose(chosen));
    app::App& a = f.make_with(std::nullopt);
    // Set to page 1 before the dialog, yet the file is expected at page 0: an opening from the
    // dialog starts at the beginning.
    a.opening.start_page = 1;
    f.frame({CTRL_O});
    f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, chosen);
    EXPECT_EQ(a.document.loaded()->current_page, 0u);
}

TEST(OpenDialog, AnExtensionOfNeitherListStillOpens) {
    // Through "Tous les fichiers": text goes to the converter, a Palm database is read as one.
    AppFixture f;
    // A text file under an extension found in neither filter list.
    const auto notes = f.dir.path / "notes.xyz";
    fixtures::write_bytes(notes, "Bonjour, ceci est un texte.\n");
    // A Palm database under the same unknown extension.
    const auto book = f.document(fixtures::rich_document(), "book.xyz");
    // The fixture is shared, but each round builds a new app and a new fake dialog.
    for (const auto& chosen : {notes, book}) {
        FakeChooser zenity("zenity", FakeChooser::choose(chosen));
        app::App& a = f.make_with(std::nullopt);
        // Shared so that the copy of the hook held by the app and the test's own check read the
        // same vector.
        auto converted = std::make_shared<std::vector<std::string>>();
        // Stands in for conversion. It records each path it is asked to convert and returns the
        // rich document's bytes with no warnings.
        a.opening.hooks.convert = [converted, rich = fixtures::rich_document()](const std::string& path) -> crawl::ConvertResult {
            converted->push_back(path);
            const std::string bytes = fixtures::read_bytes(rich);
            return crawl::ConvertedDocument{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
        };
        f.frame({CTRL_O});
        f.settle_opening();
        ASSERT_NE(a.document.loaded(), nullptr) << chosen;
        EXPECT_EQ(a.document.loaded()->path, chosen);
        // Only the text file reaches the converter, and it does so once. The database is read
        // directly even under ".xyz".
        EXPECT_EQ(*converted, chosen == notes ? std::vector<std::string>{notes.string()} : std::vector<std::string>{});
    }
}

TEST(OpenDialog, TheShownFileOpensAgainAtItsReadingPosition) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    ASSERT_NE(a.document.loaded(), nullptr);
    // Held here, the document first read cannot be freed, so a new reading is another object
    // (the address of a freed one may come back for the next).
    const std::shared_ptr<const qr::read::doc::Document> before = a.document.loaded()->document;
    const std::filesystem::path shown = a.document.loaded()->path;
    // The page is moved to 1 before reopening. It is expected to still be 1 after the file is read
    // again, so choosing the shown file keeps its place.
    a.document.loaded()->current_page = 1;
    FakeChooser zenity("zenity", FakeChooser::choose(shown));
    f.frame({CTRL_O});
    f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_NE(a.document.loaded()->document, before) << "the file is read again";
    EXPECT_EQ(a.document.loaded()->path, shown);
    EXPECT_EQ(a.document.loaded()->current_page, 1u);
}

TEST(OpenDialog, CancelOrFailureChangesNothing) {
    // Four answers: a cancel, a path printed before the process kills itself with SIGSEGV, exit 0
    // with no output, and a path printed with exit status 2. A printed path is ignored unless the
    // dialog exits normally with success.
    const char* answers[] = {"exit 1", "echo /nowhere/x.pdb; kill -SEGV $$", "exit 0", "echo /nowhere/x.pdb; exit 2"};
    for (const char* answer : answers) {
        fixtures::LogCapture log;
        FakeChooser zenity("zenity", answer);
        AppFixture f;
        app::App& a = f.make_with(fixtures::rich_document());
        const loading::OpenDocument* shown = a.document.loaded();
        ASSERT_NE(shown, nullptr);
        // The page area logs its first frame, and any slow one: a loaded machine makes
        // those, so they are left out of the count.
        const auto counted = [&log] {
            const std::vector<std::string> all = log.lines();
            return std::count_if(all.begin(), all.end(), [](const std::string& line) {
                return !(line.starts_with("page ") && line.find(": frame ") != std::string::npos);
            });
        };
        // Two quiet frames before the baseline, so that only what Ctrl+O adds is compared.
        f.frame();
        f.frame();
        const auto lines = counted();
        f.frame({CTRL_O});
        EXPECT_EQ(a.document.loaded(), shown) << answer;
        EXPECT_FALSE(a.opening.pending) << answer;
        EXPECT_EQ(a.notice, std::nullopt) << answer;
        // None of these outcomes logs anything.
        EXPECT_EQ(counted(), lines) << answer;
        // Shows that the dialog really ran, so "nothing changed" is not because the program was
        // never reached.
        EXPECT_FALSE(zenity.arguments().empty()) << answer;
    }
}

TEST(OpenDialog, NeitherProgramSaysSoOnce) {
    fixtures::LogCapture log;
    fixtures::TempDir empty("qr-chooser");
    // PATH holds only an empty directory, so neither zenity nor kdialog can be found.
    ScopedEnv path("PATH", empty.path.string());
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    const loading::OpenDocument* shown = a.document.loaded();
    f.frame();
    f.frame();
    const std::size_t lines = log.lines().size();
    f.frame({CTRL_O});
    EXPECT_EQ(a.document.loaded(), shown);
    EXPECT_EQ(a.notice, std::string(app::NO_FILE_CHOOSER_NOTICE));
    const std::vector<std::string> after = log.lines();
    // Exactly one new log line, and the notice is set in that same frame.
    ASSERT_EQ(after.size(), lines + 1);
    EXPECT_EQ(after.back(), "open dialog: neither zenity nor kdialog found");
}

TEST(OpenDialog, TheFrameKeepsTheWindowAnsweringWhileItWaits) {
    // Headless, the toolkit's wait sleeps; a slow dialog still returns its answer.
    AppFixture f;
    const auto chosen = f.document(fixtures::rich_document(), "slow.pdb");
    FakeChooser zenity("zenity", "sleep 0.3\n" + FakeChooser::choose(chosen));
    int waits = 0;
    // Replaces the toolkit's wait with one that counts its calls and sleeps the full time it is
    // offered.
    f.h.ctx.set_modal_wait([&](std::chrono::milliseconds longest) {
        ++waits;
        std::this_thread::sleep_for(longest);
    });
    app::App& a = f.make_with(std::nullopt);
    f.frame({CTRL_O});
    f.settle_opening();
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path, chosen);
    // A dialog that takes 0.3 s yet causes three or more waits shows that the frame waits in
    // slices while the dialog runs, rather than blocking once until it answers.
    EXPECT_GE(waits, 3);
}

}  // namespace
