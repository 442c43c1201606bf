/*
 * Tests the information window's text helpers (charset names, shortcut rows) and its three kinds:
 * document details, keyboard shortcuts and the about box. A kind is chosen by setting
 * App::info_request, or through run_command. Frames are run through AppFixture, and labels and
 * windows are then looked up in the accessibility tree. The request is also how the window closes:
 * it becomes app::CLOSED when the window is dismissed or its document goes away, and the window
 * has left the tree by the next frame.
 */
#include "app/info_window.h"

#include "app/format_size.h"
#include "read/charset.h"
#include "support/app_fixture.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fixtures::AppFixture;

// The info_request values these tests set directly for each kind.
constexpr std::uint8_t DOCUMENT = 0, SHORTCUTS = 1, ABOUT = 2;

TEST(InfoWindowTexts, CharsetNames) {
    ASSERT_EQ(qr::read::charset::table_index(5), 0) << "MIBenum 5 is the first single-byte table";
    struct Case {
        std::uint16_t flags, mib;
        const char* name;
    };
    // Flag 0x08 gives UTF-8 and 0x10 gives UTF-16, whatever the MIBenum. MIB 0 without a flag
    // gives the windows-1252 default name, and an unknown MIBenum falls back to "MIBenum n".
    for (const Case& c : {Case{0, 0, "Palm (windows-1252)"}, Case{0, 3, "US-ASCII"}, Case{0, 4, "ISO-8859-1"},
                          Case{0, 2252, "windows-1252"}, Case{0x08, 0, "UTF-8"}, Case{0x08, 2252, "UTF-8"},
                          Case{0, 106, "UTF-8"}, Case{0x10, 0, "UTF-16"}, Case{0, 1014, "UTF-16"},
                          Case{0, 5, "ISO-8859-2"}, Case{0, 17, "Shift_JIS"}, Case{0, 2026, "Big5"},
                          Case{0, 9999, "MIBenum 9999"}, Case{0, 1, "MIBenum 1"}})
        EXPECT_EQ(app::charset_name(c.flags, c.mib), c.name) << c.flags << " " << c.mib;
}

TEST(InfoWindowTexts, ShortcutRows) {
    const std::vector<app::ShortcutRow> rows = app::shortcut_rows();
    // Twenty-seven rows; "Agrandir le texte" appears once, and no label carries a trailing
    // ellipsis.
    ASSERT_EQ(rows.size(), 27u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.label == "Agrandir le texte"; }), 1);
    for (const app::ShortcutRow& r : rows) EXPECT_FALSE(r.label.ends_with("…")) << r.label;
    EXPECT_EQ(rows.front().label, "Ouvrir");
    EXPECT_EQ(rows.front().keys, "Ctrl+O");
    EXPECT_EQ(rows[1].label, "Imprimer la page");
    for (const app::ShortcutRow& r : rows) {
        // Only these two rows are marked unavailable; every other row must be available.
        const bool coming = r.label == "Nouvelle fenêtre" || r.label == "Guide de Quorvin Reader";
        EXPECT_EQ(r.available, !coming) << r.label;
    }
    EXPECT_EQ(rows[25].label, "Faire défiler");
    EXPECT_EQ(rows[25].keys, "↑ ↓ · Page préc. · Page suiv. · molette");
    EXPECT_EQ(rows[26].label, "Taille du texte");
    EXPECT_EQ(rows[26].keys, "Ctrl+molette");
}

std::optional<ui::AccessNode> label(AppFixture& f, std::string_view text) {
    return f.h.ctx.access().find(ui::AccessRole::Label, text);
}
bool window_shown(AppFixture& f, std::string_view title) {
    return f.h.ctx.access().find(ui::AccessRole::Window, title).has_value();
}
// Four frames, enough for the window's layout to settle before labels are read.
void settle(AppFixture& f) {
    for (int i = 0; i < 4; ++i) f.frame();
}

TEST(InfoWindow, DocumentRowsFollowTheShownDocument) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    a.info_request = DOCUMENT;
    settle(f);
    ASSERT_TRUE(window_shown(f, "Informations du document"));
    const loading::OpenDocument& open = *a.document.loaded();
    for (const char* l : {"Nom", "Fichier", "Converti le", "Taille", "Pages", "Jeu de caractères"})
        EXPECT_TRUE(label(f, l)) << l;
    EXPECT_TRUE(label(f, open.title));
    EXPECT_TRUE(label(f, open.path.string()));
    EXPECT_TRUE(label(f, fmt::format("{} ({} octets)", app::format_size(open.file_size), open.file_size)));
    // The Pages value of the rich document.
    EXPECT_TRUE(label(f, "3"));
    EXPECT_TRUE(label(f, app::charset_name(open.document->text_flags, open.document->mib_enum)));
    // Labels line up in one column, values 24 points right of the widest label.
    EXPECT_EQ(label(f, "Nom")->rect.min.x, label(f, "Taille")->rect.min.x);
    EXPECT_FLOAT_EQ(label(f, open.title)->rect.min.x - label(f, "Jeu de caractères")->rect.max.x, 24);

    // Closing the document closes its window.
    f.h.frame({}, [&](ui::Context& ctx) { a.run_command(ctx, app::Command::Close); });
    f.frame();
    EXPECT_EQ(a.info_request, app::CLOSED);
    EXPECT_FALSE(window_shown(f, "Informations du document"));
}

TEST(InfoWindow, DocumentKindWithoutADocumentClosesInTheSameFrame) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.info_request = DOCUMENT;
    // One frame is enough: without a document the DOCUMENT kind closes at once.
    f.frame();
    EXPECT_EQ(a.info_request, app::CLOSED);
    EXPECT_FALSE(window_shown(f, "Informations du document"));
}

TEST(InfoWindow, ShortcutsListComingCommandsFaint) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.info_request = SHORTCUTS;
    fixtures::use_palette_colours(view::LIGHT_PALETTE);
    settle(f);
    ASSERT_TRUE(window_shown(f, "Raccourcis clavier"));
    // Unavailable rows get "(bientôt)" added to the label, so the bare label is absent.
    EXPECT_TRUE(label(f, "Nouvelle fenêtre (bientôt)"));
    EXPECT_TRUE(label(f, "Guide de Quorvin Reader (bientôt)"));
    EXPECT_FALSE(label(f, "Nouvelle fenêtre"));
    EXPECT_TRUE(label(f, "Ouvrir"));

    // The list scrolls: its end comes into view with the wheel.
    const ui::Pos2 list = ui::center(label(f, "Ouvrir")->rect);
    f.frame({uitest::move(list)});
    // A 40-line wheel step in the scroll direction used here brings the end of the list into view.
    f.frame({ui::ev::MouseWheel{{0, -40}, ui::WheelUnit::Line, {}}});
    settle(f);
    const ui::FrameOutput out = f.frame();
    const gfx::ColorImage img = fixtures::rasterize(*out.draw_data, *f.h.ctx.text().fonts, {{0, 0}, {1000, 700}});
    fixtures::write_picture("info_shortcuts", img);
    const view::UiPalette& p = view::LIGHT_PALETTE;
    // Counts the pixels of a node's rectangle that lie within 12 of the given tone.
    const auto ink = [&](const ui::AccessNode& n, view::Tone tone) {
        const int total = int(n.rect.width()) * int(n.rect.height());
        return total - fixtures::pixels_unlike(img, n.rect, p[tone], 12);
    };
    const ui::AccessNode coming = *label(f, "Nouvelle fenêtre (bientôt)"), keys = *label(f, "Ctrl+N");
    const ui::AccessNode scroll = *label(f, "Faire défiler");
    ASSERT_LT(keys.rect.max.y, 600) << "scrolled into view";
    // An unavailable row's label and keys are drawn only in the faint colour, while an available
    // row uses the text colour.
    EXPECT_GT(ink(coming, view::Tone::FaintText), 10);
    EXPECT_EQ(ink(coming, view::Tone::Text), 0);
    EXPECT_GT(ink(keys, view::Tone::FaintText), 5);
    EXPECT_EQ(ink(keys, view::Tone::Text), 0);
    EXPECT_GT(ink(scroll, view::Tone::Text), 5);
}

TEST(InfoWindow, AboutAndClosing) {
    struct Case {
        const char* how;
        std::function<std::vector<ui::Event>(AppFixture&)> close;
    };
    const Case cases[] = {
        {"Fermer", [](AppFixture& f) -> std::vector<ui::Event> {
             const auto b = f.h.ctx.access().find(ui::AccessRole::Button, "Fermer");
             EXPECT_TRUE(b);
             // Activates the button by its id; if the button is missing the expectation fails and
             // an empty id is sent.
             return {ui::ev::AccessAction{b ? b->id : ui::Id{}}};
         }},
        {"Escape", [](AppFixture&) -> std::vector<ui::Event> {
             return {uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        AppFixture f;
        app::App& a = f.make_with(std::nullopt);
        a.run_command(f.h.ctx, app::Command::About);
        EXPECT_EQ(a.info_request, ABOUT);
        settle(f);
        ASSERT_TRUE(window_shown(f, "À propos de Quorvin Reader"));
        for (const char* l : {"Quorvin Reader", "Version 0.1.18", "Réalisé par l’équipe de Quorvin Reader"})
            EXPECT_TRUE(label(f, l)) << l;
        // 8 points of space between the last line and the button.
        const auto maker = label(f, "Réalisé par l’équipe de Quorvin Reader");
        const auto close = f.h.ctx.access().find(ui::AccessRole::Button, "Fermer");
        ASSERT_TRUE(close);
        EXPECT_FLOAT_EQ(close->rect.min.y - maker->rect.max.y, 16) << "8 after the text, 8 before the button";
        // Either way of closing sets the request to CLOSED in that same frame; the window is gone
        // from the tree in the frame after.
        f.frame(c.close(f));
        EXPECT_EQ(a.info_request, app::CLOSED);
        f.frame();
        EXPECT_FALSE(window_shown(f, "À propos de Quorvin Reader"));
    }
}

TEST(InfoWindow, AnotherKindReplacesTheShownOne) {
    AppFixture f;
    app::App& a = f.make_with(fixtures::rich_document());
    a.run_command(f.h.ctx, app::Command::DocumentInfo);
    settle(f);
    EXPECT_TRUE(window_shown(f, "Informations du document"));
    // Asking for another kind replaces the shown window rather than opening a second one.
    a.run_command(f.h.ctx, app::Command::Shortcuts);
    settle(f);
    EXPECT_FALSE(window_shown(f, "Informations du document"));
    EXPECT_TRUE(window_shown(f, "Raccourcis clavier"));
}

}  // namespace
