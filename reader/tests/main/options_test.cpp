/*
 * Table tests of main_::parse_args. Each Case holds the arguments and either the exact usage error
 * or a function that turns default StartOptions into the expected run options. parse_cases checks
 * the answer, then either the error text or the whole options. A third test checks which of Usage,
 * Version, Error or Run wins when --help, -h, --version or -V meet other arguments.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using config::InfoKind;
using main_::ParsedArgs;
using config::SidebarTab;
using config::StartOptions;
using Answer = ParsedArgs::Answer;

// An empty error means the case expects a run. A null expected then means the parse must give the
// defaults unchanged.
struct Case {
    std::vector<std::string> args;
    std::string error;                            // the usage error, or "" for a run
    std::function<void(StartOptions&)> expected;  // the run's options, from the defaults
};

void parse_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string shown;
        // Each argument is shown in brackets, so empty arguments and odd bytes are visible in a
        // failure message.
        for (const auto& a : c.args) shown += "[" + a + "] ";
        const ParsedArgs got = main_::parse_args(c.args);
        // For an expected error, only the answer and the exact text are checked; the options are
        // not looked at.
        if (!c.error.empty()) {
            EXPECT_EQ(got.answer, Answer::Error) << shown;
            EXPECT_EQ(got.error, c.error) << shown;
            continue;
        }
        // An ASSERT here ends the whole parse_cases call at the first case that does not run, so
        // the cases after it go unchecked.
        ASSERT_EQ(got.answer, Answer::Run) << shown << got.error;
        StartOptions want;
        if (c.expected) c.expected(want);
        EXPECT_EQ(got.options, want) << shown;
    }
}

TEST(Options, RunsWithTheirOptions) {
    parse_cases({
        {{}, "", nullptr},
        {{"doc.pdb"}, "", [](StartOptions& o) { o.document = "doc.pdb"; }},
        // Not options: a single "-", an empty argument, a one-dash word, bytes that are no text.
        {{"-"}, "", [](StartOptions& o) { o.document = "-"; }},
        {{""}, "", [](StartOptions& o) { o.document = ""; }},
        {{"-x"}, "", [](StartOptions& o) { o.document = "-x"; }},
        {{"caf\xe9.pdb"}, "", [](StartOptions& o) { o.document = std::string("caf\xe9.pdb"); }},
        {{"--\xff"}, "", [](StartOptions& o) { o.document = std::string("--\xff"); }},
        // Numbers: a leading "+", leading zeros, the largest values.
        {{"--page", "+5"}, "", [](StartOptions& o) { o.page = 5; }},
        {{"--page", "007", "--scroll", "4294967295"}, "",
         [](StartOptions& o) {
             // "007" reads as 7, and 4294967295, the largest 32-bit unsigned value, is accepted.
             // UsageErrors shows that one more is rejected for --page.
             o.page = 7;
             o.scroll = 4294967295u;
         }},
        {{"--follow-link", "18446744073709551615"}, "",
         [](StartOptions& o) { o.follow_link = 18446744073709551615ull; }},
        // --page, --scroll and --follow-link need no document.
        {{"--page", "3", "--scroll", "9", "--follow-link", "2"}, "",
         [](StartOptions& o) {
             o.page = 3;
             o.scroll = 9;
             o.follow_link = 2;
         }},
        // A value is the next argument whatever it looks like.
        {{"--find", "--dark"}, "", [](StartOptions& o) { o.find = "--dark"; }},
        {{"--settings", "--help"}, "", [](StartOptions& o) { o.settings = "--help"; }},
        // Texts become UTF-8; paths keep their bytes.
        {{"--find", "caf\xe9"}, "", [](StartOptions& o) { o.find = "caf\xEF\xBF\xBD"; }},
        {{"--screenshot", "\xff.png"}, "", [](StartOptions& o) { o.screenshot = std::string("\xff.png"); }},
        {{"--follow", "b/p2.htm#ancre", "d.pdb"}, "",
         [](StartOptions& o) {
             o.follow = "b/p2.htm#ancre";
             o.document = "d.pdb";
         }},
        {{"d.pdb", "--path", "ref/a.htm#x", "--scroll", "0"}, "",
         [](StartOptions& o) {
             // "--scroll 0" leaves scroll at its default, and the case runs. UsageErrors rejects
             // --path with "--scroll 10", so the combination check does not fire for a scroll of
             // 0.
             o.document = "d.pdb";
             o.path = "ref/a.htm#x";
         }},
        {{"--screenshot", "o.png", "--window", "1000X800"}, "",
         [](StartOptions& o) {
             // The size separator is accepted in capitals, as in "1000X800".
             o.screenshot = "o.png";
             o.window = config::WindowSize{1000, 800};
         }},
        {{"--screenshot", "o.png", "--window", "1x1", "--content-only"}, "",
         [](StartOptions& o) {
             o.screenshot = "o.png";
             // 1x1 is accepted, so only a zero side is refused, as "0x600" and "1000x0" in
             // UsageErrors show.
             o.window = config::WindowSize{1, 1};
             o.content_only = true;
         }},
        {{"--screenshot", "o.png", "--panel", "sommaire"}, "",
         [](StartOptions& o) {
             o.screenshot = "o.png";
             // Tab words compare exactly: "sommaire" is accepted here, while "Signets" is an
             // unknown tab in UsageErrors.
             o.panel = SidebarTab::Sommaire;
         }},
        // Menus by word or title, in any case.
        {{"--open-menu", "AIDE"}, "", [](StartOptions& o) { o.open_menu = 6; }},
        {{"--open-menu", "Édition"}, "", [](StartOptions& o) { o.open_menu = 1; }},
        {{"--open-menu", "FENÊTRE"}, "", [](StartOptions& o) { o.open_menu = 5; }},
        {{"--open-menu", "FeNeTrE"}, "", [](StartOptions& o) { o.open_menu = 5; }},
        {{"--open-menu", "fichier"}, "", [](StartOptions& o) { o.open_menu = 0; }},
        // Repeats: the last value wins, flags stay set, the dialog flags add up.
        {{"--page", "1", "--page", "2"}, "", [](StartOptions& o) { o.page = 2; }},
        {{"--dark", "--fullscreen", "--dark"}, "",
         [](StartOptions& o) {
             // A repeated flag stays set; it does not toggle.
             o.dark = true;
             o.fullscreen = true;
         }},
        {{"--dialog", "options", "--dialog", "assoc"}, "",
         [](StartOptions& o) {
             // "options" and "assoc" each set their own flag, so both stay true. info, about and
             // shortcuts share info_dialog instead, and the last one given wins, as the next case
             // shows.
             o.dialog_options = true;
             o.dialog_assoc = true;
         }},
        {{"--dialog", "info", "--dialog", "about", "--dialog", "shortcuts", "--dialog", "about"}, "",
         [](StartOptions& o) { o.info_dialog = InfoKind::About; }},
    });
}

TEST(Options, UsageErrors) {
    // Argument errors are reported when the argument is met, so "--bogus" wins over a later
    // "--help". After the last argument the checks run in a fixed order: --content-only, --window,
    // --panel, --panel with --content-only, --path with --page, --path with --scroll, then --path
    // and --follow needing a document. The first one that fails gives the error.
    parse_cases({
        {{"a.pdb", "b.pdb"}, "only one document can be opened", nullptr},
        {{"a.pdb", "\xff"}, "only one document can be opened", nullptr},
        {{"--bogus", "--help"}, "unknown option: --bogus", nullptr},
        {{"--"}, "unknown option: --", nullptr},
        {{"--Dark"}, "unknown option: --Dark", nullptr},
        // Missing values, and empty texts where a text is needed.
        {{"--page"}, "--page needs a page number", nullptr},
        {{"--scroll"}, "--scroll needs a number of points", nullptr},
        {{"--follow-link"}, "--follow-link needs a link number", nullptr},
        {{"--follow"}, "--follow needs an href, e.g. b/p2.htm#ancre", nullptr},
        {{"--follow", "", "d.pdb"}, "--follow needs an href, e.g. b/p2.htm#ancre", nullptr},
        {{"--path"}, "--path needs a page name, e.g. ref/43/003/016.htm#ancre", nullptr},
        {{"--path", ""}, "--path needs a page name, e.g. ref/43/003/016.htm#ancre", nullptr},
        {{"--find"}, "--find needs a text to find", nullptr},
        {{"--find", ""}, "--find needs a text to find", nullptr},
        {{"--settings"}, "--settings needs a file", nullptr},
        {{"--screenshot"}, "--screenshot needs an output file", nullptr},
        {{"--window"}, "--window needs a size, e.g. 1000x800", nullptr},
        {{"--dialog"}, "--dialog needs a dialog name", nullptr},
        {{"--panel"}, "--panel needs a tab name", nullptr},
        {{"--open-menu"}, "--open-menu needs a menu name", nullptr},
        // Bad numbers, quoted as given (ill-formed bytes as U+FFFD).
        {{"--page", "-1"}, "--page: not a page number: -1", nullptr},
        {{"--page", "5x"}, "--page: not a page number: 5x", nullptr},
        {{"--page", "4294967296"}, "--page: not a page number: 4294967296", nullptr},
        {{"--page", ""}, "--page: not a page number: ", nullptr},
        {{"--page", "+"}, "--page: not a page number: +", nullptr},
        {{"--page", " 5"}, "--page: not a page number:  5", nullptr},
        {{"--page", "++5"}, "--page: not a page number: ++5", nullptr},
        {{"--page", "\xd9\xa3"}, "--page: not a page number: \xd9\xa3", nullptr},  // an Arabic-Indic digit
        {{"--page", "5\xff"}, "--page: not a page number: 5\xEF\xBF\xBD", nullptr},
        {{"--scroll", "1.5"}, "--scroll: not a number: 1.5", nullptr},
        {{"--follow-link", "18446744073709551616"}, "--follow-link: not a link number: 18446744073709551616",
         nullptr},
        {{"--window", "0x600"}, "--window: not a size WxH: 0x600", nullptr},
        {{"--window", "1000x0"}, "--window: not a size WxH: 1000x0", nullptr},
        {{"--window", "1000x"}, "--window: not a size WxH: 1000x", nullptr},
        {{"--window", "x800"}, "--window: not a size WxH: x800", nullptr},
        {{"--window", "1000"}, "--window: not a size WxH: 1000", nullptr},
        {{"--window", "axb"}, "--window: not a size WxH: axb", nullptr},
        {{"--window", "1000x800x2"}, "--window: not a size WxH: 1000x800x2", nullptr},
        {{"--window", "4294967296x1"}, "--window: not a size WxH: 4294967296x1", nullptr},
        // Words compare exactly; menus compare lower-cased, but the error quotes the value as written.
        {{"--dialog", "Info"}, "--dialog: unknown dialog: Info", nullptr},
        {{"--panel", "Signets"}, "--panel: unknown tab: Signets", nullptr},
        {{"--open-menu", "MENU"}, "--open-menu: unknown menu: MENU", nullptr},
        {{"--open-menu", "aide\xff"}, "--open-menu: unknown menu: aide\xEF\xBF\xBD", nullptr},
        // Checks after the last argument, in their order.
        {{"--content-only"}, "--content-only needs --screenshot", nullptr},
        {{"--window", "1000x800", "--content-only"}, "--content-only needs --screenshot", nullptr},
        {{"--window", "1000x800"}, "--window needs --screenshot", nullptr},
        {{"--panel", "signets", "--window", "1x1"}, "--window needs --screenshot", nullptr},
        {{"--panel", "signets"}, "--panel needs --screenshot", nullptr},
        {{"--screenshot", "o", "--panel", "signets", "--content-only"}, "--panel cannot be combined with --content-only",
         nullptr},
        {{"--path", "p", "--page", "1"}, "--path cannot be combined with --page", nullptr},
        {{"d.pdb", "--path", "p", "--scroll", "10"}, "--path cannot be combined with --scroll", nullptr},
        {{"--path", "p", "--scroll", "10"}, "--path cannot be combined with --scroll", nullptr},
        {{"--path", "p"}, "--path needs a document to open", nullptr},
        {{"--follow", "x", "--path", "p"}, "--path needs a document to open", nullptr},
        {{"--follow", "x"}, "--follow needs a document to open", nullptr},
    });
}

TEST(Options, HelpAndVersionEndParsingUnlessAnErrorCameFirst) {
    struct AnswerCase {
        std::vector<std::string> args;
        Answer answer;
    };
    // --help, -h, --version and -V end parsing, so later unknown options or extra documents are
    // never looked at, and neither are the checks after the last argument. An error met before
    // them still wins. An argument taken as an option's value, as in "--find --help" or "--page
    // -h", is not an answer: the first runs with that text, and the second fails as a page number.
    const AnswerCase cases[] = {
        {{"--help"}, Answer::Usage},
        {{"-h"}, Answer::Usage},
        {{"--version"}, Answer::Version},
        {{"-V"}, Answer::Version},
        {{"--help", "--bogus"}, Answer::Usage},
        {{"--version", "a", "b"}, Answer::Version},
        {{"--content-only", "-h"}, Answer::Usage},  // the checks after the arguments never run
        {{"-V", "--help"}, Answer::Version},
        {{"--page", "x", "--help"}, Answer::Error},
        {{"a", "b", "--version"}, Answer::Error},
        {{"--find", "--help"}, Answer::Run},
        {{"--page", "-h"}, Answer::Error},
    };
    for (const AnswerCase& c : cases) {
        // The message shows only the first argument and the count, which is enough to tell the
        // cases apart.
        EXPECT_EQ(main_::parse_args(c.args).answer, c.answer) << c.args[0] << " " << c.args.size();
    }
}

}  // namespace
