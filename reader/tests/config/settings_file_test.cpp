/*
 * Checks the reader's settings file in both directions. parse reads text into Settings line by
 * line and drops any line it refuses while keeping the rest. load adds reading the file, a size
 * limit, and errors that are kept apart from a missing file. quote and settings_text write the
 * text back, and save puts it on disk. Several tests feed the writer's output back to the parser
 * to check that saved settings load as they were, and LogCapture catches the writer's report lines
 * whole.
 */
#include "config/settings_file.h"
#include "sys/sys.h"
#include "sys/utf8.h"

#include "support/file_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using config::Bookmark;
using config::DocEntry;
using config::Settings;
using fixtures::read_bytes;
using fixtures::TempDir;
using fixtures::write_bytes;

// Version-1 header that parse needs as the first line; the table cases append their bodies after
// it.
const std::string HEADER = "quorvin-reader-settings 1\n";

// Builds a DocEntry field by field; the marks are stored in the order given, with no sorting or
// limit applied.
DocEntry entry(const std::string& path, std::uint64_t size, std::uint64_t modified,
               std::vector<Bookmark> marks = {}, std::optional<std::uint32_t> last = std::nullopt) {
    DocEntry e;
    e.path = path;
    e.size = size;
    e.modified = modified;
    e.bookmarks = std::move(marks);
    e.last = last;
    return e;
}

// Each case has a body and a lambda that edits default Settings into what parse should give; cases
// where every line is refused use nothing and expect the defaults.
TEST(SettingsFile, EachLineHasItsEffectOrNone) {
    struct Case {
        const char* what;
        std::string body;                        // the lines after the header
        std::function<void(Settings&)> expect;   // turns the defaults into the expected settings
    };
    const auto nothing = [](Settings&) {};
    const std::vector<Case> cases = {
        {"header alone", "", nothing},
        {"theme", "theme dark\n", [](Settings& s) { s.dark = true; }},
        {"theme, last accepted wins", "theme dark\ntheme Light\ntheme light\ntheme dark\n",
         [](Settings& s) { s.dark = true; }},
        {"theme, wrong count", "theme dark dark\ntheme\n", nothing},
        {"font-size absolute", "font-size 0 absolute 4\n",
         [](Settings& s) { s.text_size = {true, 0, 4}; }},
        {"font-size with plus and zeros", "font-size +03 relative 0002\n",
         [](Settings& s) { s.text_size = {false, 3, 2}; }},
        {"font-size step 8", "font-size 8 relative 1\n", nothing},
        {"font-size Relative", "font-size 2 Relative 1\n", nothing},
        {"font-size magnification 5", "font-size 2 relative 5\n", nothing},
        {"font-size magnification 0", "font-size 2 relative 0\n", nothing},
        {"font-size past 8 bits", "font-size 256 relative 1\n", nothing},
        {"font-size negative", "font-size -1 relative 1\n", nothing},
        {"text-size 18", "text-size 18\n", [](Settings& s) { s.text_size = {false, 2, 1}; }},
        {"text-size 30", "text-size 30\n", [](Settings& s) { s.text_size = {false, 0, 1}; }},
        {"text-size 12.5", "text-size 12.5\n", [](Settings& s) { s.text_size = {false, 4, 1}; }},
        {"text-size 0", "text-size 0\n", [](Settings& s) { s.text_size = {false, 7, 1}; }},
        {"text-size -5", "text-size -5\n", [](Settings& s) { s.text_size = {false, 7, 1}; }},
        {"text-size, last wins", "text-size 30\ntext-size 7.2\n", [](Settings& s) { s.text_size = {false, 7, 1}; }},
        {"text-size not finite", "text-size inf\ntext-size nan\ntext-size 1e999\n", nothing},
        {"text-size not a number", "text-size 18pt\ntext-size +-3\ntext-size .\n", nothing},
        {"text-size after font-size", "font-size 5 absolute 2\ntext-size 30\n",
         [](Settings& s) { s.text_size = {true, 5, 2}; }},
        {"text-size before font-size", "text-size 30\nfont-size 5 absolute 2\n",
         [](Settings& s) { s.text_size = {true, 5, 2}; }},
        {"text-size with a refused font-size", "text-size 30\nfont-size 9 absolute 2\n",
         [](Settings& s) { s.text_size = {false, 0, 1}; }},
        {"font, unknown slot", "font mono \"Arial\"\n", nothing},
        {"font, case of the face", "font monospace consolas\n",
         [](Settings& s) { s.fonts.names[3] = "Consolas"; }},
        {"font, quoted face", "font default \"comic sans MS\"\nfont serif Georgia\n",
         [](Settings& s) {
             // Faces come back in their known spelling whatever case was written, so "comic sans
             // MS" is stored as "Comic Sans MS"; an unknown face, or one with a space inside the
             // quotes, is refused.
             s.fonts.names[0] = "Comic Sans MS";
             s.fonts.names[1] = "Georgia";
         }},
        {"font, unknown face", "font serif Wingdings\nfont serif \"Arial \"\n", nothing},
        {"panel-width bounds", "panel-width 199\npanel-width 521\npanel-width 65536\n", nothing},
        {"panel-width 520", "panel-width 520\n", [](Settings& s) { s.panel_width = 520; }},
        {"panel 0 300", "panel 0 300\n",
         [](Settings& s) {
             // panel takes an on/off word and a width; the width is kept only within the 200 to
             // 520 that panel-width accepts, so "panel 0 199" turns the panel off and keeps the
             // default width.
             s.panel = false;
             s.panel_width = 300;
         }},
        {"panel yes 300", "panel yes 300\n", [](Settings& s) { s.panel_width = 300; }},
        {"panel 0 199", "panel 0 199\n", [](Settings& s) { s.panel = false; }},
        {"panel, three words", "panel 0 300 1\n", nothing},
        {"tab", "tab sommaire\ntab Recents\n", [](Settings& s) { s.tab = config::SidebarTab::Sommaire; }},
        {"assoc", "assoc never\nassoc maybe\n", [](Settings& s) { s.assoc = config::AssocPolicy::Never; }},
        {"recent, equal paths and an empty one", "recent C:\\a.pdb\nrecent \"c:/a.pdb\"\nrecent \"\"\nrecent /b\n",
         [](Settings& s) { s.recent = {"C:\\a.pdb", "/b"}; }},
        {"recent, at most ten", [] {
             // Eleven recent lines, /r0 to /r10; only the first ten are kept, so /r10 is dropped.
             std::string out;
             for (int i = 0; i < 11; ++i) out += "recent /r" + std::to_string(i) + "\n";
             return out;
         }(),
         [](Settings& s) {
             for (int i = 0; i < 10; ++i) s.recent.emplace_back("/r" + std::to_string(i));
         }},
        {"last before any doc", "last 5\nmark 1 2 x\n", nothing},
        {"doc, last and marks", "doc \"/d/a.pdb\" 10 20\nlast 5\nmark 40 1 \"b\"\nmark 10 2 a\n",
         [](Settings& s) { s.documents = {entry("/d/a.pdb", 10, 20, {{"a", 2, 10}, {"b", 1, 40}}, 5)}; }},
        {"doc with an empty path leaves no current entry",
         "doc /d/a.pdb 1 1\ndoc \"\" 1 1\nmark 1 1 lost\nlast 9\n",
         [](Settings& s) { s.documents = {entry("/d/a.pdb", 1, 1)}; }},
        {"doc with a bad number leaves no current entry", "doc /d/a.pdb 1 1\ndoc /d/b.pdb -1 1\nlast 9\n",
         [](Settings& s) { s.documents = {entry("/d/a.pdb", 1, 1)}; }},
        {"bad last and mark keep the current entry",
         "doc /d/a.pdb 1 1\nlast 4294967296\nmark x 1 y\nmark 1 1\nlast 3\n",
         [](Settings& s) { s.documents = {entry("/d/a.pdb", 1, 1, {}, 3)}; }},
        {"a doc named twice is one entry",
         "doc C:\\d\\a.pdb 1 1\nlast 1\nmark 5 1 a\ndoc /x 2 2\ndoc c:/d/./a.pdb 1 1\nlast 2\nmark 5 2 b\n",
         [](Settings& s) {
             // c:/d/./a.pdb names the same file as C:\d\a.pdb, so its last and mark go to the
             // first entry: last 2 replaces last 1, and both marks at offset 5 are kept.
             s.documents = {entry("C:\\d\\a.pdb", 1, 1, {{"a", 1, 5}, {"b", 2, 5}}, 2), entry("/x", 2, 2)};
         }},
        {"unknown keys and counts", "colour red\nrecent\nrecent a b\ndoc /a 1\nTheme dark\n", nothing},
        {"escapes", "recent \"a\\\\b\\\"c\\n\\r\\t\\u{41}\\u{1F600}\\u{00e9}\"\n",
         [](Settings& s) { s.recent = {"a\\b\"c\n\r\tA\U0001F600\u00e9"}; }},
        {"backslash in an unquoted word", "recent C:\\x\\y.pdb\n", [](Settings& s) { s.recent = {"C:\\x\\y.pdb"}; }},
        {"white space of every kind separates",
         "\t theme\u3000dark \u0085\nassoc\u2028never\v\f\npanel\u00a00\u202f\n",
         [](Settings& s) {
             // The separators here are tab, U+3000, U+0085, U+2028, vertical tab, form feed,
             // U+00A0 and U+202F, besides the plain space.
             s.dark = true;
             s.assoc = config::AssocPolicy::Never;
             s.panel = false;
         }},
        {"white space inside quotes stays", "recent \"a\u2028b c\"\n", [](Settings& s) { s.recent = {"a\u2028b c"}; }},
        {"lines broken by their words are skipped whole",
         "recent \"a\"b\n"           // a character right after the closing quote
         "recent \"a\n"              // no closing quote
         "recent \"a\\qb\"\n"        // an escape not listed
         "recent \"a\\\n"            // a backslash at the end
         "recent \"\\u{}\"\n"        // no digits
         "recent \"\\u{1234567}\"\n" // seven digits
         "recent \"\\u{d800}\"\n"    // a surrogate
         "recent \"\\u{110000}\"\n"  // past U+10FFFF
         "recent \"\\u41\"\n"        // no braces
         "recent a\"b\n"             // a quote inside an unquoted word
         "theme dark \"\n",
         nothing},
        {"an empty quoted word is a word", "mark 1 1 \"\"\ndoc /a 1 1\nmark 1 1 \"\"\n",
         [](Settings& s) { s.documents = {entry("/a", 1, 1, {{"", 1, 1}})}; }},
        {"bookmark lines in other forms than the writer's",
         "doc /a 1 1\n"
         "mark 1 2 \"a\" \n"          // white space after the label
         "mark  02\t+3 \"b\"\n"       // other separators, zeros and a plus
         "mark 3 4 \"c\\\"\"\n"       // an escaped quote just before the closing one
         "mark 4 5 d\n"              // an unquoted label
         "mark 5 6 \"\xff\"\n"         // ill-formed UTF-8, mended
         "mark 6 7 \"\"\"\n"          // a quote after the closing one
         "mark 7 8 \"\n"             // the opening quote ends the line
         "mark 8 9\"x\"\n"           // a quote inside an unquoted word
         "mark 4294967296 1 \"x\"\n"  // an offset past 32 bits
         "mark 9 x \"x\"\n",          // a time that is no number
         [](Settings& s) {
             // Bookmark holds label, time, offset, so "mark 1 2 a" becomes {"a", 2, 1}; the first
             // five lines are kept with \xff mended to U+FFFD, and each later line is refused
             // whole while the entry stays.
             s.documents = {entry("/a", 1, 1, {{"a", 2, 1}, {"b", 3, 2}, {"c\"", 4, 3}, {"d", 5, 4}, {"\uFFFD", 6, 5}})};
         }},
    };
    for (const Case& c : cases) {
        Settings expected;
        c.expect(expected);
        // Each body gets the header in front, so refusals happen per line and parse itself must
        // still succeed.
        const auto parsed = config::parse(HEADER + c.body);
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(*parsed, expected) << c.what;
    }
}

TEST(SettingsFile, AnEntryKeepsItsFirstThousandBookmarksInOffsetOrder) {
    // The entry is left and taken up again, and its lines are not in offset order.
    std::string body = "doc /a 1 1\n";
    // 999 marks with offsets 2000 down to 1002, written from high to low.
    for (int m = 0; m < 999; ++m) body += "mark " + std::to_string(2000 - m) + " 1 \"m\"\n";
    body += "doc /b 1 1\nmark 7 1 \"b\"\ndoc /a 1 1\n";
    // Back in /a, three marks at offsets 0, 1 and 2 follow; only the first fits the thousand-mark
    // limit even though its offset is lowest, so offsets 1 and 2 are not kept.
    for (int m = 0; m < 3; ++m) body += "mark " + std::to_string(m) + " 2 \"late\"\n";
    const auto parsed = config::parse(HEADER + body);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->documents.size(), 2u);
    const std::vector<Bookmark>& marks = parsed->documents[0].bookmarks;
    ASSERT_EQ(marks.size(), config::MAX_BOOKMARKS_PER_DOCUMENT);
    EXPECT_EQ(marks.front(), (Bookmark{"late", 2, 0}));  // the one of the last three that fitted
    // Sorted by offset, mark 0 comes first, 1002 second, and 2000 ends the list.
    EXPECT_EQ(marks[1].offset, 1002u);
    EXPECT_EQ(marks.back().offset, 2000u);
    EXPECT_EQ(parsed->documents[1].bookmarks, (std::vector<Bookmark>{{"b", 1, 7}}));
}

// Long text is scanned a machine word at a time: a character that must be escaped,
// mended or refused is found wherever it falls in the word.
TEST(SettingsFile, EveryCharacterOfALongLabelIsSeenWhereverItFalls) {
    const std::string filler = "ABCDEFGHIJKLMNOPQRSTUVWX";  // no letter of an escape
    // The specials are the quote and backslash, a tab, NUL, other controls, C1 U+0085, é, U+2028,
    // a lone \xff, a cut-off three-byte sequence and an emoji.
    const std::string specials[] = {"\"", "\\", "\t", std::string(1, '\0'), "\x1f", "\x7f", "\u0085",
                                    "\u00e9", "\u2028", "\xff", "\xe2\x80", "\U0001F600"};
    for (const std::string& special : specials) {
        // Positions 0 through 17 move the special across every byte offset at the start of the
        // text and over the boundaries between words.
        for (std::size_t at = 0; at <= 17; ++at) {
            const std::string text = filler.substr(0, at) + special + filler.substr(at);
            // This is the special quoted alone, without its outer quotes; quoting the long text
            // must give the same escape wherever it sits.
            const std::string inner = config::quote(special).substr(1, config::quote(special).size() - 2);
            const std::string quoted = config::quote(text);
            EXPECT_EQ(quoted, "\"" + filler.substr(0, at) + inner + filler.substr(at) + "\"")
                << config::quote(special) << " at " << at;
            // The label reads back as the text with ill-formed UTF-8 mended.
            const std::string read_back = sys::utf8::sanitize(text);
            // Written by the writer, and as it stands between quotes (where a quote or a
            // backslash breaks the line, and everything else is the label's own).
            const auto parsed = config::parse(HEADER + "doc /a 1 1\nmark 1 1 " + quoted + "\nmark 2 1 \"" + text + "\"\n");
            ASSERT_TRUE(parsed);
            ASSERT_EQ(parsed->documents.size(), 1u);
            std::vector<Bookmark> expected = {{read_back, 1, 1}};
            // A raw quote or backslash breaks the second mark line, so that line is refused and
            // only the written one counts.
            if (special != "\"" && special != "\\") expected.push_back({read_back, 1, 2});
            EXPECT_EQ(parsed->documents[0].bookmarks, expected) << config::quote(special) << " at " << at;
        }
    }
}

// Accepted are a plus and zeros in the version, blanks around the words, CRLF, no final newline,
// and one byte-order mark. Refused are a second byte-order mark, another version, an extra or
// missing word, a capital letter, a quoted key, a blank first line and empty text.
TEST(SettingsFile, OnlyTheHeaderOfVersionOneIsAccepted) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"quorvin-reader-settings 1\n", true},
        {"quorvin-reader-settings +01\n", true},
        {"  quorvin-reader-settings\t1  \r\n", true},
        {"quorvin-reader-settings 1", true},
        {"\xEF\xBB\xBFquorvin-reader-settings 1\n", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBFquorvin-reader-settings 1\n", false},
        {"quorvin-reader-settings 2\n", false},
        {"quorvin-reader-settings 1 x\n", false},
        {"quorvin-reader-settings\n", false},
        {"Quorvin-reader-settings 1\n", false},
        {"\"quorvin-reader-settings\" 1\n", false},
        {"\ntheme dark\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(config::parse(c.text).has_value(), c.accepted) << c.text;
}

TEST(SettingsFile, LinesMayEndWithCrLfOrNothing) {
    // The last line has no line end and is still read.
    const auto s = config::parse("quorvin-reader-settings 1\r\nrecent \"/a\"\r\nrecent \"/b\r\"\r\ntheme dark");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->dark);
    // Only the CR right before the LF goes: one inside a quoted word stays.
    EXPECT_EQ(s->recent, (std::vector<fs::path>{"/a", "/b\r"}));
}

TEST(SettingsFile, LoadTellsNoFileFromErrors) {
    TempDir dir;
    const fs::path path = dir.path / "settings.txt";
    EXPECT_TRUE(config::load(path).missing());

    // The mark before any doc is refused; the bytes \xff and \xfe each become one U+FFFD in the
    // label.
    write_bytes(path, "\xEF\xBB\xBFquorvin-reader-settings 1\r\nmark 1 1 x\r\ndoc /a 1 1\r\nmark 1 1 \"a\xff\xfe" "b\"\r\n");
    auto r = config::load(path);
    ASSERT_TRUE(r.settings);
    ASSERT_EQ(r.settings->documents.size(), 1u);
    EXPECT_EQ(r.settings->documents[0].bookmarks[0].label, "a\uFFFD\uFFFDb");

    // Text without the header is an error with unreadable_file set; empty text gets the same
    // message.
    write_bytes(path, "some other text\n");
    r = config::load(path);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "not a settings file of this version");
    EXPECT_TRUE(r.error->unreadable_file());
    write_bytes(path, "");
    EXPECT_EQ(config::load(path).error->text(), "not a settings file of this version");

    // Exactly 8 MiB is read; one byte more is too large.
    std::string big = HEADER + "theme dark\n";
    // Header, theme line, spaces up to one byte short, then the newline give exactly
    // MAX_SETTINGS_BYTES; one more newline makes the file too large.
    big.append(config::MAX_SETTINGS_BYTES - big.size() - 1, ' ');
    big += '\n';
    ASSERT_EQ(big.size(), config::MAX_SETTINGS_BYTES);
    write_bytes(path, big);
    r = config::load(path);
    ASSERT_TRUE(r.settings);
    EXPECT_TRUE(r.settings->dark);
    write_bytes(path, big + "\n");
    r = config::load(path);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "settings file too large");
    EXPECT_TRUE(r.error->unreadable_file());

    // Errors that may pass are not taken for a foreign file.
    r = config::load(dir.path);
    ASSERT_TRUE(r.error);
    EXPECT_FALSE(r.error->unreadable_file());
    // settings.txt is a regular file from the writes above, so a path below it fails with ENOTDIR.
    r = config::load(dir.path / "settings.txt" / "below");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), sys::error_text(ENOTDIR));
}

// Fixes the writer's order: header, theme, font-size, the four font slots, panel, panel-width,
// tab, assoc, recent paths, then each doc with its last and marks.
TEST(SettingsFile, TheWriterLaysOutEveryLine) {
    Settings s;
    s.dark = true;
    s.text_size = {true, 0, 3};
    s.fonts.names = {"Georgia", "Times New Roman", "Verdana", "Courier New"};
    s.panel = false;
    s.panel_width = 333;
    s.tab = config::SidebarTab::Recents;
    s.assoc = config::AssocPolicy::Never;
    s.recent = {"C:\\Docs\\a.pdb", "/home/u/b c.pdb"};
    s.documents = {entry("/home/u/b c.pdb", 1234, 1700000000,
                         {{"Chapitre \"un\"\t\u0085", 1700000001, 0}, {"", 17, 4294967295u}}, 99),
                   entry("/x", 0, 0)};
    EXPECT_EQ(config::settings_text(s).text,
              "quorvin-reader-settings 1\n"
              "theme dark\n"
              "font-size 0 absolute 3\n"
              "font default \"Georgia\"\n"
              "font serif \"Times New Roman\"\n"
              "font sans-serif \"Verdana\"\n"
              "font monospace \"Courier New\"\n"
              "panel 0\n"
              "panel-width 333\n"
              "tab recents\n"
              "assoc never\n"
              "recent \"C:\\\\Docs\\\\a.pdb\"\n"
              "recent \"/home/u/b c.pdb\"\n"
              "doc \"/home/u/b c.pdb\" 1234 1700000000\n"
              "last 99\n"
              "mark 0 1700000001 \"Chapitre \\\"un\\\"\\t\\u{85}\"\n"
              "mark 4294967295 17 \"\"\n"
              "doc \"/x\" 0 0\n");
    // The defaults are light theme, font-size 2 relative 1, Verdana as default face, panel 1 at
    // width 280, tab signets and assoc ask; there are no recent or doc lines.
    EXPECT_EQ(config::settings_text(Settings{}).text,
              "quorvin-reader-settings 1\ntheme light\nfont-size 2 relative 1\n"
              "font default \"Verdana\"\nfont serif \"Times New Roman\"\nfont sans-serif \"Verdana\"\n"
              "font monospace \"Courier New\"\npanel 1\npanel-width 280\ntab signets\nassoc ask\n");
}

TEST(SettingsFile, QuotingEscapesWhatTheReaderCannotTakeAsItIs) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
        {std::string("\0\x1b\x7f", 3), "\"\\u{0}\\u{1b}\\u{7f}\""},
        {"\u0085\u009f\u00a0\u2028\U0001F600", "\"\\u{85}\\u{9f}\u00a0\u2028\U0001F600\""},
        {"a\xff", "\"a\uFFFD\""},
    };
    for (const Case& c : cases) EXPECT_EQ(config::quote(c.text), c.quoted) << c.text;
}

// Text of any character class the writer must carry: escapes, C1 controls, line
// separators, NUL, astral characters, quotes and backslashes.
std::string random_text(std::mt19937& rng, bool may_be_empty) {
    // Besides controls and separators, the pool holds u, { and }, so escape syntax also shows up
    // as plain text.
    static const char32_t pool[] = {'a', 'Z', ' ', '\t', '\n', '\r', '"', '\\', 0, 0x1b, 0x7f, 0x85, 0x9f, 0xa0,
                                    0xe9, 0x2028, 0x2029, 0x3000, 0xfeff, 0xfffd, 0x1f600, 0x10ffff, '{', '}', 'u'};
    std::string s;
    // Gives 0 to 11 characters, or 1 to 12 when the text may not be empty.
    const std::size_t n = rng() % 12 + (may_be_empty ? 0 : 1);
    for (std::size_t i = 0; i < n; ++i) sys::utf8::append(s, pool[rng() % std::size(pool)]);
    return s;
}

// Random settings are drawn only from values the parser accepts, so a round trip must give them
// back unchanged.
Settings random_settings(std::mt19937& rng) {
    Settings s;
    s.dark = rng() % 2;
    // Step 0 to 7 and magnification 1 to 4 are the ranges the parser keeps.
    s.text_size = {rng() % 2 == 0, static_cast<std::uint8_t>(rng() % 8), static_cast<std::uint8_t>(1 + rng() % 4)};
    for (auto& face : s.fonts.names) face = config::KNOWN_FACES[rng() % config::KNOWN_FACES.size()];
    s.panel = rng() % 2;
    // rng() % 321 gives 0 to 320, so widths run from 200 to 520.
    s.panel_width = static_cast<std::uint16_t>(200 + rng() % 321);
    s.tab = static_cast<config::SidebarTab>(rng() % 3);
    s.assoc = static_cast<config::AssocPolicy>(rng() % 2);
    // Up to ten recent paths, each starting with /r and a different single digit.
    const std::size_t recents = rng() % 11;
    for (std::size_t i = 0; i < recents; ++i) s.recent.emplace_back("/r" + std::to_string(i) + random_text(rng, true));
    const std::size_t docs = rng() % 6;
    for (std::size_t i = 0; i < docs; ++i) {
        // 4096ull makes the product 64-bit, so modified values may go past 32 bits.
        DocEntry e = entry("/d" + std::to_string(i) + random_text(rng, true), rng(), rng() * 4096ull);
        if (rng() % 2) e.last = static_cast<std::uint32_t>(rng());
        const std::size_t marks = rng() % 4;
        for (std::size_t m = 0; m < marks; ++m)
            e.insert_bookmark(Bookmark{random_text(rng, true), rng(), static_cast<std::uint32_t>(rng() % 5)});
        s.documents.push_back(std::move(e));
    }
    return s;
}

TEST(SettingsFile, SavedSettingsLoadAsTheyWere) {
    TempDir dir;
    const fs::path path = dir.path / "made" / "here" / "settings.txt";
    // The seed is fixed, so every run checks the same 50 settings.
    std::mt19937 rng(18);
    for (int round = 0; round < 50; ++round) {
        const Settings s = random_settings(rng);
        // made/here does not exist before the first save, which must create it.
        ASSERT_EQ(config::save(path, s), 0);
        const auto loaded = config::load(path);
        ASSERT_TRUE(loaded.settings) << round;
        EXPECT_EQ(*loaded.settings, s) << "round " << round << "\n" << read_bytes(path);
        // Writing the loaded settings again must give the exact bytes on disk.
        EXPECT_EQ(config::settings_text(*loaded.settings).text, read_bytes(path)) << round;
    }
}

TEST(SettingsFile, SaveFailsWithoutTouchingTheFile) {
    TempDir dir;
    write_bytes(dir.path / "file", "x");
    // A path below a regular file cannot be saved, and a directory as target gives EISDIR; neither
    // touches the existing file.
    EXPECT_NE(config::save(dir.path / "file" / "settings.txt", Settings{}), 0);
    EXPECT_EQ(config::save(dir.path, Settings{}), EISDIR);
    EXPECT_EQ(read_bytes(dir.path / "file"), "x");
}

TEST(SettingsFile, TheWriterCutsTheDocumentListAtEightMebibytes) {
    TempDir dir;
    fixtures::LogCapture log;
    Settings s;
    // About 1 MiB per entry: the ninth does not fit whole.
    const std::string label(1023, 'x');
    for (int d = 0; d < 12; ++d) {
        DocEntry e = entry("/docs/" + std::to_string(d), 1, 1);
        for (int m = 0; m < 1000; ++m) e.bookmarks.push_back(Bookmark{label, 1, static_cast<std::uint32_t>(m)});
        s.documents.push_back(std::move(e));
    }
    // An entry whose path is not UTF-8 goes in at index 10, past where the cut falls.
    s.documents.insert(s.documents.begin() + 10, entry("/docs/\xff", 1, 1));
    const fs::path path = dir.path / "settings.txt";
    ASSERT_EQ(config::save(path, s), 0);
    const std::string text = read_bytes(path);
    EXPECT_LE(text.size(), config::MAX_SETTINGS_BYTES);
    // One mark line is under 1100 bytes, so the writer stops less than one line short of the
    // limit.
    EXPECT_GT(text.size(), config::MAX_SETTINGS_BYTES - 1100);
    const auto loaded = config::load(path);
    ASSERT_TRUE(loaded.settings);
    const auto& docs = loaded.settings->documents;
    // Eight whole entries, then the part of the ninth that fits.
    ASSERT_EQ(docs.size(), 9u);
    for (int d = 0; d < 8; ++d) EXPECT_EQ(docs[d], s.documents[d]) << d;
    EXPECT_EQ(docs[8].path, "/docs/8");
    EXPECT_GT(docs[8].bookmarks.size(), 0u);
    EXPECT_LT(docs[8].bookmarks.size(), 1000u);
    // The ninth and every entry after it count, the one without a UTF-8 path too.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "settings: 5 document(s) left out, the file would pass 8388608 bytes",
                               "settings: /docs/\uFFFD not kept, its path is not UTF-8"}));
}

TEST(SettingsFile, PathsThatAreNotUtf8AreLeftOutAndReportedOncePerProcess) {
    TempDir dir;
    fixtures::LogCapture log;
    // \xe9 standing alone is not UTF-8.
    const std::string bad = "/legacy/caf\xe9-" + std::to_string(::getpid()) + ".pdb";
    Settings s;
    s.recent = {bad, "/ok.pdb"};
    s.documents = {entry(bad, 1, 1, {{"lost", 1, 1}}), entry("/ok.pdb", 2, 2)};
    // The same file by another spelling is reported once too.
    s.documents.push_back(entry("/legacy//caf\xe9-" + std::to_string(::getpid()) + ".pdb", 3, 3));
    const fs::path path = dir.path / "settings.txt";
    // The path is saved twice and named by two spellings, one with //, yet it is reported once.
    ASSERT_EQ(config::save(path, s), 0);
    ASSERT_EQ(config::save(path, s), 0);
    const auto loaded = config::load(path);
    ASSERT_TRUE(loaded.settings);
    // The bad recent path and the entry holding the lost mark are both dropped; /ok.pdb stays in
    // both lists.
    EXPECT_EQ(loaded.settings->recent, (std::vector<fs::path>{"/ok.pdb"}));
    ASSERT_EQ(loaded.settings->documents.size(), 1u);
    EXPECT_EQ(loaded.settings->documents[0].path, "/ok.pdb");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"settings: /legacy/caf\uFFFD-" + std::to_string(::getpid()) +
                                                     ".pdb not kept, its path is not UTF-8"}));
}

TEST(SettingsFile, TheTextTellsWhetherItReadsBackEveryEntry) {
    // Base settings hold one recent path and two entries, one with a mark and last 7; each case
    // changes one thing.
    const auto with = [](std::function<void(Settings&)> change) {
        Settings s;
        s.recent = {"/r.pdb"};
        s.documents = {entry("/a.pdb", 1, 1, {{"« un »", 5, 3}}, 7), entry("/b.pdb", 2, 2)};
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        Settings settings;
        std::size_t paths_left_out, entries_altered;
    };
    // One mark past the limit, so the writer drops one and counts the entry as altered.
    std::vector<Bookmark> too_many(config::MAX_BOOKMARKS_PER_DOCUMENT + 1, Bookmark{"m", 1, 1});
    const Case cases[] = {
        {"plain", with([](Settings&) {}), 0, 0},
        {"label with escapes", with([](Settings& s) { s.documents[1].bookmarks = {{"a\"b\n", 1, 1}}; }), 0, 0},
        {"label not UTF-8", with([](Settings& s) { s.documents[1].bookmarks = {{"caf\xe9", 1, 1}}; }), 0, 1},
        {"too many bookmarks", with([&](Settings& s) { s.documents[0].bookmarks = too_many; }), 0, 1},
        {"recent path not UTF-8", with([](Settings& s) { s.recent.push_back("/caf\xe9"); }), 1, 0},
        {"entry path not UTF-8", with([](Settings& s) { s.documents.push_back(entry("/caf\xe9", 3, 3)); }), 1, 0},
    };
    for (const Case& c : cases) {
        // paths_left_out counts recent or entry paths not written; entries_altered counts entries
        // written with a mended label or fewer marks.
        const config::SettingsText t = config::settings_text(c.settings);
        EXPECT_EQ(t.paths_left_out, c.paths_left_out) << c.what;
        EXPECT_EQ(t.entries_altered, c.entries_altered) << c.what;
        EXPECT_EQ(t.documents_left_out, 0u) << c.what;
        EXPECT_EQ(t.holds_every_entry(), c.paths_left_out + c.entries_altered == 0) << c.what;
        // The head ends where the first entry starts, and reads alone as the whole file's.
        EXPECT_EQ(t.text.substr(t.head_size, 4), "doc ") << c.what;
        // Parsing only the head must give the same recent list and no documents.
        const auto head = config::parse(std::string_view(t.text).substr(0, t.head_size));
        const auto whole = config::parse(t.text);
        ASSERT_TRUE(head && whole) << c.what;
        EXPECT_TRUE(head->documents.empty()) << c.what;
        EXPECT_EQ(head->recent, whole->recent) << c.what;
        // Only when nothing was left out or altered must the entries read back equal.
        if (t.holds_every_entry()) {
            EXPECT_EQ(whole->documents, c.settings.documents) << c.what;
        }
    }
}

TEST(SettingsFile, TheDefaultPlaceFollowsTheDataFolder) {
    // Builds a lookup that gives the chosen LOCALAPPDATA and a fixed HOME of /home/u.
    const auto env = [](std::optional<std::string> local) {
        return [local](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "LOCALAPPDATA") return local;
            if (std::string(name) == "HOME") return std::string("/home/u");
            return std::nullopt;
        };
    };
    EXPECT_EQ(config::default_path(env("/data")), fs::path("/data/Quorvin Reader/quorvin-reader-settings.txt"));
    // An empty LOCALAPPDATA gives no path at all, while an unset one falls back to
    // HOME/.local/share.
    EXPECT_EQ(config::default_path(env("")), std::nullopt);
    EXPECT_EQ(config::default_path(env(std::nullopt)),
              fs::path("/home/u/.local/share/Quorvin Reader/quorvin-reader-settings.txt"));
}

}  // namespace
