// The print dialog through fake zenity and kdialog programs first on PATH: the printers offered,
// the answers taken, the PDF save dialog, and every way the dialog can end.
#include "dialogs/print_dialog.h"

#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using dialogs::PrintChoice;
using fixtures::ScopedEnv;
using fixtures::TempDir;

// "Salon|2" holds '|', which separates zenity's combo values; the tests below expect it never to
// be offered.
const std::vector<std::string> PRINTERS{"Bureau", "Salon|2", "Cuisine"};

// As in the file dialog tests: a private folder first on PATH, and the desktop cleared so zenity
// is chosen.
struct FakeDesktop {
    TempDir dir{"qr-print-dialog"};
    std::optional<ScopedEnv> path;
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};

    void install(const std::string& program, const std::string& body) {
        fixtures::write_program(dir.path, program, body);
        const char* old = std::getenv("PATH");
        path.emplace("PATH", dir.path.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
    }
};

// The default printer moves to the front, the others keep their order, and the PDF entry comes
// last. A name holding '|', beginning with '-' or holding a line feed is dropped, so such a list
// can shrink to the PDF entry alone.
TEST(PrintDialog, DestinationsDefaultFirstThenPdf) {
    EXPECT_EQ(dialogs::print_destinations(PRINTERS, std::string("Cuisine")),
              (std::vector<std::string>{"Cuisine", "Bureau", "Enregistrer en PDF…"}))
        << "a name holding the list separator is left out";
    EXPECT_EQ(dialogs::print_destinations({}, std::nullopt), (std::vector<std::string>{"Enregistrer en PDF…"}));
    EXPECT_EQ(dialogs::print_destinations({"-x", "a\nb"}, std::nullopt),
              (std::vector<std::string>{"Enregistrer en PDF…"}));
}

// Spaces around the number are allowed, and the range is 1 to 999. Empty text, 0, 1000, trailing
// letters and a sign all give 1.
TEST(PrintDialog, CopiesTyped) {
    const std::pair<const char*, int> cases[] = {{"3", 3}, {" 12 ", 12}, {"", 1},   {"0", 1},
                                                 {"1000", 1}, {"2x", 1}, {"-4", 1}, {"999", 999}};
    for (auto [text, n] : cases) EXPECT_EQ(dialogs::parse_copies(text), n) << text;
}

// The fake zenity answers the --forms call with `form`, whose first line is the destination and
// second the copies. Any other call, the file selection, gets `save`.
TEST(PrintDialog, ZenityAnswers) {
    struct Case {
        const char* what;
        std::string form;  // the body answering --forms
        std::string save;  // the body answering --file-selection
        PrintChoice::Kind kind;
        std::optional<std::string> printer;
        std::string pdf;
        int copies;
    };
    using K = PrintChoice::Kind;
    const Case cases[] = {
        {"a printer, two copies", "printf 'Bureau\\n2\\n'", "exit 9", K::Chosen, "Bureau", "", 2},
        {"copies left empty", "printf 'Cuisine\\n\\n'", "exit 9", K::Chosen, "Cuisine", "", 1},
        {"PDF, then its file", "printf 'Enregistrer en PDF…\\n1\\n'", "echo '/tmp/a b/$(x).pdf'", K::Chosen,
         std::nullopt, "/tmp/a b/$(x).pdf", 1},
        {"PDF, save cancelled", "printf 'Enregistrer en PDF…\\n1\\n'", "exit 1", K::Cancelled, std::nullopt, "", 1},
        {"cancelled", "exit 1", "exit 9", K::Cancelled, std::nullopt, "", 1},
        {"crashed", "kill -SEGV $$", "exit 9", K::Failed, std::nullopt, "", 1},
        {"a name never offered", "printf 'Salon|2\\n1\\n'", "exit 9", K::Failed, std::nullopt, "", 1},
        {"nothing chosen", "printf '\\n1\\n'", "exit 9", K::Failed, std::nullopt, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desk;
        desk.install("zenity", "case \"$1\" in --forms) " + c.form + ";; *) " + c.save + ";; esac");
        const PrintChoice got = dialogs::print_dialog(PRINTERS, std::nullopt, "Mon livre.pdf");
        EXPECT_EQ(got.kind, c.kind);
        // For a case that is not Chosen, only the kind is compared.
        if (c.kind != K::Chosen) continue;
        EXPECT_EQ(got.printer, c.printer);
        EXPECT_EQ(got.pdf_file.native(), c.pdf);
        EXPECT_EQ(got.copies, c.copies);
    }
}

// Every call appends its arguments, NUL-separated, to one log. The expected bytes are the print
// form's arguments and then the save dialog's, both minus "zenity", since "$@" leaves the program
// name out. So exactly two calls are made, in that order.
TEST(PrintDialog, ZenityArgumentsRecorded) {
    FakeDesktop desk;
    const auto log = desk.dir.path / "args";
    desk.install("zenity", "printf '%s\\0' \"$@\" >> '" + log.string() +
                               "'; case \"$1\" in --forms) printf 'Enregistrer en PDF…\\n1\\n';; *) echo /x.pdf;; esac");
    ASSERT_EQ(dialogs::print_dialog(PRINTERS, std::string("Bureau"), "-x.pdf", 0x2a00007).kind,
              PrintChoice::Kind::Chosen);
    std::string want;
    // The list the dialog builds from PRINTERS with "Bureau" as default: "Salon|2" dropped, and
    // "Bureau" first.
    for (const std::string& a : dialogs::zenity_print_arguments({"Bureau", "Cuisine", "Enregistrer en PDF…"}, 0x2a00007))
        if (a != "zenity") want += a + '\0';
    for (const std::string& a : dialogs::zenity_save_arguments("-x.pdf", 0x2a00007))
        if (a != "zenity") want += a + '\0';
    EXPECT_EQ(fixtures::read_bytes(log), want);
    EXPECT_NE(want.find(std::string("--combo-values=Bureau|Cuisine|Enregistrer en PDF…") + '\0'), std::string::npos);
    // The owner 0x2a00007 appears in decimal: 2·16^6 + 10·16^5 + 7 = 44040199.
    EXPECT_NE(want.find(std::string("--attach=44040199") + '\0'), std::string::npos);
    EXPECT_NE(want.find(std::string("--filename=-x.pdf") + '\0'), std::string::npos)
        << "the name is part of its option, never an argument of its own";
}

// Two kdialog calls: a combo box for the destination, then an input box for the copies. "$3" tells
// them apart because "--title" and its text come first.
TEST(PrintDialog, KdialogAsksThePrinterThenTheCopies) {
    FakeDesktop desk;
    ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
    const auto log = desk.dir.path / "args";
    desk.install("kdialog", "printf '%s\\0' \"$@\" >> '" + log.string() +
                                "'; case \"$3\" in --combobox) echo Cuisine;; *) echo 4;; esac");
    const PrintChoice got = dialogs::print_dialog(PRINTERS, std::nullopt, "t.pdf");
    EXPECT_EQ(got.kind, PrintChoice::Kind::Chosen);
    EXPECT_EQ(got.printer, "Cuisine");
    EXPECT_EQ(got.copies, 4);
    // With no default given, the first offered entry is passed as --default, and the copies box
    // starts at "1". The explicit 150 keeps the NULs; the "…" counts three bytes in UTF-8.
    const std::string want = std::string("--title\0Imprimer la page\0--combobox\0Imprimante :\0Bureau\0Cuisine\0"
                                         "Enregistrer en PDF…\0--default\0Bureau\0"
                                         "--title\0Imprimer la page\0--inputbox\0Copies :\0" "1\0",
                                         150);
    EXPECT_EQ(fixtures::read_bytes(log), want);
}

// With an owner, each kdialog call begins with "--attach" and the owner in decimal. A printer
// answer leads to the copies box and the PDF answer to the file box, so either way exactly two
// calls are made.
TEST(PrintDialog, KdialogCallsAllBelongToTheOwner) {
    for (const std::string answer : {"Cuisine", "Enregistrer en PDF…"}) {
        SCOPED_TRACE(answer);
        FakeDesktop desk;
        ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
        const auto log = desk.dir.path / "args";
        desk.install("kdialog", "printf '%s\\0' \"$@\" >> '" + log.string() + "'; case \"$*\" in *--combobox*) echo '" +
                                    answer + "';; *--inputbox*) echo 2;; *) echo /x.pdf;; esac");
        EXPECT_EQ(dialogs::print_dialog(PRINTERS, std::nullopt, "t.pdf", 0x2a00007).kind, PrintChoice::Kind::Chosen);
        const std::string got = fixtures::read_bytes(log);
        // "--attach" (8 bytes) and "44040199" (8 bytes), each followed by a NUL: 18 bytes.
        const std::string owner("--attach\0" "44040199\0", 18);
        std::size_t calls = 0;
        // Each search starts one byte past the previous hit, so every occurrence is counted once.
        for (std::size_t at = got.find(owner); at != std::string::npos; at = got.find(owner, at + 1)) ++calls;
        EXPECT_EQ(calls, 2u) << "the destination, then the copies or the file";
        EXPECT_TRUE(got.starts_with(owner));
    }
}

TEST(PrintDialog, NeitherProgram) {
    TempDir empty("qr-print-dialog");
    ScopedEnv path("PATH", empty.path.string());
    // No backend is found, so the print dialog ends as NoBackend without running anything.
    EXPECT_EQ(dialogs::print_dialog(PRINTERS, std::nullopt, "t.pdf").kind, PrintChoice::Kind::NoBackend);
}

}  // namespace
