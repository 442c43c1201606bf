/*
 * Drives the dialog button rows through a test harness, pressing each button with the pointer or
 * through its accessibility node, and checks which output slot it sets. Rows resets the slots to a
 * starting value at the top of every frame and draws all four rows under separate ID scopes. The
 * buttons only set their slot and never clear it. The association row is also checked for spacing
 * and saved as a picture.
 */
#include "app/dialog_buttons.h"

#include "harness.h"
#include "support/draw_raster.h"
#include "support/theme_colours.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace {

using app::AssocChoice;
using app::LinkChoice;

// The four windows' slots, as a window sets them to "nothing" before each frame.
struct Slots {
    // Defaults are the "nothing" values, so Slots{} means no button was pressed.
    bool go = false, cancel = false;
    LinkChoice link = LinkChoice::Nothing;
    AssocChoice assoc = AssocChoice::Nothing;
    bool cancel_opening = false;
    // Defaulted equality lets a whole outcome be compared in one expectation.
    friend bool operator==(const Slots&, const Slots&) = default;
};

struct Rows {
    uitest::Harness h{{600, 300}};
    Slots start;  // what the slots hold before the buttons run
    Slots slots;  // after the last frame
    ui::FrameOutput last;
    std::function<void(ui::Context&)> body() {
        return uitest::Harness::in_window([this](ui::Context& ctx) {
            // Copying start every frame mirrors a window resetting its slots. A value read after a
            // frame therefore comes from start plus that frame's presses.
            slots = start;
            // Separate ID scopes keep the two Annuler buttons from sharing an ImGui ID.
            ImGui::PushID("goto");
            app::goto_buttons(ctx, slots.go, slots.cancel);
            ImGui::PopID();
            ImGui::PushID("link");
            app::link_dialog_button(ctx, slots.link);
            ImGui::PopID();
            ImGui::PushID("assoc");
            app::assoc_prompt_buttons(ctx, slots.assoc);
            ImGui::PopID();
            ImGui::PushID("opening");
            app::cancel_opening_button(ctx, slots.cancel_opening);
            ImGui::PopID();
        });
    }
    // The n-th button of that label (the two "Annuler" differ by order).
    ui::AccessNode button(std::string_view label, int nth = 0) {
        // nth counts down only on matches, so nth 1 returns the second matching button. Here that
        // is the second Annuler, which the cases treat as the cancel-opening one.
        for (const auto& n : h.ctx.access().nodes())
            if (n.role == ui::AccessRole::Button && n.label == label && nth-- == 0) return n;
        // A missing button fails the test but returns an empty node, so the caller carries on.
        ADD_FAILURE() << label;
        return {};
    }
};

TEST(DialogButtons, EachButtonRecordsItsValue) {
    struct Case {
        const char* label;
        int nth;
        Slots want;
    };
    const Case cases[] = {
        {"Aller", 0, {true, false, LinkChoice::Nothing, AssocChoice::Nothing, false}},
        {"Annuler", 0, {false, true, LinkChoice::Nothing, AssocChoice::Nothing, false}},
        {"Terminé", 0, {false, false, LinkChoice::Done, AssocChoice::Nothing, false}},
        {"Associer", 0, {false, false, LinkChoice::Nothing, AssocChoice::Associate, false}},
        {"Plus tard", 0, {false, false, LinkChoice::Nothing, AssocChoice::Later, false}},
        {"Ne plus demander", 0, {false, false, LinkChoice::Nothing, AssocChoice::Never, false}},
        {"Annuler", 1, {false, false, LinkChoice::Nothing, AssocChoice::Nothing, true}},
    };
    for (bool by_pointer : {true, false}) {
        for (const Case& c : cases) {
            Rows r;
            const auto body = r.body();
            r.h.settle(body);
            EXPECT_EQ(r.slots, Slots{}) << "nothing pressed yet";
            const ui::AccessNode b = r.button(c.label, c.nth);
            // The frame in which the press lands; the slots live for that frame only.
            Slots pressed;
            const auto watch = [&](ui::Context& ctx) {
                body(ctx);
                // Slots are reset every frame, so the frame whose slots differ from the defaults
                // is captured here. Otherwise a later settle frame would overwrite it.
                if (!(r.slots == Slots{})) pressed = r.slots;
            };
            if (by_pointer) {
                // The pointer is moved onto the button one frame before the press and release
                // arrive together.
                r.h.frame({uitest::move(ui::center(b.rect))}, watch);
                r.h.frame({uitest::press(ui::center(b.rect), true), uitest::press(ui::center(b.rect), false)}, watch);
            } else {
                // An access action presses the button with no pointer input at all.
                r.h.frame({ui::ev::AccessAction{b.id}}, watch);
            }
            r.h.settle(watch);
            EXPECT_EQ(pressed, c.want) << c.label << " " << c.nth << (by_pointer ? " clicked" : " by access action");
        }
    }
}

// A flag already set stays set: "Aller" with Enter in the same frame, or "Annuler" then.
TEST(DialogButtons, FlagsSetBeforeStaySet) {
    Rows r;
    // Starts with go already set, as when Enter set it earlier in the frame. Pressing Aller keeps
    // it, and pressing Annuler adds cancel without clearing it.
    r.start.go = true;
    const auto body = r.body();
    r.h.settle(body);
    EXPECT_TRUE(r.slots.go);
    const ui::AccessNode go = r.button("Aller");
    r.h.frame({ui::ev::AccessAction{go.id}}, body);
    EXPECT_TRUE(r.slots.go);
    EXPECT_FALSE(r.slots.cancel);
    r.h.frame({ui::ev::AccessAction{r.button("Annuler").id}}, body);
    EXPECT_TRUE(r.slots.go);
    EXPECT_TRUE(r.slots.cancel);
}

TEST(DialogButtons, AssociationButtonsAreEightApart) {
    Rows r;
    const auto body = r.body();
    // Light palette colours are set before drawing, so the saved picture uses them.
    fixtures::use_palette_colours(view::LIGHT_PALETTE);
    r.h.settle(body);
    const auto a = r.button("Associer"), b = r.button("Plus tard"), c = r.button("Ne plus demander");
    // Adjacent association buttons are 8 pixels apart and share one top edge.
    EXPECT_FLOAT_EQ(b.rect.min.x - a.rect.max.x, 8);
    EXPECT_FLOAT_EQ(c.rect.min.x - b.rect.max.x, 8);
    EXPECT_FLOAT_EQ(a.rect.min.y, c.rect.min.y);
    r.last = r.h.frame({}, body);
    // Rasterizes the top 140 pixels of the last frame so a person can look at the row.
    fixtures::write_picture("dialog_buttons", fixtures::rasterize(*r.last.draw_data, *r.h.ctx.text().fonts, {{0, 0}, {600, 140}}));
}

}  // namespace
