#include "app/menu_bar.h"
#include "config/start_options.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::Command;
using app::CommandState;
using app::MenuAction;

// A window state where every command is enabled.
CommandState full_state() {
    CommandState s;
    s.document_loaded = s.can_close = true;
    s.current_page = 1;
    s.page_count = 3;
    s.search_text = s.history_back = s.history_forward = true;
    s.text_size.step = 3;
    return s;
}

// The menu bar in a window of its own, across frames.
struct MenuFixture {
    uitest::Harness h{{900, 700}};
    CommandState state = full_state();
    view::UiPalette palette = view::LIGHT_PALETTE;
    std::vector<fs::path> recent;
    std::optional<std::uint8_t> open_menu;
    MenuAction action;           // the last frame's slot
    std::vector<MenuAction> actions;  // every action recorded, in order
    ui::FrameOutput last;

    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            action = {};
            app::menu_bar(ctx, state, palette, recent, open_menu, action);
            if (action.kind != MenuAction::Kind::None) actions.push_back(action);
        });
    }
    void frame(std::vector<ui::Event> events = {}) { last = h.frame(std::move(events), body()); }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    std::vector<ui::AccessNode> nodes(ui::AccessRole role) {
        std::vector<ui::AccessNode> out;
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == role) out.push_back(n);
        return out;
    }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) {
        return h.ctx.access().find(role, label);
    }
    // The shortcut shown beside a menu item.
    std::string shortcut(const ui::AccessNode& item) {
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == ui::AccessRole::Label && n.id == item.id.with("shortcut")) return n.label;
        return {};
    }
    // The open menus' lines in order: "label|shortcut" with "(off)" when disabled; "—" for a separator.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& n : h.ctx.access().nodes()) {
            if (n.role == ui::AccessRole::Separator) out.push_back("—");
            if (n.role != ui::AccessRole::MenuItem) continue;
            std::string s = n.label;
            if (const std::string k = shortcut(n); !k.empty()) s += "|" + k;
            if (!n.clickable) s += " (off)";
            out.push_back(s);
        }
        return out;
    }
    void point_at(const ui::AccessNode& n) {
        frame({uitest::move(ui::center(n.rect))});
        settle();
    }
    void click(const ui::AccessNode& n) {
        const ui::Pos2 p = ui::center(n.rect);
        frame({uitest::move(p)});
        frame({uitest::press(p, true), uitest::press(p, false)});
        settle();
    }
    bool has_tooltip(std::string_view text) { return node(ui::AccessRole::Tooltip, text).has_value(); }
};

TEST(MenuBar, EveryMenuListsItsEntries) {
    const std::vector<std::vector<std::string>> want = {
        {"Ouvrir…|Ctrl+O", "Fichiers récents", "—", "Imprimer la page…|Ctrl+P", "—", "Fermer|Ctrl+W", "Quitter|Alt+F4"},
        {"Copier l'écran|Ctrl+C", "Copier la page", "—", "Rechercher…|Ctrl+F", "Rechercher le suivant|F3", "—",
         "Informations du document|Ctrl+I"},
        {"Ajouter un signet ici|Ctrl+D", "Gérer les signets…|Ctrl+B", "—", "Signets du document"},
        {"Lecture plein écran|F11", "Panneau latéral|Ctrl+\\", "—", "Agrandir le texte|Ctrl++", "Réduire le texte|Ctrl+\u2212",
         "Taille normale|Ctrl+0", "—", "Thème sombre|Ctrl+Maj+T", "—", "Précédent|Alt+\u2190", "Suivant|Alt+\u2192",
         "Accueil|Alt+Début", "Page précédente|Ctrl+Page préc.", "Page suivante|Ctrl+Page suiv.", "Aller à…|Ctrl+G"},
        {"Options…|Ctrl+,", "—", "Associer les fichiers .pdb…", "Retirer l'association"},
        {"Nouvelle fenêtre|Ctrl+N (off)", "Documents ouverts (off)"},
        {"Guide de Quorvin Reader|F1 (off)", "Raccourcis clavier", "—", "À propos de Quorvin Reader"},
    };
    for (std::uint8_t m = 0; m < 7; ++m) {
        MenuFixture f;
        f.open_menu = m;
        f.settle();
        EXPECT_EQ(f.lines(), want[m]) << "menu " << int(m);
        EXPECT_EQ(f.nodes(ui::AccessRole::Button).size(), 7u) << "the seven titles";
    }
}

TEST(MenuBar, OpenMenuRequestActsOnceOnTheFirstFrame) {
    MenuFixture f;
    f.open_menu = 3;
    f.frame();
    EXPECT_EQ(f.open_menu, std::nullopt);
    f.settle();
    ASSERT_TRUE(f.node(ui::AccessRole::MenuItem, "Lecture plein écran"));
    // Escape closes it; nothing opens it again.
    f.frame({uitest::key(ui::Key::Escape, true)});
    f.frame({uitest::key(ui::Key::Escape, false)});
    f.settle();
    EXPECT_TRUE(f.lines().empty());
    EXPECT_EQ(f.open_menu, std::nullopt);
}

TEST(MenuBar, EnabledStatesWithoutADocument) {
    CommandState failed;
    failed.can_close = true;
    struct Case {
        const char* name;
        CommandState state;
        bool close;
    };
    CommandState nothing;
    for (const Case& c : {Case{"nothing shown", nothing, false}, Case{"a failed opening shown", failed, true}}) {
        MenuFixture f;
        f.state = c.state;
        f.open_menu = 0;
        f.settle();
        EXPECT_EQ(f.node(ui::AccessRole::MenuItem, "Fermer")->clickable, c.close) << c.name;
        EXPECT_FALSE(f.node(ui::AccessRole::MenuItem, "Imprimer la page…")->clickable) << c.name;
        EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "Ouvrir…")->clickable) << c.name;
    }
    MenuFixture edit;
    edit.state = nothing;
    edit.open_menu = 1;
    edit.settle();
    for (const char* l : {"Copier l'écran", "Copier la page", "Rechercher…", "Rechercher le suivant", "Informations du document"})
        EXPECT_FALSE(edit.node(ui::AccessRole::MenuItem, l)->clickable) << l;
    MenuFixture view;
    view.state = nothing;
    view.open_menu = 3;
    view.settle();
    for (const char* l : {"Précédent", "Suivant", "Accueil", "Page précédente", "Page suivante", "Aller à…"})
        EXPECT_FALSE(view.node(ui::AccessRole::MenuItem, l)->clickable) << l;
    EXPECT_TRUE(view.node(ui::AccessRole::MenuItem, "Lecture plein écran")->clickable);
}

TEST(MenuBar, SearchNextNeedsSearchText) {
    MenuFixture f;
    f.state.search_text = false;
    f.open_menu = 1;
    f.settle();
    EXPECT_FALSE(f.node(ui::AccessRole::MenuItem, "Rechercher le suivant")->clickable);
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "Rechercher…")->clickable);
}

TEST(MenuBar, TheTwoRelabels) {
    struct Case {
        bool selection, dark;
        const char* copy;
        const char* theme;
    };
    const Case cases[] = {
        {false, false, "Copier l'écran", "Thème sombre"},
        {true, true, "Copier la sélection", "Thème clair"},
    };
    for (const Case& c : cases) {
        MenuFixture edit;
        edit.state.selection = c.selection;
        edit.open_menu = 1;
        edit.settle();
        auto copy = edit.node(ui::AccessRole::MenuItem, c.copy);
        ASSERT_TRUE(copy) << c.copy;
        EXPECT_EQ(edit.shortcut(*copy), "Ctrl+C");
        MenuFixture view;
        view.state.dark = c.dark;
        view.open_menu = 3;
        view.settle();
        auto theme = view.node(ui::AccessRole::MenuItem, c.theme);
        ASSERT_TRUE(theme) << c.theme;
        EXPECT_EQ(view.shortcut(*theme), "Ctrl+Maj+T");
    }
}

TEST(MenuBar, ComingSoonItemsSayItOnHover) {
    struct Case {
        std::uint8_t menu;
        const char* item;
    };
    for (const Case& c : {Case{5, "Nouvelle fenêtre"}, Case{5, "Documents ouverts"}, Case{6, "Guide de Quorvin Reader"}}) {
        MenuFixture f;
        f.open_menu = c.menu;
        f.settle();
        EXPECT_FALSE(f.has_tooltip("Bientôt disponible")) << c.item;
        auto n = f.node(ui::AccessRole::MenuItem, c.item);
        ASSERT_TRUE(n) << c.item;
        f.point_at(*n);
        EXPECT_TRUE(f.has_tooltip("Bientôt disponible")) << c.item;
        f.click(*n);
        EXPECT_TRUE(f.actions.empty()) << c.item;
    }
}

TEST(MenuBar, AClickRecordsTheCommandAndClosesTheMenu) {
    MenuFixture f;
    f.open_menu = 3;
    f.settle();
    f.click(*f.node(ui::AccessRole::MenuItem, "Page suivante"));
    EXPECT_EQ(f.actions, std::vector<MenuAction>{MenuAction::run(Command::NextPage)});
    EXPECT_TRUE(f.lines().empty());
    // Opening a menu with a click on its title.
    f.click(*f.node(ui::AccessRole::Button, "Outils"));
    f.click(*f.node(ui::AccessRole::MenuItem, "Retirer l'association"));
    EXPECT_EQ(f.actions.back(), MenuAction::run(Command::Dissociate));
}

TEST(MenuBar, RecentFilesSubmenu) {
    MenuFixture f;
    for (int i = 0; i < 10; ++i) f.recent.push_back("/docs/livre " + std::to_string(i) + ".pdb");
    f.recent[3] = "/";
    f.recent[4] = "/docs/series/..";
    f.recent[5] = "/docs/series/";
    f.recent[6] = std::string("/docs/\xE9t\xE9.pdb");  // not UTF-8: shown with replacements
    f.open_menu = 0;
    f.settle();
    f.point_at(*f.node(ui::AccessRole::MenuItem, "Fichiers récents"));
    std::vector<std::string> labels;
    for (const auto& n : f.nodes(ui::AccessRole::MenuItem))
        if (n.id.value() != 0 && n.label.find("livre") != std::string::npos) labels.push_back(n.label);
    EXPECT_EQ(labels.size(), 6u);
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "livre 0.pdb"));
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "/"));
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "/docs/series/.."));
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "/docs/series/"));
    EXPECT_TRUE(f.node(ui::AccessRole::MenuItem, "\uFFFDt\uFFFD.pdb"));
    auto nine = f.node(ui::AccessRole::MenuItem, "livre 9.pdb");
    ASSERT_TRUE(nine);
    f.point_at(*nine);
    EXPECT_TRUE(f.has_tooltip("/docs/livre 9.pdb"));
    f.click(*nine);
    EXPECT_EQ(f.actions, std::vector<MenuAction>{MenuAction::open_recent(9)});
    EXPECT_TRUE(f.lines().empty()) << "both menus closed";
}

TEST(MenuBar, NoRecentFile) {
    MenuFixture f;
    f.open_menu = 0;
    f.settle();
    f.point_at(*f.node(ui::AccessRole::MenuItem, "Fichiers récents"));
    auto none = f.node(ui::AccessRole::MenuItem, "Aucun fichier récent");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->clickable);
}

// Pictures of two open menus, light and dark, for a person to look at; the open title
// sits on the soft accent.
TEST(MenuBar, Pictures) {
    struct Case {
        const char* name;
        bool dark;
        std::uint8_t menu;
        bool document;
    };
    for (const Case& c : {Case{"menu_file_light", false, 0, true}, Case{"menu_file_dark", true, 0, true},
                          Case{"menu_view_no_document_light", false, 3, false}, Case{"menu_window_dark", true, 5, true}}) {
        MenuFixture f;
        f.palette = view::palette(c.dark);
        f.state.dark = c.dark;
        if (!c.document) f.state = CommandState{};
        f.recent = {"/docs/livre.pdb", "/docs/notes.txt"};
        f.open_menu = c.menu;
        f.settle();
        if (c.menu == 0) f.point_at(*f.node(ui::AccessRole::MenuItem, "Fichiers récents"));
        if (c.menu == 5) f.point_at(*f.node(ui::AccessRole::MenuItem, "Documents ouverts"));
        fixtures::use_palette_colours(f.palette);
        f.settle();
        const gfx::ColorImage img = fixtures::rasterize(*f.last.draw_data, *f.h.ctx.text().fonts, {{0, 0}, {900, 420}}, f.palette[view::Tone::Background]);
        fixtures::write_picture(c.name, img);
        const auto title = *f.node(ui::AccessRole::Button, config::MENU_TITLES[c.menu]);
        EXPECT_GT(fixtures::pixels_unlike(img, title.rect, f.palette[view::Tone::AccentSoft], 2), 0) << "the title's text";
        EXPECT_LT(fixtures::pixels_unlike(img, title.rect, f.palette[view::Tone::AccentSoft], 2), int(title.rect.width() * title.rect.height() / 2))
            << "mostly the soft accent";
    }
}

}  // namespace
