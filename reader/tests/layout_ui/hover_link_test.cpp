// Link areas in headless frames on synthetic input: a click chooses the link under the pointer (the
// later of two overlapping areas), only the visible part of an area reacts, and hovering shows the
// pointing hand and the link's description.
#include "layout_ui/hover_link.h"

#include "harness.h"
#include "page_doc.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

namespace names = qr::read::names;
namespace page = qr::read::page;

// Wraps a literal in the shared string type that the parts of a Named link hold.
names::SharedText shared(const char* s) { return std::make_shared<const std::string>(s); }

// Drives hover_link through headless frames, appending each link index it returns to chosen; last
// keeps the latest frame's output for cursor checks.
struct LinkFrames {
    uitest::Harness h;
    std::shared_ptr<const qr::read::doc::Document> doc;
    page::Page page;
    std::vector<layout::LinkArea> areas;
    std::optional<gfx::Rect> clip;  // pushed around the call when set
    std::vector<std::uint16_t> chosen;
    ui::FrameOutput last;

    // Forty bytes split into rows starting at 0 and 20 make two pages, so offset 25 is described
    // as "Page 2". Link 2 also has a special target, Menu 5, and that is what its tooltip shows.
    LinkFrames() {
        // Two pages: links to offset 25 name page 2.
        testsupport::PageDoc d;
        d.text = testsupport::Bytes(40, 'x');
        d.sections[1] = testsupport::rows({0, 20}, {0, 0});
        doc = d.open();
        EXPECT_TRUE(doc) << d.open_error;
        page.links = {{{names::LinkRef::Offset{25}}, 0, 1},
                      {{names::LinkRef::Named{{shared("Autre"), shared("p.html"), shared("")}}}, 1, 2},
                      {{names::LinkRef::Unresolved{0x7FF00005}}, 2, 3}};
        page.special_links = {{2, {page::SpecialTarget::Menu{5}}}};
    }

    // The clip is pushed only around the hover_link call, so it limits nothing but the areas' hit
    // testing.
    void frame(std::vector<ui::Event> events = {}) {
        last = h.frame(std::move(events), uitest::Harness::in_window([this](ui::Context& c) {
            ui::Ui ui(c);
            if (clip) ImGui::PushClipRect({clip->min.x, clip->min.y}, {clip->max.x, clip->max.y}, true);
            const auto r = layout_ui::hover_link(ui, ui::Id::from("links").with(std::uint64_t(3)), areas, page, *doc);
            if (clip) ImGui::PopClipRect();
            if (r) chosen.push_back(*r);
        }));
    }
    // Four empty frames let hover and tooltip state catch up after each input.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    void hover(ui::Pos2 p) {
        frame({uitest::move(p)});
        settle();
    }
    // The move comes one frame before the press and release, so the pointer is already over the
    // area when the button goes down.
    void click(ui::Pos2 p, ui::PointerButton b = ui::PointerButton::Primary) {
        frame({uitest::move(p)});
        frame({uitest::press(p, true, b), uitest::press(p, false, b)});
        settle();
    }
    // Tooltips are read from the accessibility tree, one label per Tooltip node.
    std::vector<std::string> tooltips() {
        std::vector<std::string> out;
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == ui::AccessRole::Tooltip) out.push_back(n.label);
        return out;
    }
};

// Each area is min x, min y, max x, max y, then a link index.
const std::vector<layout::LinkArea> AREAS = {
    {10, 10, 110, 30, 0},
    {10, 40, 110, 60, 1},
    {60, 40, 160, 60, 2},  // over the right half of the one before
    {10, 70, 110, 90, 9},  // past the page's links
};

TEST(HoverLink, ClickChoosesTheLinkUnderThePointerTheLaterAreaWinning) {
    LinkFrames f;
    f.areas = AREAS;
    f.settle();
    f.click({20, 20});
    f.click({20, 50});
    // The point lies in both the second and third areas, and the later one wins.
    f.click({100, 50});  // both the second and third areas
    f.click({150, 50});
    // Index 9 is returned as given even though the page has only three links.
    f.click({20, 80});
    EXPECT_EQ(f.chosen, (std::vector<std::uint16_t>{0, 1, 2, 2, 9})) << "one choice per click";
    f.click({300, 300});
    f.click({20, 20}, ui::PointerButton::Secondary);
    f.click({20, 20}, ui::PointerButton::Middle);
    EXPECT_EQ(f.chosen.size(), 5u) << "nothing outside the areas, nothing for other buttons";
}

TEST(HoverLink, HoverShowsThePointingHandAndTheLinkDescription) {
    LinkFrames f;
    f.areas = AREAS;
    struct Case {
        ui::Pos2 at;
        const char* tooltip;
    };
    const Case cases[] = {
        {{20, 20}, "Page 2"},
        {{20, 50}, "Autre ▸ p.html"},
        {{100, 50}, "Menu 5 (non pris en charge)"},
        {{20, 80}, "Lien non résolu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        f.hover(c.at);
        EXPECT_EQ(f.last.cursor, ui::CursorIcon::PointingHand);
        EXPECT_EQ(f.tooltips(), std::vector<std::string>{c.tooltip});
    }
    f.hover({300, 300});
    EXPECT_EQ(f.last.cursor, ui::CursorIcon::Default);
    EXPECT_TRUE(f.tooltips().empty());
    EXPECT_TRUE(f.chosen.empty()) << "hovering chooses nothing";
}

TEST(HoverLink, OnlyTheVisiblePartOfAnAreaReacts) {
    LinkFrames f;
    // The clip covers 0 to 100 on each axis: the first area shows only up to x 100, and the second
    // lies wholly outside.
    f.clip = gfx::Rect{{0, 0}, {100, 100}};
    f.areas = {{50, 10, 150, 30, 1}, {120, 120, 200, 200, 0}};
    f.settle();
    f.hover({130, 20});
    EXPECT_EQ(f.last.cursor, ui::CursorIcon::Default) << "the part outside the clip";
    EXPECT_TRUE(f.tooltips().empty());
    f.click({130, 20});
    f.click({150, 150});
    EXPECT_TRUE(f.chosen.empty());
    f.hover({70, 20});
    EXPECT_EQ(f.last.cursor, ui::CursorIcon::PointingHand);
    f.click({70, 20});
    EXPECT_EQ(f.chosen, std::vector<std::uint16_t>{1});
}

}  // namespace
