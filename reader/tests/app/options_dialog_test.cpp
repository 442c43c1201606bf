// The options window on headless frames: its texts, the faces it offers from a fonts
// folder, and what each change does to the reader once the frame applies it.
#include "app/app.h"
#include "app/options_dialog.h"
#include "layout/fonts.h"

#include "support/app_fixture.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixtures::AppFixture;
using namespace std::chrono_literals;

// size_text maps a step from 0 to 7 to its text: relative steps read as percentages and absolute
// ones as points. Step 2 reads "100 %" or "12 pt", the value the window opens on. Step 5 reads "58
// %", so choosing "58 %" later gives TextSize{false, 5, 1}.
TEST(OptionTexts, SizesAndMagnifications) {
    const char* relative[] = {"144 %", "120 %", "100 %", "83 %", "69 %", "58 %", "48 %", "40 %"};
    const char* absolute[] = {"18 pt", "14 pt", "12 pt", "10 pt", "8 pt", "7 pt", "6 pt", "5 pt"};
    // Both tables are read with the same step, so entry k of each is the same size in the two
    // modes.
    for (std::uint8_t step = 0; step < 8; ++step) {
        EXPECT_EQ(app::size_text(false, step), relative[step]);
        EXPECT_EQ(app::size_text(true, step), absolute[step]);
    }
    // The factor follows the multiplication sign with no space, as the selector entries "×3" are
    // written.
    EXPECT_EQ(app::magnification_text(1), "×1");
    EXPECT_EQ(app::magnification_text(4), "×4");
}

// family_list builds the faces offered from the fonts folder fonts_dir finds. Only a regular file
// under a known name counts, or a link that resolves to one. Courier New, Times New Roman and
// Verdana come out even when the folder is missing. The list is sorted by name and has no
// duplicates.
TEST(OptionFamilies, RegularFilesOfTheFontsFolderOnly) {
    fixtures::TempDir windir("qr-windir");
    // fonts_dir is expected to look for "Fonts" under the WINDIR folder, as the lookup below gives
    // it.
    const auto fonts = windir.path / "Fonts";
    std::filesystem::create_directories(fonts);
    fixtures::write_bytes(fonts / "arial.ttf", "a font");
    fixtures::write_bytes(fonts / "TAHOMA.TTF", "a font");                     // names compare without case
    std::filesystem::create_directories(fonts / "calibri.ttf");              // a folder does not count
    fixtures::write_bytes(fonts / "georgiab.ttf", "bold only");              // no regular file
    fixtures::write_bytes(fonts / "verdana.ttf", "listed once all the same");
    std::filesystem::create_symlink(fonts / "arial.ttf", fonts / "lucon.ttf");  // a link to a file counts
    std::filesystem::create_symlink(fonts / "missing.ttf", fonts / "pala.ttf");  // a dangling one does not
    // The variable lookup handed to fonts_dir: only WINDIR has a value, the temporary folder, so
    // nothing from the real environment is seen.
    const auto env = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "WINDIR") return windir.path.string();
        return std::nullopt;
    };
    // arial.ttf, TAHOMA.TTF and the lucon.ttf link each add their face. The calibri.ttf folder,
    // the bold-only georgiab.ttf and the dangling pala.ttf add nothing.
    EXPECT_EQ(app::family_list(layout::fonts_dir(env)),
              (std::vector<std::string>{"Arial", "Courier New", "Lucida Console", "Tahoma", "Times New Roman", "Verdana"}));
    // With no folder at all, only the three faces that need no file are left.
    EXPECT_EQ(app::family_list(windir.path / "none"),
              (std::vector<std::string>{"Courier New", "Times New Roman", "Verdana"}));
}

// The App with the options window open on a shown document, settled.
struct Options {
    // Owns the harness and the App; a points into it, so an Options must not outlive f.
    AppFixture f;
    app::App* a = nullptr;

    // Builds the App, runs the Options command inside a harness frame, because run_command needs a
    // ui::Context, then settles so the window's access nodes exist.
    explicit Options(bool document = true) {
        // With document false the App starts with no document at all.
        a = &f.make_with(document ? std::optional(fixtures::rich_document()) : std::nullopt);
        f.h.frame({}, [&](ui::Context& ctx) { a->run_command(ctx, app::Command::Options); });
        settle();
    }
    // Four empty frames let a change show in the window; every helper below ends with one.
    void settle() {
        for (int i = 0; i < 4; ++i) f.frame();
    }
    // Searches the access tree of the last frame, so a query reflects only what that frame drew.
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return f.h.ctx.access().find(role, label);
    }
    // What the selector of row `row` shows.
    std::string shown(std::string_view row) {
        // A row's selector is the Button labelled with the row's name, e.g. "Taille".
        const auto selector = node(ui::AccessRole::Button, row);
        if (!selector) return "(no selector)";
        // The text a selector shows is the Label whose id is the selector's id with "shown".
        // Scanning every node finds it even when another label has the same text.
        for (const auto& n : f.h.ctx.access().nodes())
            if (n.role == ui::AccessRole::Label && n.id == selector->id.with("shown")) return n.label;
        // These marker strings make a failing EXPECT_EQ say which part is missing, rather than
        // failing on an empty optional.
        return "(nothing shown)";
    }
    void press(std::string_view label, ui::AccessRole role = ui::AccessRole::Button) {
        const auto n = node(role, label);
        // ASSERT_TRUE returns from this helper only; the calling test goes on.
        ASSERT_TRUE(n) << label;
        // AccessAction activates the node by id, with no pointer involved.
        f.frame({ui::ev::AccessAction{n->id}});
        settle();
    }
    // Opens the selector of `row` with the pointer, then chooses `entry`.
    void choose(std::string_view row, std::string_view entry) {
        const auto selector = node(ui::AccessRole::Button, row);
        ASSERT_TRUE(selector) << row;
        const ui::Pos2 p = ui::center(selector->rect);
        // The pointer moves in a frame of its own, then the press and release come together, then
        // one empty frame lets the popup open before its MenuItem is activated.
        f.frame({uitest::move(p)});
        f.frame({uitest::press(p, true), uitest::press(p, false)});
        f.frame();
        press(entry, ui::AccessRole::MenuItem);
    }
};

TEST(OptionsWindow, OpensOnTheSansSerifSlotAndShowsTheLiveValues) {
    Options o;
    // Slot 2 is the sans-serif one, which is why Famille shows "Sans Serif" and Police shows its
    // face, Verdana.
    EXPECT_EQ(o.a->options_dialog, 2);
    // Either the window's node or one of its labels proves the window is drawn.
    ASSERT_TRUE(o.node(ui::AccessRole::Window, "Options") || o.node(ui::AccessRole::Label, "Taille"));
    EXPECT_EQ(o.shown("Taille"), "100 %");
    EXPECT_EQ(o.shown("Grossissement"), "×1");
    EXPECT_EQ(o.shown("Famille"), "Sans Serif");
    EXPECT_EQ(o.shown("Police"), "Verdana");
    // The command again leaves the open window as it is.
    o.a->options_dialog = 1;
    o.f.h.frame({}, [&](ui::Context& ctx) { o.a->run_command(ctx, app::Command::Options); });
    EXPECT_EQ(o.a->options_dialog, 1);
}

TEST(OptionsWindow, AbsoluteKeepsTheStepAndTakesEffectAtOnce) {
    Options o;
    // Cleared so that the check below proves the press armed a save.
    o.a->settings.save_deadline.reset();
    o.press("Absolue");
    // Switching to absolute keeps step 2 and magnification 1, so the size reads "12 pt" at once.
    EXPECT_EQ(o.a->settings.text_size, (config::TextSize{true, 2, 1}));
    EXPECT_EQ(o.shown("Taille"), "12 pt");
    EXPECT_TRUE(o.a->settings.save_deadline);
    o.press("Relative");
    EXPECT_EQ(o.shown("Taille"), "100 %");
    o.choose("Taille", "58 %");
    EXPECT_EQ(o.a->settings.text_size, (config::TextSize{false, 5, 1}));
    // The magnification is stored apart from the step: choosing ×3 leaves step 5 as it was.
    o.choose("Grossissement", "×3");
    EXPECT_EQ(o.a->settings.text_size, (config::TextSize{false, 5, 3}));
    EXPECT_EQ(o.shown("Grossissement"), "×3");
}

TEST(OptionsWindow, ASlotChoiceAloneChangesNoSetting) {
    Options o;
    o.a->settings.save_deadline.reset();
    // A copy of the fonts in use, compared after the choice to show no rebuild happened.
    const layout::LayoutKey fonts = o.a->font_setup;
    o.choose("Famille", "Serif");
    // Choosing Serif moves the window to slot 1, whose face Police now shows.
    EXPECT_EQ(o.a->options_dialog, 1);
    EXPECT_EQ(o.shown("Police"), "Times New Roman");
    EXPECT_FALSE(o.a->settings.save_deadline);
    EXPECT_EQ(o.a->font_setup, fonts);
}

TEST(OptionsWindow, TheFaceInUseInstallsNothing) {
    fixtures::LogCapture log;
    Options o;
    o.a->settings.save_deadline.reset();
    // A marker value: a font rebuild sets image_carrier to NO_CARRIER, as the next test checks, so
    // 'x' surviving shows there was none.
    o.a->image_carrier = U'x';
    // Only log lines written after this point are checked.
    const std::size_t lines = log.lines().size();
    o.choose("Police", "Verdana");
    for (std::size_t i = lines; i < log.lines().size(); ++i) EXPECT_FALSE(log.lines()[i].starts_with("fonts: ")) << log.lines()[i];
    EXPECT_FALSE(o.a->settings.save_deadline);
    EXPECT_EQ(o.a->image_carrier, U'x');
}

// Calls apply_options directly with the values before and after a face change in slot 2. It checks
// that exactly one install is logged, that the settings and fonts take the face, and that a save
// is armed. It also checks that the page will scroll back to the text that was on screen.
TEST(OptionsWindow, AFaceChangeRebuildsTheFontsOnceAndKeepsTheReadingPosition) {
    fixtures::LogCapture log;
    Options o;
    loading::OpenDocument* open = o.a->document.loaded();
    ASSERT_NE(open, nullptr);
    // Page 1 gives the reading position an offset away from the start of the document.
    open->current_page = 1;
    o.settle();
    const std::uint32_t offset = o.a->current_position()->offset;
    o.a->settings.save_deadline.reset();
    // OptionValues holds the faces, the text size and the theme; only slot 2's face differs
    // between the two.
    const app::OptionValues before{o.a->font_setup.families, o.a->settings.text_size, o.a->settings.dark};
    app::OptionValues after = before;
    after.faces.names[2] = "Courier New";
    const std::size_t lines = log.lines().size();
    o.f.h.frame({}, [&](ui::Context& ctx) { o.a->apply_options(ctx, before, after, 2); });
    std::size_t installs = 0;
    // Each "cleartype: " line is one font install; the count shows the change rebuilt the fonts
    // exactly once.
    for (std::size_t i = lines; i < log.lines().size(); ++i) installs += log.lines()[i].starts_with("cleartype: ");
    EXPECT_EQ(installs, 1u);
    EXPECT_EQ(o.a->font_setup.families.names[2], "Courier New");
    EXPECT_EQ(o.a->settings.settings.fonts.names[2], "Courier New");
    EXPECT_EQ(o.a->image_carrier, layout::PageStyle::NO_CARRIER);
    EXPECT_TRUE(o.a->settings.save_deadline);
    const pageview::ReadyView* ready = open->current_ready();
    ASSERT_NE(ready, nullptr);
    // The rebuilt view keeps a pending anchor on the same text offset, so the next layout scrolls
    // back to where the reader was.
    EXPECT_EQ(ready->pending_anchor, pageview::ScrollAnchor::text(offset));
    o.settle();
    EXPECT_EQ(o.shown("Police"), "Courier New");
}

// Starts from dark theme and absolute size, saves, then presses the defaults button. It checks
// that light theme and default size come back, that the fonts stay as they were, and that one save
// is armed. A second press with everything at its default arms nothing.
TEST(OptionsWindow, DefaultsFromTheDarkThemeGiveLightAndOneSave) {
    Options o;
    o.f.h.frame({}, [&](ui::Context& ctx) { o.a->toggle_theme(ctx); });
    o.settle();
    o.press("Absolue");
    o.settle();
    ASSERT_TRUE(o.a->settings.dark);
    // Written once the deadline has passed, before the window changes anything else.
    o.a->save_settings();
    ASSERT_FALSE(o.a->settings.save_deadline);
    const layout::LayoutKey fonts = o.a->font_setup;
    o.press("Rétablir les valeurs par défaut");
    EXPECT_FALSE(o.a->settings.dark);
    EXPECT_EQ(o.a->settings.text_size, config::TextSize{});
    // The faces were not changed before the press, so the fonts must compare equal.
    EXPECT_EQ(o.a->font_setup, fonts) << "the faces were the defaults already";
    EXPECT_TRUE(o.a->settings.save_deadline);
    EXPECT_EQ(o.shown("Taille"), "100 %");
    // Pressed again with everything at its default: nothing to do.
    o.a->save_settings();
    o.press("Rétablir les valeurs par défaut");
    // Nothing differs from the defaults, so no save is scheduled.
    EXPECT_FALSE(o.a->settings.save_deadline);
}

TEST(OptionsWindow, ClosingKeepsEveryChange) {
    Options o;
    o.press("Sombre");
    EXPECT_TRUE(o.a->settings.dark);
    // Changing the theme leaves the window open and on its slot.
    EXPECT_EQ(o.a->options_dialog, 2);
    o.press("Fermer");
    EXPECT_EQ(o.a->options_dialog, app::CLOSED);
    EXPECT_TRUE(o.a->settings.dark);
    // The window's selectors are gone from the access tree once it has closed.
    EXPECT_FALSE(o.node(ui::AccessRole::Button, "Taille"));

    // Escape closes it the same way.
    Options e;
    e.press("Absolue");
    e.f.frame({uitest::key(ui::Key::Escape)});
    // options_open is false right after the Escape frame; the settle that follows removes the
    // window from the tree.
    EXPECT_FALSE(e.a->options_open());
    e.settle();
    EXPECT_TRUE(e.a->settings.text_size.absolute);
    EXPECT_FALSE(e.node(ui::AccessRole::Button, "Taille"));
}

TEST(OptionsWindow, WithoutADocument) {
    // With no document open, size and face changes still reach the settings and the fonts in use.
    Options o(false);
    o.press("Absolue");
    EXPECT_TRUE(o.a->settings.text_size.absolute);
    o.choose("Police", "Courier New");
    EXPECT_EQ(o.a->font_setup.families.names[2], "Courier New");
}

}  // namespace
