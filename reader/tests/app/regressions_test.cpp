// Faults met by trying the finished reader, replayed end to end: one row per fault, its fixture in
// testdata/regressions (README.md there lists them), the keys the user typed or the page they saw,
// and what must hold now.
#include "app/app.h"

#include "layout/laid_out.h"
#include "pageview/page_view.h"
#include "read/page.h"
#include "sidebar/rows.h"
#include "support/app_fixture.h"
#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/outline_faces.h"
#include "support/typed_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixtures::AppFixture;

// A fixture file from the regressions test data folder.
fs::path fixture(const char* name) { return fs::path(QR_TESTDATA_DIR) / "regressions" / name; }

// Frames of `size` events (0: all in one), then frames until nothing waits, then one more.
void deliver(AppFixture& f, const std::vector<ui::Event>& events, std::size_t size) {
    // A size of 0 sends every event in one frame; with an empty list the step is 1, not 0. Seven
    // events with size 3 go in frames of 3, 3 and 1.
    const std::size_t step = size == 0 ? std::max<std::size_t>(events.size(), 1) : size;
    for (std::size_t i = 0; i < events.size(); i += step)
        f.frame({events.begin() + std::ptrdiff_t(i), events.begin() + std::ptrdiff_t(std::min(events.size(), i + step))});
    // Up to 100 frames while the harness still holds events back for later frames. The final frame
    // lets the effect of the last event show.
    for (int i = 0; i < 100 && f.h.ctx.held_events() > 0; ++i) f.frame();
    f.frame();
}

// Frames until the current page is laid out, as a reader waits for it to show.
const pageview::ReadyView* shown_page(AppFixture& f) {
    for (int i = 0; i < 50; ++i) {
        f.frame();
        const pageview::ReadyView* ready = f.app->document.loaded()->current_view().ready();
        // More than two frames and complete heights mean the page has settled as a reader would
        // see it; after 50 frames without that, the result is null.
        if (ready != nullptr && ready->frame_count > 2 && ready->heights_complete) return ready;
    }
    return nullptr;
}

// The right edge of a cell's text: its last glyph's right, from the table's origin.
std::optional<double> text_right(const layout::LaidOutCell& cell) {
    // Stays empty when the cell holds no glyph other than spaces; callers assert on it.
    std::optional<double> right;
    for (const layout::StackedItem& s : cell.items) {
        if (!s.item.text) continue;
        for (const text::Row& row : s.item.text->rows)
            for (const text::Glyph& g : row.glyphs)
                if (g.chr != U' ')
                    right = std::max(right.value_or(-INFINITY),
                                     double(cell.content_box.min.x + s.item.text_offset.x + row.pos.x + g.max_x()));
    }
    return right;
}

// Every page number of the index (its right-aligned column) ends at its cell's right edge.
void index_numbers_end_at_the_right(AppFixture& f) {
    const pageview::ReadyView* ready = shown_page(f);
    ASSERT_NE(ready, nullptr) << "the page showed";
    std::size_t numbers = 0;
    for (const auto& [index, item] : ready->whole_items) {
        if (!item->table) continue;
        const auto& cells = item->table->cells;
        // Cells are taken from index 1 in steps of 2, which assumes rows of two cells with the
        // page number second. Cell 5 is the number of row 2.
        for (std::size_t c = 1; c < cells.size(); c += 2) {
            const auto right = text_right(cells[c]);
            ASSERT_TRUE(right) << "cell " << c;
            // Within 1.5 of the content box's right edge counts as aligned.
            EXPECT_NEAR(*right, cells[c].content_box.max.x, 1.5) << "page number of row " << c / 2;
            ++numbers;
        }
    }
    // The fixture's index has eight rows, so eight numbers are expected.
    EXPECT_EQ(numbers, 8u) << "the index's rows";
}

// The characters a page gives as numeric references.
std::vector<char32_t> referenced_characters(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    const std::string html{std::istreambuf_iterator<char>(in), {}};
    std::vector<char32_t> out;
    // stoul reads the decimal digits after "&#" and stops at the first other character, so
    // "&#12354;" gives 12354.
    for (std::size_t at = html.find("&#"); at != std::string::npos; at = html.find("&#", at + 2))
        out.push_back(char32_t(std::stoul(html.substr(at + 2))));
    return out;
}

// Builds an event list from a script, so each row can write its keys inline.
std::vector<ui::Event> keys(const std::function<void(std::vector<ui::Event>&)>& script) {
    std::vector<ui::Event> events;
    script(events);
    return events;
}

// Follows the page's first link, as a click on it would.
void follow_first_link(AppFixture& f) {
    // The link is followed inside a frame because follow_link needs a context; the extra frame
    // lets the result show.
    f.h.frame({}, [&](ui::Context& ctx) { EXPECT_TRUE(f.app->follow_link(ctx, 0)); });
    f.frame();
}

// Copies a fixture into the test's folder; a template (".in") gets its own path for @PATH@.
fs::path placed(AppFixture& f, const std::string& name) {
    // A plain fixture is copied under its own name.
    if (!name.ends_with(".in")) return f.document(fixture(name.c_str()), name);
    const fs::path to = f.dir.path / name.substr(0, name.size() - 3);
    std::ifstream in(fixture(name.c_str()), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Each @PATH@ becomes the copy's own path, so self_link.html.in becomes self_link.html and
    // links to itself by its full file address.
    for (std::size_t at = text.find("@PATH@"); at != std::string::npos; at = text.find("@PATH@"))
        text.replace(at, 6, to.string());
    std::ofstream(to, std::ios::binary) << text;
    return to;
}

// The text of a page's runs, in order.
std::string page_text(const std::shared_ptr<const qr::read::doc::Document>& doc, std::uint32_t page) {
    // Builds the page straight from the document, apart from any view. On an error the expectation
    // fails and the text is empty.
    std::string text;
    const auto built = qr::read::page::build_page(doc, page);
    EXPECT_TRUE(built) << built.error().fmt();
    if (!built) return text;
    for (const auto& e : built->elements)
        for (const auto& run : e.runs)
            if (const auto* t = std::get_if<qr::read::page::TextRun>(&run)) text += t->text;
    return text;
}

// "Imprimer la page…", "Enregistrer en PDF…", and `file` answered in the save dialog.
void print_to_pdf(AppFixture& f, const fs::path& file) {
    const fs::path answer = f.dir.path / "answer";
    // The fake zenity of the next helper reads this file as the save dialog's answer, so each
    // print saves to the last path written here.
    std::ofstream(answer) << file.string() << '\n';
    // Assumes the fake zenity and PATH that save_pdf_over_a_private_file_and_a_link sets up are in
    // place.
    f.h.frame({}, [&](ui::Context& ctx) { f.app->run_command(ctx, app::Command::PrintPage); });
    EXPECT_EQ(f.app->notice, "page imprimée") << file;
}

// Saves a PDF twice. Over an owner-only file, its mode must stay owner read and write. Over a
// symbolic link, the link must stay a link and the file it names must get the PDF.
void save_pdf_over_a_private_file_and_a_link(AppFixture& f) {
    const fs::path fakes = f.dir.path / "fakes";
    fs::create_directory(fakes);
    fixtures::write_program(fakes, "zenity",
                            "case \"$1\" in --forms) printf 'Enregistrer en PDF…\\n1\\n';; *) cat '" +
                                (f.dir.path / "answer").string() + "';; esac");
    // The fakes come first on PATH, so they are found before any installed zenity.
    const fixtures::ScopedEnv path("PATH", fakes.string() + ":/usr/bin:/bin");
    const fixtures::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    const std::string old = "not a PDF yet";
    // A file counts as a PDF when its first five bytes are "%PDF-".
    const auto starts_as_pdf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        return head == "%PDF-";
    };

    const fs::path kept = f.dir.path / "private.pdf";
    std::ofstream(kept) << old;
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    print_to_pdf(f, kept);
    EXPECT_TRUE(starts_as_pdf(kept));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path named = f.dir.path / "named.pdf", link = f.dir.path / "link.pdf";
    std::ofstream(named) << old;
    // The link's target is relative, so it resolves in the link's own folder.
    fs::create_symlink("named.pdf", link);
    print_to_pdf(f, link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(starts_as_pdf(named)) << "the file the link names holds the PDF";
}

// One replayed fault. fixture names the file opened; typed holds the keys sent; holds checks what
// must be true after them. find, when not empty, is passed to the start as a --find text.
struct Row {
    const char* fault;
    const char* fixture;  // opened in the window; none: the crafted rich document
    std::vector<ui::Event> typed;
    std::function<void(AppFixture&)> holds;
    std::string find = {};  // a --find text
};

// The log of the row being replayed.
const fixtures::LogCapture* replayed_log = nullptr;

TEST(Regressions, EachFaultMendedStaysMended) {
    const Row rows[] = {
        {"Ctrl+F, a word and Enter in one frame: no search, the first letter lost", nullptr,
         keys([](auto& e) {
             fixtures::press_chord(e, ui::Key::F);
             // The newline types Enter, sent right after the word.
             fixtures::type_text(e, "balloon\n");
         }),
         [](AppFixture& f) {
             ASSERT_TRUE(f.app->search.state) << "Enter started the search";
             EXPECT_EQ(f.app->search.state->query.text, "balloon");
             EXPECT_TRUE(f.h.ctx.wants_keyboard_input()) << "the field keeps the keyboard for the next Enter";
         }},
        {"Ctrl+G, a page and Enter typed fast: Enter lost", nullptr,
         keys([](auto& e) {
             fixtures::press_chord(e, ui::Key::G);
             fixtures::type_text(e, "page 11\n");
         }),
         [](AppFixture& f) {
             EXPECT_FALSE(f.app->goto_dialog) << "Enter took the entry";
             // Page 11 is index 10, or the last page when the document is shorter.
             EXPECT_EQ(f.app->document.loaded()->current_page, std::min(10u, f.app->document.loaded()->page_count - 1));
         }},
        {"Ctrl+I, Ctrl+G, Escape: both windows closed", nullptr,
         keys([](auto& e) {
             fixtures::press_chord(e, ui::Key::I);
             fixtures::press_chord(e, ui::Key::G);
             e.push_back(ui::ev::Key{ui::Key::Escape, {}, true, false});
             e.push_back(ui::ev::Key{ui::Key::Escape, {}, false, false});
         }),
         [](AppFixture& f) {
             EXPECT_FALSE(f.app->goto_dialog) << "Escape closed Go-to";
             // Only the top window, Go-to, closes; the information window opened first stays open.
             EXPECT_NE(f.app->info_request, app::CLOSED) << "the information window stays";
         }},
        {"an index's right-aligned page numbers with a hanging indent staggered", "right_aligned_index.html", {},
         index_numbers_end_at_the_right},
        {"CJK text and symbols drawn as empty boxes", "cjk.html", {},
         [](AppFixture&) {
             // Depends on the faces installed on the machine: every character the page references
             // must exist in an outline face.
             for (const char32_t c : referenced_characters(fixture("cjk.html")))
                 EXPECT_TRUE(fixtures::an_outline_face_has(c)) << "U+" << std::hex << std::uint32_t(c)
                                                     << ": no installed outline face (scripts/setup installs them)";
         }},
        {"a page's link to itself by its full file: address landed on the unresolved links", "self_link.html.in", {},
         [](AppFixture& f) {
             follow_first_link(f);
             ASSERT_NE(f.app->document.loaded(), nullptr);
             EXPECT_EQ(f.app->document.loaded()->current_page, 0u) << "the page itself, not the unresolved links";
         }},
        {"a file whose name differs only in letter case took the other's place in the recent files", "letter_case.html", {},
         [](AppFixture& f) {
             const fs::path lower = f.dir.path / "letter_case.html";
             // The same content placed again under an upper-case name, next to the lower-case copy
             // the row opened.
             const fs::path upper = f.document(fixture("letter_case.html"), "LETTER_CASE.html");
             f.h.frame({}, [&](ui::Context& ctx) { f.app->start_loading(ctx, upper, 0, app::LoadPurpose::Open{}); });
             f.settle_opening();
             f.frame();
             ASSERT_NE(f.app->document.loaded(), nullptr);
             EXPECT_EQ(f.app->document.loaded()->path, upper);
             const auto& recent = f.app->settings.settings.recent;
             // Both names stay in the recent files, each as its own entry.
             EXPECT_NE(std::find(recent.begin(), recent.end(), lower), recent.end()) << "the first name stays";
             EXPECT_NE(std::find(recent.begin(), recent.end(), upper), recent.end());
         }},
        {"the shown document's recent row not selected when opened as a/../x", "recent_row.html", {},
         [](AppFixture& f) {
             app::App& a = *f.app;
             // Synchronous opening loads the document inside the frame, so it is checked right
             // after.
             a.opening.synchronous = true;
             a.settings.settings.tab = sidebar::SidebarTab::Recents;
             fs::create_directory(f.dir.path / "sous");
             // The current folder is the test folder while this runs, so "sous/../recent_row.html"
             // names the file the row opened.
             const fixtures::ScopedCwd in_folder(f.dir.path);
             f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, "sous/../recent_row.html", false); });
             ASSERT_NE(a.document.loaded(), nullptr);
             for (int i = 0; i < 4; ++i) f.frame();
             std::string hint;
             const auto side = a.side_rows(hint);
             // Both spellings lead to one file, so there must be one row, and it must be selected.
             ASSERT_EQ(side.size(), 1u) << "one row for the one file";
             EXPECT_TRUE(side[0].selected) << "the shown document's row";
         }},
        {"a 24 KB search logged whole twice on each line", nullptr, {},
         [](AppFixture& f) {
             const auto searched = [] {
                 const auto lines = replayed_log->lines();
                 return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("find «"); });
             };
             // Up to 3000 frames for the search started by --find to log its line.
             for (int i = 0; i < 3000 && !searched(); ++i) f.frame();
             ASSERT_TRUE(searched()) << "the --find search ran";
             // The query is 24576 characters, yet every log line stays under 400.
             for (const std::string& l : replayed_log->lines()) EXPECT_LT(l.size(), 400u) << l.substr(0, 80);
         },
         std::string(24576, 'q')},
        {"a style sheet named by file://localhost/… was never read", "localhost_sheet.html.in", {},
         [](AppFixture& f) {
             const std::string text = page_text(f.app->document.loaded()->document, 0);
             EXPECT_NE(text.find("LOUD WORDS"), std::string::npos) << "the sheet's rule applies: " << text;
         }},
        {"a PDF saved over a 0600 file made it 0644, saved over a link replaced the link", nullptr, {},
         save_pdf_over_a_private_file_and_a_link},
        {"Ctrl+G with Escape pressed before G is up closed the information window and left Go-to open", nullptr,
         keys([](auto& e) {
             fixtures::press_chord(e, ui::Key::I);
             // G is pressed with Ctrl and released only after Escape is down.
             e.push_back(ui::ev::Key{ui::Key::G, ui::Modifiers::ctrl_only(), true, false});
             e.push_back(ui::ev::Key{ui::Key::Escape, {}, true, false});
             e.push_back(ui::ev::Key{ui::Key::G, {}, false, false});
             e.push_back(ui::ev::Key{ui::Key::Escape, {}, false, false});
         }),
         [](AppFixture& f) {
             EXPECT_FALSE(f.app->goto_dialog) << "Escape closed Go-to";
             EXPECT_NE(f.app->info_request, app::CLOSED) << "the information window stays";
         }},
        {"Ctrl+A rolled over into a letter in the search field: the letter went after the text", nullptr,
         keys([](auto& e) {
             fixtures::press_chord(e, ui::Key::F);
             fixtures::type_text(e, "abc");
             // Ctrl+A is still held when X goes down and its text arrives. The query must end as
             // "x", the typed letter replacing the selected "abc".
             e.push_back(ui::ev::Key{ui::Key::A, ui::Modifiers::ctrl_only(), true, false});
             e.push_back(ui::ev::Key{ui::Key::X, {}, true, false});
             e.push_back(ui::ev::Text{"x"});
             e.push_back(ui::ev::Key{ui::Key::A, {}, false, false});
             e.push_back(ui::ev::Key{ui::Key::X, {}, false, false});
             fixtures::type_text(e, "\n");
         }),
         [](AppFixture& f) {
             ASSERT_TRUE(f.app->search.state) << "Enter started the search";
             EXPECT_EQ(f.app->search.state->query.text, "x");
         }},
        {"a side-panel tab clicked with its move in one frame was lost", nullptr, {},
         [](AppFixture& f) {
             f.app->settings.settings.tab = sidebar::SidebarTab::Sommaire;
             for (int i = 0; i < 3; ++i) f.frame();
             const auto centre = [&](std::string_view label) {
                 const auto n = f.last_node(ui::AccessRole::Button, label);
                 EXPECT_TRUE(n) << label;
                 return n ? ui::center(n->rect) : ui::Pos2{};
             };
             const ui::Pos2 from = centre("Sommaire"), to = centre("Signets");
             f.frame({ui::ev::PointerMoved{from}});
             for (int i = 0; i < 3; ++i) f.frame();
             // Size 0 puts the move, the press and the release in one frame.
             deliver(f, {ui::ev::PointerMoved{to}, ui::ev::PointerButton{to, ui::PointerButton::Primary, true, {}},
                         ui::ev::PointerButton{to, ui::PointerButton::Primary, false, {}}}, 0);
             EXPECT_EQ(f.app->settings.settings.tab, sidebar::SidebarTab::Signets);
         }},
        {"a document opened after another was scrolled started at the other's offset", "scrolled_then_opened.html", {},
         [](AppFixture& f) {
             ASSERT_NE(shown_page(f), nullptr);
             // Three frames of wheel lines with the pointer over the page scroll it past 100.
             for (int i = 0; i < 3; ++i)
                 f.frame({ui::ev::PointerMoved{{500, 400}}, ui::ev::MouseWheel{{0, -4}, ui::WheelUnit::Line, {}}});
             f.frame();
             ASSERT_GT(f.app->document.loaded()->current_ready()->scroll_offset, 100) << "scrolled";
             // Another file, never read, dropped on the window: read on the loader thread.
             f.h.dropped = {f.document(fixture("scrolled_then_opened.html"), "autre.html").native()};
             f.frame();
             f.settle_opening();
             f.frame();
             const loading::OpenDocument* other = f.app->document.loaded();
             ASSERT_TRUE(other != nullptr && other->path.filename() == "autre.html");
             const pageview::ReadyView* first = other->current_ready();
             // The new document's very first frame must start at its top, not at the scrolled
             // offset of the one before.
             ASSERT_TRUE(first != nullptr && first->frame_count == 1);
             EXPECT_EQ(first->scroll_offset, 0) << "its first frame, at its top";
         }},
    };
    for (const Row& row : rows) {
        // Keys go in one frame and split across frames, as a fast typist, a paste or a tool sends them.
        for (const std::size_t split : row.typed.empty() ? std::vector<std::size_t>{0} : std::vector<std::size_t>{0, 1, 3}) {
            SCOPED_TRACE(std::string(row.fault) + ", frames of " + std::to_string(split) + " events");
            AppFixture f;
            const fixtures::LogCapture log;
            // Lets holds reach this run's log, since it only receives the fixture.
            replayed_log = &log;
            if (row.fixture == nullptr) {
                app::AppStart start;
                if (!row.find.empty()) start.find = row.find;
                f.make_with(fixtures::rich_document(), std::move(start));
            } else {
                app::AppStart start;
                // The settings file lives in the test folder, apart from the user's own.
                start.settings_path = f.settings_file();
                start.document = placed(f, row.fixture);
                f.make(std::move(start));
            }
            ASSERT_NE(f.app->document.loaded(), nullptr) << "the document opened";
            // One frame before any key, so the window exists when they arrive.
            f.frame();
            // With no keys this still runs frames until nothing waits, plus one.
            deliver(f, row.typed, split);
            row.holds(f);
        }
    }
}

}  // namespace
