/*
 * Checks how the side panel's tab bar, row list and add-bookmark button draw and respond, by
 * running frames through a test harness, finding widgets in its accessibility tree and rasterising
 * the draw data to test pixel colours. Panel stacks the three pieces in a 320 by 560 window and
 * records each frame's SidebarAction when one is reported. LongList puts the row list alone in a
 * scrolling child, so that what it draws can be compared with a child tall enough for every row.
 * Each interaction sends event frames, then settles with four empty frames before its results are
 * read.
 */
#include "sidebar/side_panel.h"

#include "app/commands.h"
#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using sidebar::SidebarAction;
using sidebar::SidebarRow;
using sidebar::SidebarTab;

// The detail is fixed and the row is always resolved; created and offset are kept so that Rename
// actions can be checked against them.
SidebarRow bookmark(std::string label, std::uint64_t created, std::uint32_t offset, bool selected = false) {
    SidebarRow r;
    r.kind = SidebarRow::BOOKMARK;
    r.created = created;
    r.offset = offset;
    r.label = std::move(label);
    r.detail = "Page 3 · 14/02/2024";
    r.resolved = true;
    r.selected = selected;
    return r;
}

// Leaves kind at its default, so the row is not a bookmark; the detail reads "Page 2" or "Non
// résolu" according to resolved.
SidebarRow entry(std::string label, bool resolved, std::string hover = {}) {
    SidebarRow r;
    r.label = std::move(label);
    r.detail = resolved ? "Page 2" : "Non résolu";
    r.hover = std::move(hover);
    r.resolved = resolved;
    return r;
}

// The panel's pieces stacked as the side panel stacks them, in a window 320 points wide.
struct Panel {
    // The tests take 304 points as the content width inside this 320-point window, as in 304 - 16
    // for a row.
    uitest::Harness h{{320, 560}};
    view::UiPalette palette = view::LIGHT_PALETTE;
    SidebarTab tab = SidebarTab::Signets;
    std::vector<SidebarRow> rows;
    std::string hint = "Aucun document ouvert";
    std::optional<sidebar::BookmarkRename> rename;
    sidebar::RowHeights heights;
    // With a document key, bookmark rows offer renaming; ContextMenusByTab clears it to check the
    // menu without it.
    std::optional<config::DocumentKey> document = config::DocumentKey{"/docs/livre.pdb", 1000, 42};
    bool can_add = true;
    std::vector<SidebarAction> actions;
    ui::FrameOutput last;

    // Starts the ImGui frame and applies the palette's colours before drawing inside the harness
    // window.
    std::function<void(ui::Context&)> body() {
        return [this](ui::Context& ctx) {
            ctx.ensure_imgui_frame();
            fixtures::use_palette_colours(palette);
            uitest::Harness::in_window([this](ui::Context& ctx) { draw(ctx); })(ctx);
        };
    }
    // Item spacing is set to zero so that the dummies alone fix the gaps: 12 points above the
    // tabs, 8 between the tabs and the list, and 12 before the button.
    void draw(ui::Context& ctx) {
            SidebarAction action;
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            const float w = ImGui::GetContentRegionAvail().x;
            ImGui::Dummy(ImVec2(0, 12));
            sidebar::tab_bar(ctx, w, palette, tab, action);
            ImGui::Dummy(ImVec2(0, 8));
            sidebar::row_list(ctx, rows, hint, palette, w, tab, rename, document ? &*document : nullptr, heights, action);
            ImGui::Dummy(ImVec2(0, 12));
            sidebar::add_bookmark_button(ctx, palette, w, can_add, app::shortcut_text(app::Command::AddBookmark),
                                         action);
            ImGui::PopStyleVar();
            // Only frames that report something add an entry, so actions lists the clicks that had
            // an effect, in order.
            if (!std::holds_alternative<std::monostate>(action)) actions.push_back(action);
    }
    // Keeps the frame's output so that the cursor and draw data of the latest frame can be
    // checked.
    void frame(std::vector<ui::Event> events = {}) { last = h.frame(std::move(events), body()); }
    // Four frames with no events, so that whatever the last events changed has reached last and
    // the access tree.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // A missing node fails the test but returns an empty node, so the test can go on and report
    // further failures.
    ui::AccessNode node(ui::AccessRole role, std::string_view label) {
        auto n = h.ctx.access().find(role, label);
        EXPECT_TRUE(n) << label;
        return n.value_or(ui::AccessNode{});
    }
    bool has_tooltip(std::string_view text) { return h.ctx.access().find(ui::AccessRole::Tooltip, text).has_value(); }
    std::size_t tooltips() {
        std::size_t n = 0;
        for (const auto& a : h.ctx.access().nodes()) n += a.role == ui::AccessRole::Tooltip;
        return n;
    }
    ui::FrameOutput hover(const ui::AccessNode& n) {
        frame({uitest::move(ui::center(n.rect))});
        settle();
        return last;
    }
    // The pointer moves in its own frame before the press and release, which then arrive together
    // in the next frame.
    void click(ui::Pos2 p, ui::PointerButton b = ui::PointerButton::Primary) {
        frame({uitest::move(p)});
        frame({uitest::press(p, true, b), uitest::press(p, false, b)});
        settle();
    }
    void click(const ui::AccessNode& n, ui::PointerButton b = ui::PointerButton::Primary) { click(ui::center(n.rect), b); }
    // Rasterises the latest frame over the whole window.
    gfx::ColorImage picture() {
        return fixtures::rasterize(*last.draw_data, *h.ctx.text().fonts, {{0, 0}, {320, 560}});
    }
    std::vector<std::string> menu_items() {
        std::vector<std::string> out;
        for (const auto& a : h.ctx.access().nodes())
            if (a.role == ui::AccessRole::MenuItem) out.push_back(a.label);
        return out;
    }
};

// A small patch well inside a rectangle, away from rounded corners and text.
gfx::Rect patch(const gfx::Rect& r) { return {{r.min.x + 9, r.min.y + 3}, {r.min.x + 11, r.min.y + 5}}; }

// Every click reports a ChangeTab, including the click on Sommaire, which is already current.
// Afterwards, with the pointer on Récents, each tab's fill shows its state.
TEST(SidePanel, TabsReportEveryClickAndShowTheirState) {
    Panel p;
    p.tab = SidebarTab::Sommaire;
    p.settle();
    for (std::string_view label : sidebar::TAB_LABELS) p.click(p.node(ui::AccessRole::Button, label));
    EXPECT_EQ(p.actions, (std::vector<SidebarAction>{sidebar::ChangeTab{SidebarTab::Signets}, sidebar::ChangeTab{SidebarTab::Sommaire},
                                                     sidebar::ChangeTab{SidebarTab::Recents}}));
    // Pointer on Récents: Sommaire is current, Récents hovered, Signets neither.
    const auto out = p.hover(p.node(ui::AccessRole::Button, "Récents"));
    EXPECT_EQ(out.cursor, ui::CursorIcon::PointingHand);
    const gfx::ColorImage img = p.picture();
    // A count of 0 pixels differing by more than 1 means the patch is filled with that colour
    // throughout.
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(p.node(ui::AccessRole::Button, "Sommaire").rect), p.palette[view::Tone::AccentSoft], 1), 0);
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(p.node(ui::AccessRole::Button, "Récents").rect), p.palette[view::Tone::Background], 1), 0);
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(p.node(ui::AccessRole::Button, "Signets").rect), p.palette[view::Tone::Surface], 1), 0);
    const auto tab = p.node(ui::AccessRole::Button, "Signets").rect;
    // The three tabs share the content width less 32 points: 272 / 3, about 90.67 points each.
    EXPECT_FLOAT_EQ(tab.width(), (304.0f - 32) / 3);
    EXPECT_FLOAT_EQ(tab.height(), 34);
}

// Rows are inset 8 points on each side of the content, which starts at x = 8, so a row spans 288
// points from x = 16.
TEST(SidePanel, RowsByState) {
    Panel p;
    p.tab = SidebarTab::Sommaire;
    p.rows = {entry("Préface", true), entry("Chapitre 1", true), entry("Annexe perdue", false, "La cible n’a pas été trouvée")};
    p.rows[0].selected = true;
    p.settle();
    const auto preface = p.node(ui::AccessRole::Button, "Préface");
    const auto chapter = p.node(ui::AccessRole::Button, "Chapitre 1");
    const auto lost = p.node(ui::AccessRole::Button, "Annexe perdue");
    EXPECT_FLOAT_EQ(chapter.rect.width(), 304 - 16);
    EXPECT_FLOAT_EQ(chapter.rect.min.x, 8 + 8);

    p.hover(chapter);
    gfx::ColorImage img = p.picture();
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(preface.rect), p.palette[view::Tone::AccentSoft], 1), 0) << "selected";
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(chapter.rect), p.palette[view::Tone::Background], 1), 0) << "hovered";
    EXPECT_EQ(p.last.cursor, ui::CursorIcon::PointingHand);
    // No tooltip appears when the label fits and the row has no hover text.
    EXPECT_EQ(p.tooltips(), 0u) << "a label that fits and no hover text";

    // The unresolved row: faint, no fill, no hand, no click; its hover text still shows.
    p.hover(lost);
    img = p.picture();
    EXPECT_EQ(fixtures::pixels_unlike(img, patch(lost.rect), p.palette[view::Tone::Surface], 1), 0);
    EXPECT_EQ(p.last.cursor, ui::CursorIcon::Default);
    EXPECT_TRUE(p.has_tooltip("La cible n’a pas été trouvée"));
    // Inside the unresolved row, away from its left 12 points and its top and bottom 10, some
    // pixels are not Surface, so the row shows text.
    EXPECT_GT(fixtures::pixels_unlike(img, {{lost.rect.min.x + 12, lost.rect.min.y + 10}, {lost.rect.max.x, lost.rect.max.y - 10}},
                                      p.palette[view::Tone::Surface], 4),
              0);
    // The count equals the whole area: no pixel comes within 90 of the text colour, so the text is
    // drawn faint.
    EXPECT_EQ(fixtures::pixels_unlike(img, {{lost.rect.min.x + 12, lost.rect.min.y + 10}, {lost.rect.max.x, lost.rect.max.y - 10}},
                                      p.palette[view::Tone::Text], 90),
              (lost.rect.width() - 12) * (lost.rect.height() - 20))
        << "nothing in the text colour";
    // The click on the unresolved row reports nothing; Activate carries the index of the clicked
    // row in rows.
    p.click(lost);
    p.click(chapter);
    EXPECT_EQ(p.actions, std::vector<SidebarAction>{sidebar::Activate{1}});

    // Contents rows have no context menu.
    p.click(chapter, ui::PointerButton::Secondary);
    EXPECT_TRUE(p.menu_items().empty());
}

// A label too long for two lines is shown cut, and its whole text appears in the row's tooltip.
TEST(SidePanel, ALongLabelIsCutToTwoLinesWithTheWholeOnHover) {
    const std::string long_label =
        "Un très long signet dont le libellé occupe sans peine trois lignes entières dans la largeur du panneau latéral";
    Panel p;
    p.rows = {bookmark(long_label, 10, 100), bookmark("Court", 11, 200)};
    p.rows[1].hover = "Note";
    p.settle();
    const auto cut = p.node(ui::AccessRole::Button, long_label);
    const auto short_row = p.node(ui::AccessRole::Button, "Court");
    // Two label lines where the short row has one.
    EXPECT_NEAR(cut.rect.height() - short_row.rect.height(), short_row.rect.height() - 10 - 2 - 10 - 13, 3);
    p.hover(cut);
    EXPECT_TRUE(p.has_tooltip(long_label));
    p.rows[0].hover = "Page 3";
    p.settle();
    // Once the row has hover text, the tooltip shows the label and that text on separate lines.
    EXPECT_TRUE(p.has_tooltip(long_label + "\nPage 3"));
    p.hover(short_row);
    EXPECT_TRUE(p.has_tooltip("Note"));
    // Only the hovered row's tooltip is present.
    EXPECT_EQ(p.tooltips(), 1u);
}

// Opens the rename of the bookmark row `label` through its context menu.
void start_rename(Panel& p, std::string_view label) {
    // A bookmark row's context menu lists Renommer and then Supprimer while a document key is set.
    p.click(p.node(ui::AccessRole::Button, label), ui::PointerButton::Secondary);
    EXPECT_EQ(p.menu_items(), (std::vector<std::string>{"Renommer", "Supprimer"}));
    p.click(p.node(ui::AccessRole::MenuItem, "Renommer"));
}

// Each case selects the field's text with A and the ctrl modifiers, types a replacement, and ends
// the rename in its own way. Surrounding blanks are trimmed but inner spaces are kept. Escape, or
// text made only of blanks (including a tab and a no-break space), ends the rename with no action.
TEST(SidePanel, RenameFlow) {
    struct Case {
        const char* name;
        std::vector<ui::Event> edit;  // what the user does once the field has the keyboard
        std::optional<std::string> label;  // the new label, none when the old one stays
    };
    const ui::Modifiers ctrl{false, true, false, true};
    const Case cases[] = {
        {"new text, then a click outside", {uitest::key(ui::Key::A, true, ctrl), ui::ev::Text{"  Nouveau   nom "}}, "Nouveau   nom"},
        {"Enter", {uitest::key(ui::Key::A, true, ctrl), ui::ev::Text{"Fin"}, uitest::key(ui::Key::Enter)}, "Fin"},
        {"Escape", {uitest::key(ui::Key::A, true, ctrl), ui::ev::Text{"Perdu"}, uitest::key(ui::Key::Escape)}, std::nullopt},
        {"only blanks", {uitest::key(ui::Key::A, true, ctrl), ui::ev::Text{" \t\u00A0 "}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Panel p;
        p.rows = {bookmark("Chapitre 1", 10, 100), bookmark("Chapitre 2", 20, 200)};
        p.settle();
        start_rename(p, "Chapitre 2");
        // The rename starts with the row's label as its text, the panel's document key, and the
        // row's creation time, 20.
        ASSERT_TRUE(p.rename) << c.name;
        EXPECT_EQ(p.rename->text, "Chapitre 2");
        EXPECT_EQ(p.rename->key, *p.document);
        EXPECT_EQ(p.rename->created, 20u);
        EXPECT_TRUE(p.rename->focused) << c.name << ": the field took the keyboard on its first frame";
        EXPECT_TRUE(p.h.ctx.wants_keyboard_input()) << c.name;
        EXPECT_TRUE(p.h.ctx.access().find(ui::AccessRole::TextField, "Chapitre 2")) << c.name;
        // While the rename is open, the row's button is replaced by the text field.
        EXPECT_FALSE(p.h.ctx.access().find(ui::AccessRole::Button, "Chapitre 2")) << c.name << ": only the field shows";

        for (const ui::Event& e : c.edit) p.frame({e});
        p.settle();
        // Point (300, 540) lies below the rows; the first and last cases end this way.
        if (p.rename) p.click(ui::Pos2{300, 540});  // a click elsewhere ends it
        EXPECT_FALSE(p.rename) << c.name;
        if (c.label) {
            ASSERT_EQ(p.actions.size(), 1u) << c.name;
            // Rename carries the document key, the new label, and the row's created time (20) and
            // offset (200).
            EXPECT_EQ(p.actions[0], (SidebarAction{sidebar::Rename{*p.document, *c.label, 20, 200}})) << c.name;
        } else {
            EXPECT_TRUE(p.actions.empty()) << c.name;
        }
    }
}

// A recent file's menu has only Retirer de la liste, even for an unresolved row; Remove carries
// the row's index.
TEST(SidePanel, ContextMenusByTab) {
    Panel p;
    p.tab = SidebarTab::Recents;
    p.rows = {entry("livre.pdb", true), entry("perdu.pdb", false)};
    p.settle();
    p.click(p.node(ui::AccessRole::Button, "perdu.pdb"), ui::PointerButton::Secondary);
    EXPECT_EQ(p.menu_items(), std::vector<std::string>{"Retirer de la liste"});
    p.click(p.node(ui::AccessRole::MenuItem, "Retirer de la liste"));
    EXPECT_EQ(p.actions, std::vector<SidebarAction>{sidebar::Remove{1}});

    // Bookmarks without a document key: they can be removed, not renamed.
    Panel b;
    b.document.reset();
    b.rows = {bookmark("Chapitre 1", 10, 100)};
    b.settle();
    b.click(b.node(ui::AccessRole::Button, "Chapitre 1"), ui::PointerButton::Secondary);
    EXPECT_EQ(b.menu_items(), std::vector<std::string>{"Supprimer"});
    b.click(b.node(ui::AccessRole::MenuItem, "Supprimer"));
    EXPECT_EQ(b.actions, std::vector<SidebarAction>{sidebar::Remove{0}});
}

// The hint starts 20 points past the content edge at 8, wraps to more than one line, and stays
// left of x = 312.
TEST(SidePanel, EmptyTabShowsItsHint) {
    Panel p;
    p.hint = "Aucun signet. « + Ajouter un signet ici » (Ctrl+D) retient l’endroit lu.";
    p.settle();
    const auto hint = p.node(ui::AccessRole::Label, p.hint);
    EXPECT_FLOAT_EQ(hint.rect.min.x, 8 + 20);
    EXPECT_GT(hint.rect.height(), 20) << "wrapped within the panel";
    EXPECT_LE(hint.rect.max.x, 312);
}

// Runs once disabled and once enabled. The button is 280 by 40 points in both runs, and its
// tooltip shows the shortcut in both. Only the enabled button takes the hand cursor and fills with
// AccentSoft under the pointer.
TEST(SidePanel, AddBookmarkButton) {
    for (bool enabled : {false, true}) {
        Panel p;
        p.can_add = enabled;
        p.settle();
        const auto button = p.node(ui::AccessRole::Button, "+ Ajouter un signet ici");
        EXPECT_FLOAT_EQ(button.rect.width(), 304 - 24);
        EXPECT_FLOAT_EQ(button.rect.height(), 40);
        EXPECT_EQ(button.clickable, enabled);
        const auto out = p.hover(button);
        EXPECT_TRUE(p.has_tooltip("Ajouter un signet ici (Ctrl+D)")) << "also when disabled";
        EXPECT_EQ(out.cursor, enabled ? ui::CursorIcon::PointingHand : ui::CursorIcon::Default);
        const gfx::ColorImage img = p.picture();
        fixtures::write_picture(enabled ? "add_bookmark_hovered" : "add_bookmark_disabled", img);
        EXPECT_EQ(fixtures::pixels_unlike(img, patch(button.rect), enabled ? p.palette[view::Tone::AccentSoft] : p.palette[view::Tone::Surface], 1), 0) << enabled;
        // The outline's top edge from the top-left corner: 4 on, 3 off, 4 on.
        const auto y = button.rect.min.y;
        const auto x = button.rect.min.x;
        // Counts whether the one pixel of the top edge at dx from the left differs from Border by
        // more than 12.
        const auto px = [&](float dx) { return fixtures::pixels_unlike(img, {{x + dx, y}, {x + dx + 1, y + 1}}, p.palette[view::Tone::Border], 12); };
        // Dashes cover dx 0 to 3 and 7 to 10, with gaps at 4 to 6 and 11 to 13: so pixels 1, 2, 8
        // and 9 are on the border colour, and pixels 5 and 12 are not.
        EXPECT_EQ(px(1) + px(2) + px(8) + px(9), 0) << enabled << ": dashes";
        EXPECT_EQ(px(5) + px(12), 2) << enabled << ": gaps";
        p.click(button);
        // A click on the disabled button reports nothing.
        EXPECT_EQ(p.actions.size(), enabled ? 1u : 0u);
    }
}

// A long list in a scrolling child as the panel has it, scrolled by hand.
struct LongList {
    uitest::Harness h;
    view::UiPalette palette = view::LIGHT_PALETTE;
    std::vector<SidebarRow> rows;
    std::optional<sidebar::BookmarkRename> rename;
    sidebar::RowHeights heights;
    config::DocumentKey document{"/docs/livre.pdb", 1000, 42};
    std::vector<SidebarAction> actions;
    float list_height;
    // Applied once at the start of the child's next frame, then cleared by std::exchange.
    std::optional<float> scroll_to;
    // Read inside the child after the rows are drawn: end is the content height, and top is the
    // child's y, which drawn() uses to map screen positions back into the list.
    float scroll = 0, scroll_max = 0, top = 0, end = 0;  // the child's, as last drawn

    // The window is 100 points taller than the list. Each third row has a two-line label. Row i is
    // created at 1000 + i with offset 10 i, so row 250, the one selected, has 1250 and 2500.
    explicit LongList(float height) : h({320, height + 100}), list_height(height) {
        for (std::uint32_t i = 0; i < 400; ++i)
            rows.push_back(bookmark(i % 3 == 0 ? "Un signet au libellé assez long pour tenir sur deux lignes " + std::to_string(i)
                                               : "Signet " + std::to_string(i),
                                    1000 + i, 10 * i));
        rows[250].selected = true;
    }
    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            fixtures::use_palette_colours(palette);
            SidebarAction action;
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            ImGui::BeginChild("##long-list", ImVec2(304, list_height), false);
            // The scroll is set before row_list runs, so the rows chosen in this frame already
            // follow it.
            if (scroll_to) ImGui::SetScrollY(*std::exchange(scroll_to, std::nullopt));
            sidebar::row_list(ctx, rows, "", palette, ImGui::GetContentRegionAvail().x, SidebarTab::Signets, rename,
                              &document, heights, action);
            end = ImGui::GetCursorPosY();
            scroll = ImGui::GetScrollY();
            scroll_max = ImGui::GetScrollMaxY();
            top = ImGui::GetWindowPos().y;
            ImGui::EndChild();
            ImGui::PopStyleVar();
            if (!std::holds_alternative<std::monostate>(action)) actions.push_back(action);
        });
    }
    void frame(std::vector<ui::Event> events = {}) { h.frame(std::move(events), body()); }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    void click(ui::Pos2 p, ui::PointerButton b = ui::PointerButton::Primary) {
        frame({uitest::move(p)});
        frame({uitest::press(p, true, b), uitest::press(p, false, b)});
        settle();
    }
    // The rows drawn, by index, with their tops in the list's content (scroll undone).
    std::map<std::size_t, float> drawn() {
        // Rows are found by label. Each label carries its index, so each one names a single row,
        // and a rename's text field counts as its row.
        std::map<std::size_t, float> out;
        for (const ui::AccessNode& n : h.ctx.access().nodes()) {
            if (n.role != ui::AccessRole::Button && n.role != ui::AccessRole::TextField) continue;
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (n.label == rows[i].label) out[i] = n.rect.min.y - top + scroll;
        }
        return out;
    }
};

// The reference child is 30000 points tall, which draws all 400 rows and cannot scroll. The
// 400-point child must report the same content end, keep one height per row, and draw at most 12
// rows at each scroll position.
TEST(SidePanel, ALongListDrawsOnlyTheRowsInViewWhereTheWholeListPlacesThem) {
    // The whole list at once, in a child tall enough for every row.
    LongList whole(30000);
    whole.settle();
    const std::map<std::size_t, float> everywhere = whole.drawn();
    ASSERT_EQ(everywhere.size(), 400u);
    EXPECT_EQ(whole.scroll_max, 0);

    LongList l(400);
    l.settle();
    EXPECT_FLOAT_EQ(l.end, whole.end) << "the scroll bar spans every row";
    EXPECT_GT(l.scroll_max, 10000);
    EXPECT_EQ(l.heights.size(), 400u);
    for (const float at : {0.0f, 5000.0f, 9876.0f, l.scroll_max}) {
        l.scroll_to = at;
        l.settle();
        ASSERT_NEAR(l.scroll, at, 1);
        const std::map<std::size_t, float> seen = l.drawn();
        EXPECT_LE(seen.size(), 12u) << at;
        // The rows inside the list's 400 points are drawn, those outside it are not, and each
        // drawn row is where the whole list has it.
        for (const auto& [i, y] : everywhere) {
            // The row's height at the row width, 304 - 16 = 288 points, gives its bottom in the
            // list.
            const float below = y + sidebar::row_height(l.h.ctx, l.rows[i], l.palette, 304 - 16);
            // Rows inside the view by more than 1 point must be drawn, and rows outside it by 1
            // point must not; rows at the edges are left free.
            if (y >= l.scroll + 1 && below <= l.scroll + 399) {
                EXPECT_TRUE(seen.contains(i)) << "row " << i << " at " << at;
            }
            if (below <= l.scroll - 1 || y >= l.scroll + 401) {
                EXPECT_FALSE(seen.contains(i)) << "row " << i << " at " << at;
            }
            if (seen.contains(i)) {
                EXPECT_FLOAT_EQ(seen.at(i), y) << "row " << i << " at " << at;
            }
        }
    }
    // At the largest scroll position, the last row is among those drawn.
    EXPECT_TRUE(l.drawn().contains(399)) << "the last row at the end";

    // A click on a row scrolled into view activates that row.
    l.scroll_to = everywhere.at(250) - 100;
    l.settle();
    ASSERT_TRUE(l.drawn().contains(250));
    const auto selected = l.h.ctx.access().find(ui::AccessRole::Button, l.rows[250].label);
    ASSERT_TRUE(selected);
    l.click(ui::center(selected->rect));
    EXPECT_EQ(l.actions, std::vector<SidebarAction>{sidebar::Activate{250}});

    // A rename scrolled out of view keeps its field and ends as it would in view.
    l.actions.clear();
    l.click(ui::center(selected->rect), ui::PointerButton::Secondary);
    const auto rename_item = l.h.ctx.access().find(ui::AccessRole::MenuItem, "Renommer");
    ASSERT_TRUE(rename_item);
    l.click(ui::center(rename_item->rect));
    ASSERT_TRUE(l.rename);
    // Scrolling back to 0 puts row 250 out of view, but its text field is still drawn at its place
    // in the list and keeps the keyboard.
    l.scroll_to = 0;
    l.settle();
    EXPECT_TRUE(l.h.ctx.wants_keyboard_input());
    EXPECT_TRUE(l.h.ctx.access().find(ui::AccessRole::TextField, l.rows[250].label)) << "drawn out of view";
    EXPECT_FLOAT_EQ(l.drawn().at(250), everywhere.at(250));
    const ui::Modifiers ctrl{false, true, false, true};
    for (const ui::Event& e : std::vector<ui::Event>{uitest::key(ui::Key::A, true, ctrl), ui::ev::Text{"Ailleurs"},
                                                     uitest::key(ui::Key::Enter)})
        l.frame({e});
    l.settle();
    EXPECT_FALSE(l.rename);
    // Enter ends the rename with row 250's created time, 1250, and offset, 2500.
    EXPECT_EQ(l.actions, (std::vector<SidebarAction>{sidebar::Rename{l.document, "Ailleurs", 1250, 2500}}));

    // Rows gone from the list are forgotten.
    l.rows.resize(10);
    l.settle();
    EXPECT_EQ(l.heights.size(), 10u);
}

// Writes light and dark pictures, with the first row hovered, the long second row selected and the
// third unresolved; nothing else is asserted.
TEST(SidePanel, Pictures) {
    for (bool dark : {false, true}) {
        Panel p;
        p.palette = view::palette(dark);
        p.rows = {bookmark("Préface", 10, 100), bookmark("Un très long signet dont le libellé occupe trois lignes entières dans le panneau", 11, 200, true),
                  bookmark("Chapitre 4 — les voyages", 12, 300)};
        p.rows[2].resolved = false;
        p.settle();
        p.hover(p.node(ui::AccessRole::Button, "Préface"));
        fixtures::write_picture(dark ? "side_panel_dark" : "side_panel_light", p.picture());
    }
}

}  // namespace
