// The link window: its texts per kind, and what its address, "Terminé" and Escape do.
#include "app/app.h"
#include "app/link_window.h"

#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixtures::AppFixture;

TEST(LinkWindow, TextsPerKind) {
    const struct {
        app::LinkKind kind;
        const char* address;
        const char* title;
        const char* shown;
    } table[] = {
        {app::LinkKind::Web, "https://x.fr/a", "Lien web", "https://x.fr/a"},
        {app::LinkKind::Mail, "mailto:a:b@c.fr", "Lien courriel", "a:b@c.fr"},
        {app::LinkKind::Telephone, "tel:+331", "Lien téléphone", "+331"},
    };
    for (const auto& c : table) {
        const app::LinkTexts t = app::link_texts(c.kind, c.address);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.shown, c.shown);
    }
}

void settle(AppFixture& f) {
    for (int i = 0; i < 3; ++i) f.frame();
}

TEST(LinkWindow, AddressClickInACaptureOpensNothing) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.shell_open_allowed = false;
    a.show_link_dialog("tel:+33123");
    a.show_link_dialog("https://u:pw@x.fr/");  // a new link replaces the address
    settle(f);
    ASSERT_TRUE(f.h.ctx.access().find(ui::AccessRole::Window, "Lien web"));
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, "https://u:pw@x.fr/");
    ASSERT_TRUE(link);
    fixtures::LogCapture log;
    f.frame({ui::ev::AccessAction{link->id}});
    EXPECT_FALSE(a.link_address);
    EXPECT_EQ(a.notice, "adresse non ouverte (capture) : https://u:pw@x.fr/");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"URL https://u:***@x.fr/ not opened: a capture"});
}

TEST(LinkWindow, DoneAndEscapeCloseWithoutOpening) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        AppFixture f;
        app::App& a = f.make_with(std::nullopt);
        a.shell_open_allowed = false;
        a.show_link_dialog("mailto:a@b.fr");
        settle(f);
        fixtures::LogCapture log;
        if (escape) {
            f.frame({uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
        } else {
            const auto done = f.h.ctx.access().find(ui::AccessRole::Button, "Terminé");
            ASSERT_TRUE(done);
            f.frame({ui::ev::AccessAction{done->id}});
        }
        EXPECT_FALSE(a.link_address);
        EXPECT_FALSE(a.notice);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(LinkWindow, RefusedAddressIsToldTwice) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.show_link_dialog("https://x.fr/a b");
    settle(f);
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, "https://x.fr/a b");
    ASSERT_TRUE(link);
    fixtures::LogCapture log;
    f.frame({ui::ev::AccessAction{link->id}});
    EXPECT_EQ(a.notice, "https://x.fr/a b : adresse avec un espace ou un caractère de contrôle");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"URL https://x.fr/a b refused: adresse avec un espace ou un caractère de contrôle"});
}

}  // namespace
