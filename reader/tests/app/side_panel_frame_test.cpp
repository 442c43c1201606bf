// The side panel in the window's frames: each tab's rows from the window's state, the current
// row, the panel's width as the window narrows and widens, the rename's life, every action
// carried out (indexes gone included) and the commands that show the panel.
#include "app/app.h"

#include "harness.h"
#include "sidebar/rows.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixtures::AppFixture;
using sidebar::SidebarTab;

struct Window {
    AppFixture f;

    app::App& open(app::AppStart start = {}) { return f.make_with(std::nullopt, std::move(start)); }
    app::App& open_rich() {
        app::App& a = f.make_with(fixtures::rich_document());
        EXPECT_NE(a.document.loaded(), nullptr);
        return a;
    }
    app::App& app() { return *f.app; }
    void frame(std::vector<ui::Event> events = {}) { f.frame(std::move(events)); }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    std::optional<ui::AccessNode> node(ui::AccessRole role, std::string_view label) { return f.last_node(role, label); }
    void activate(ui::AccessRole role, std::string_view label) {
        const auto n = node(role, label);
        ASSERT_TRUE(n) << label;
        frame({ui::ev::AccessAction{n->id}});
        settle();
    }
    void click(ui::Pos2 at, ui::PointerButton button = ui::PointerButton::Primary) {
        frame({uitest::move(at)});
        frame({uitest::press(at, true, button)});
        frame({uitest::press(at, false, button)});
        settle();
    }
    void click(ui::AccessRole role, std::string_view label, ui::PointerButton button = ui::PointerButton::Primary) {
        const auto n = node(role, label);
        ASSERT_TRUE(n) << label;
        click(ui::center(n->rect), button);
    }
    // The panel's width, read from its add button, which spans it but 12 points each side.
    float panel_width() {
        const auto n = node(ui::AccessRole::Button, "+ Ajouter un signet ici");
        return n ? n->rect.width() + 24 : 0;
    }
    std::vector<sidebar::SidebarRow> rows(std::string* hint = nullptr) {
        std::string h;
        std::vector<sidebar::SidebarRow> r = app().side_rows(h);
        if (hint != nullptr) *hint = h;
        return r;
    }
};

std::vector<std::string> labels(const std::vector<sidebar::SidebarRow>& rows) {
    std::vector<std::string> out;
    for (const sidebar::SidebarRow& r : rows) out.push_back(r.label);
    return out;
}

std::optional<std::size_t> selected(const std::vector<sidebar::SidebarRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].selected) return i;
    return std::nullopt;
}

TEST(SidePanelFrame, WithoutADocumentOnlyTheRecentFilesAreListed) {
    Window w;
    app::App& a = w.open();
    const fs::path one = w.f.dir.path / "un.pdb", two = w.f.dir.path / "sous" / "deux.pdb";
    a.settings.settings.recent = {one, two};
    w.settle();
    for (const SidebarTab tab : {SidebarTab::Sommaire, SidebarTab::Signets}) {
        w.activate(ui::AccessRole::Button, sidebar::TAB_LABELS[static_cast<std::size_t>(tab)]);
        EXPECT_EQ(a.settings.settings.tab, tab);
        EXPECT_TRUE(w.node(ui::AccessRole::Label, "Aucun document ouvert"));
    }
    EXPECT_TRUE(a.settings.save_deadline) << "the tab is a setting";
    // The add button is drawn but faint and deaf.
    const auto add = w.node(ui::AccessRole::Button, "+ Ajouter un signet ici");
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->clickable);
    w.click(ui::AccessRole::Button, "+ Ajouter un signet ici");
    EXPECT_FALSE(a.notice);

    w.activate(ui::AccessRole::Button, "Récents");
    EXPECT_TRUE(w.node(ui::AccessRole::Button, "un.pdb"));
    EXPECT_TRUE(w.node(ui::AccessRole::Button, "deux.pdb"));
    // Without a probe's answer, the folder alone; the whole path on hover; nothing is current.
    const auto rows = w.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].detail, (w.f.dir.path / "sous").string());
    EXPECT_EQ(rows[1].hover, two.string());
    EXPECT_FALSE(selected(rows));

    a.settings.settings.recent.clear();
    w.settle();
    EXPECT_TRUE(w.node(ui::AccessRole::Label, "Aucun fichier récent"));
}

TEST(SidePanelFrame, BookmarkAndContentsRowsAndTheCurrentOne) {
    Window w;
    app::App& a = w.open_rich();
    const std::uint32_t second = a.document.loaded()->page_start(1);
    ASSERT_GT(second, 0u);
    w.settle();
    EXPECT_TRUE(w.node(ui::AccessRole::Label, sidebar::NO_BOOKMARK));
    a.add_bookmark(0, std::string("Début"));
    a.add_bookmark(second, std::string("Deux"));
    a.add_bookmark(second, std::string("Deux encore"));
    w.settle();
    std::vector<sidebar::SidebarRow> rows = w.rows();
    ASSERT_EQ(labels(rows), (std::vector<std::string>{"Début", "Deux", "Deux encore"}));
    EXPECT_EQ(rows[1].detail, "Page 2 · " + sidebar::utc_date(rows[1].created));
    EXPECT_EQ(selected(rows), 0u);
    // At the second page, the later of the two bookmarks there is the current one.
    a.run_command(w.f.h.ctx, app::Command::NextPage);
    w.settle();
    EXPECT_EQ(selected(w.rows()), 2u);

    // The document's own contents; its entry without target is listed but leads nowhere.
    w.activate(ui::AccessRole::Button, "Sommaire");
    std::string hint;
    rows = w.rows(&hint);
    ASSERT_EQ(labels(rows), (std::vector<std::string>{"Start", "The second page", "Lost target"}));
    EXPECT_EQ(hint, sidebar::NO_CONTENTS);
    EXPECT_EQ(rows[0].detail, "Page 1");
    EXPECT_EQ(rows[1].detail, "Page 2");
    EXPECT_EQ(rows[2].detail, "Non résolu");
    EXPECT_EQ(rows[2].hover, "La cible de ce signet n’a pas été trouvée à la conversion");
    EXPECT_FALSE(rows[2].resolved);
    EXPECT_EQ(selected(rows), 1u);
    const auto lost = w.node(ui::AccessRole::Button, "Lost target");
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->clickable);

    // A click jumps through the history; "Précédent" comes back.
    a.run_command(w.f.h.ctx, app::Command::PreviousPage);
    w.settle();
    ASSERT_EQ(a.document.loaded()->current_page, 0u);
    w.activate(ui::AccessRole::Button, "Lost target");
    EXPECT_EQ(a.document.loaded()->current_page, 0u);
    w.activate(ui::AccessRole::Button, "The second page");
    EXPECT_EQ(a.document.loaded()->current_page, 1u);
    EXPECT_EQ(a.current_position()->offset, second);
    a.run_command(w.f.h.ctx, app::Command::Back);
    w.settle();
    EXPECT_EQ(a.document.loaded()->current_page, 0u);

    // The recent-files tab selects the shown document by its absolute path.
    w.activate(ui::AccessRole::Button, "Récents");
    rows = w.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(selected(rows), 0u);
    EXPECT_EQ(rows[0].label, "doc.pdb");
}

// The shown document's row is selected whichever way its path was written when it was opened:
// the list and the shown path are compared in the one full form of the list.
TEST(SidePanelFrame, TheShownDocumentsRowHoweverItsPathWasWritten) {
    Window w;
    app::App& a = w.open_rich();
    a.opening.synchronous = true;
    fs::create_directory(w.f.dir.path / "sous");
    a.settings.settings.tab = SidebarTab::Recents;
    const fixtures::ScopedCwd in_folder(w.f.dir.path);
    for (const char* written : {"./doc.pdb", "sous/../doc.pdb", "sous/.././/doc.pdb", "doc.pdb"}) {
        SCOPED_TRACE(written);
        w.f.h.frame({}, [&](ui::Context& ctx) { a.open_document(ctx, written, false); });
        ASSERT_NE(a.document.loaded(), nullptr);
        const auto rows = w.rows();
        EXPECT_EQ(labels(rows), (std::vector<std::string>{"doc.pdb"}));
        EXPECT_EQ(selected(rows), 0u);
    }
}

TEST(SidePanelFrame, ActionsFromTheRowsAndTheButton) {
    Window w;
    app::App& a = w.open_rich();
    const config::DocumentKey key = *a.document.loaded()->key;
    w.settle();
    // The button adds at the reading position.
    w.click(ui::AccessRole::Button, "+ Ajouter un signet ici");
    ASSERT_EQ(a.document_bookmarks().size(), 1u);
    a.add_bookmark(3, std::string("Autre"));
    w.settle();
    const std::string first = a.document_bookmarks()[0].label;

    // Renamed through the context menu; the field ends on Enter.
    w.click(ui::AccessRole::Button, "Autre", ui::PointerButton::Secondary);
    w.click(ui::AccessRole::MenuItem, "Renommer");
    ASSERT_TRUE(a.rename);
    a.settings.changed_documents = {};
    const ui::Modifiers ctrl{false, true, false, true};
    // Each key let go again: a key left down repeats into the next field.
    w.frame({uitest::key(ui::Key::A, true, ctrl)});
    w.frame({uitest::key(ui::Key::A, false, ctrl)});
    w.frame({ui::ev::Text{"  Renommé "}});
    w.frame({uitest::key(ui::Key::Enter)});
    w.frame({uitest::key(ui::Key::Enter, false)});
    w.settle();
    EXPECT_FALSE(a.rename);
    EXPECT_EQ(a.document_bookmarks()[1].label, "Renommé");
    EXPECT_TRUE(a.settings.changed_documents.contains(key));

    // The rename lives only while its bookmark is shown for the same document.
    w.click(ui::AccessRole::Button, "Renommé", ui::PointerButton::Secondary);
    w.click(ui::AccessRole::MenuItem, "Renommer");
    ASSERT_TRUE(a.rename);
    w.activate(ui::AccessRole::Button, "Sommaire");
    EXPECT_FALSE(a.rename) << "another tab";
    w.activate(ui::AccessRole::Button, "Signets");
    a.rename = sidebar::BookmarkRename{key, "x", a.document_bookmarks()[1].created, 999, false};
    w.settle();
    EXPECT_FALSE(a.rename) << "no such bookmark";
    a.rename = sidebar::BookmarkRename{config::DocumentKey{key.path, key.size + 1, key.time}, "x",
                                       a.document_bookmarks()[1].created, a.document_bookmarks()[1].offset, false};
    w.settle();
    EXPECT_FALSE(a.rename) << "another document's key";

    // Removed through the context menu.
    w.click(ui::AccessRole::Button, "Renommé", ui::PointerButton::Secondary);
    w.click(ui::AccessRole::MenuItem, "Supprimer");
    ASSERT_EQ(a.document_bookmarks().size(), 1u);
    EXPECT_EQ(a.document_bookmarks()[0].label, first);

    // A recent file leaves the list through its menu.
    w.activate(ui::AccessRole::Button, "Récents");
    a.settings.settings.recent.push_back(w.f.dir.path / "autre.pdb");
    w.settle();
    w.click(ui::AccessRole::Button, "autre.pdb", ui::PointerButton::Secondary);
    w.click(ui::AccessRole::MenuItem, "Retirer de la liste");
    EXPECT_EQ(a.settings.settings.recent.size(), 1u);
}

TEST(SidePanelFrame, ActionsWhoseRowIsGoneDoNothing) {
    Window w;
    app::App& a = w.open_rich();
    a.add_bookmark(0, std::string("Seul"));
    a.settings.settings.recent.push_back(w.f.dir.path / "autre.pdb");
    w.settle();
    const std::vector<config::Bookmark> bookmarks = a.document_bookmarks();
    const std::vector<fs::path> recent = a.settings.settings.recent;
    const std::uint32_t page = a.document.loaded()->current_page;
    for (const SidebarTab tab : {SidebarTab::Signets, SidebarTab::Sommaire, SidebarTab::Recents}) {
        a.settings.settings.tab = tab;
        for (const std::size_t past : {std::size_t{7}, SIZE_MAX}) {
            a.sidebar_step(w.f.h.ctx, sidebar::Activate{past});
            a.sidebar_step(w.f.h.ctx, sidebar::Remove{past});
        }
        // An entry of the contents without target.
        if (tab == SidebarTab::Sommaire) a.sidebar_step(w.f.h.ctx, sidebar::Activate{2});
        // A rename of a bookmark that no longer exists.
        a.sidebar_step(w.f.h.ctx, sidebar::Rename{*a.document.loaded()->key, "Nouveau", 1, 12345});
        w.settle();
        EXPECT_EQ(a.document_bookmarks(), bookmarks);
        EXPECT_EQ(a.settings.settings.recent, recent);
        EXPECT_EQ(a.document.loaded()->current_page, page);
        EXPECT_FALSE(a.opening.pending);
    }
}

TEST(SidePanelFrame, CommandsShowThePanelOnTheirTab) {
    Window w;
    app::App& a = w.open_rich();
    w.settle();
    ASSERT_GT(w.panel_width(), 0);
    struct Step {
        app::Command command;
        bool shown;
        SidebarTab tab;
    };
    const Step steps[] = {
        {app::Command::SidePanel, false, SidebarTab::Signets},
        {app::Command::DocumentBookmarks, true, SidebarTab::Sommaire},
        {app::Command::SidePanel, false, SidebarTab::Sommaire},
        {app::Command::ManageBookmarks, true, SidebarTab::Signets},
    };
    for (const Step& s : steps) {
        a.settings.save_deadline.reset();
        a.run_command(w.f.h.ctx, s.command);
        w.settle();
        EXPECT_EQ(a.settings.settings.panel, s.shown) << static_cast<int>(s.command);
        EXPECT_EQ(a.settings.settings.tab, s.tab) << static_cast<int>(s.command);
        EXPECT_EQ(w.panel_width() > 0, s.shown) << static_cast<int>(s.command);
        EXPECT_TRUE(a.settings.save_deadline) << static_cast<int>(s.command);
    }
    // Full-screen reading hides it.
    a.run_command(w.f.h.ctx, app::Command::FullScreen);
    w.settle();
    EXPECT_EQ(w.panel_width(), 0);
}

TEST(SidePanelFrame, TheWindowsWidthBoundsThePanelAndItsDragIsKept) {
    Window w;
    app::App& a = w.open_rich();
    w.settle();
    EXPECT_EQ(w.panel_width(), 280);
    // Content of at most 520 points: exactly 200, the setting untouched.
    for (const float narrow : {520.0f, 400.0f}) {
        w.f.h.resize({narrow, 700});
        w.settle();
        EXPECT_EQ(w.panel_width(), 200) << narrow;
        EXPECT_TRUE(a.panel_squeezed);
        EXPECT_EQ(a.settings.settings.panel_width, 280);
    }
    w.f.h.resize({1000, 700});
    w.settle();
    EXPECT_EQ(w.panel_width(), 280);
    EXPECT_FALSE(a.panel_squeezed);

    // Dragged by its edge: the width becomes the setting.
    a.settings.save_deadline.reset();
    w.frame({uitest::move({281, 400})});
    w.frame({uitest::press({281, 400}, true)});
    w.frame({uitest::move({320, 400})});
    w.frame({uitest::move({350, 400})});
    w.frame({uitest::press({350, 400}, false)});
    w.settle();
    EXPECT_EQ(w.panel_width(), 350);
    EXPECT_EQ(a.settings.settings.panel_width, 350);
    EXPECT_TRUE(a.settings.save_deadline);

    // A window that presses it against its largest width keeps the setting, and widening
    // gives it back.
    w.f.h.resize({600, 700});
    w.settle();
    EXPECT_EQ(w.panel_width(), 280);
    EXPECT_TRUE(a.panel_squeezed);
    EXPECT_EQ(a.settings.settings.panel_width, 350);
    w.f.h.resize({1000, 700});
    w.settle();
    EXPECT_EQ(w.panel_width(), 350);
    EXPECT_FALSE(a.panel_squeezed);
}

}  // namespace
