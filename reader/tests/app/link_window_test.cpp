// The link window: its texts per kind, and what its address, "Terminé" and Escape do.
#include "app/app.h"
#include "app/link_window.h"

#include "support/app_fixture.h"
#include "support/fake_program.h"
#include "support/file_bytes.h"
#include "support/log_capture.h"
#include "harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using fixtures::AppFixture;

TEST(LinkWindow, TextsPerKind) {
    const struct {
        app::LinkKind kind;
        const char* address;
        const char* title;
        const char* prompt;
        const char* shown;
    } table[] = {
        {app::LinkKind::Web, "https://x.fr/a", "Lien web", "Cliquez sur l'adresse pour l'ouvrir dans le navigateur :",
         "https://x.fr/a"},
        {app::LinkKind::Mail, "mailto:a:b@c.fr", "Lien courriel",
         "Cliquez sur l'adresse pour lancer votre application de courrier :", "a:b@c.fr"},
        {app::LinkKind::Telephone, "tel:+331", "Lien téléphone", "Cliquez sur le numéro pour l'appeler :", "+331"},
        {app::LinkKind::Telephone, "+331", "Lien téléphone", "Cliquez sur le numéro pour l'appeler :", "+331"},
    };
    for (const auto& c : table) {
        const app::LinkTexts t = app::link_texts(c.kind, c.address);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.prompt, c.prompt);
        EXPECT_EQ(t.shown, c.shown);
    }
}

void settle(AppFixture& f) {
    for (int i = 0; i < 3; ++i) f.frame();
}

// Activates the window's address, shown as `shown`, through the access tree.
void click_address(AppFixture& f, const std::string& shown) {
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, shown);
    ASSERT_TRUE(link) << shown;
    f.frame({ui::ev::AccessAction{link->id}});
}

// A fake xdg-open first on PATH that leaves a mark when it runs, and exits with `code`.
struct FakeOpener {
    fixtures::TempDir dir{"qr-link-opener"};
    std::filesystem::path mark = dir.path / "ran";
    std::optional<fixtures::ScopedEnv> path;
    explicit FakeOpener(int code) {
        fixtures::write_program(dir.path, "xdg-open", fmt::format("printf '%s' \"$1\" > '{}'; exit {}", mark.string(), code));
        path.emplace("PATH", dir.path.string() + ":/usr/bin:/bin");
    }
};

// A scripted run drops pointer input before the frame sees it; the access tree's activation
// still reaches the address, which is then only logged and told.
TEST(LinkWindow, AddressClickInACaptureOpensNothing) {
    FakeOpener opener(0);
    AppFixture f;
    app::AppStart start;
    start.scripted_run.emplace();
    start.scripted_run->output = f.dir.path / "shot.png";
    start.scripted_run->outcome = std::make_shared<config::ScreenshotOutcome>();
    start.scripted_run->status = std::make_shared<config::RunStatus>();
    app::App& a = f.make_with(std::nullopt, std::move(start));
    a.show_link_dialog("tel:+33123");
    a.show_link_dialog("https://u:pw@x.fr/");  // a new link replaces the address
    settle(f);
    ASSERT_TRUE(f.h.ctx.access().find(ui::AccessRole::Window, "Lien web"));
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, "https://u:pw@x.fr/");
    ASSERT_TRUE(link);
    const ui::Pos2 at = ui::center(link->rect);
    ui::RawInput raw;
    raw.events = {uitest::move(at), uitest::press(at, true), uitest::press(at, false), ui::ev::AccessAction{link->id}};
    a.raw_input_hook(f.h.ctx, raw);
    ASSERT_EQ(raw.events.size(), 1u) << "the pointer is the capture's, not the person's";
    fixtures::LogCapture log;
    f.frame(raw.events);
    EXPECT_FALSE(a.link_address);
    EXPECT_EQ(a.notice, "adresse non ouverte (capture) : https://u:pw@x.fr/");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"URL https://u:***@x.fr/ not opened: a capture"});
    settle(f);
    EXPECT_FALSE(std::filesystem::exists(opener.mark));
}

// A click hands the prepared address to the desktop on its own thread; a refusal comes
// back as a notice naming the address as the window showed it.
TEST(LinkWindow, AddressClickOpensOnAThreadAndARefusalComesBack) {
    FakeOpener opener(3);
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.show_link_dialog("mailto:a@b.fr?x=1#f");
    settle(f);
    fixtures::LogCapture log;
    click_address(f, "a@b.fr?x=1#f");
    EXPECT_FALSE(a.link_address);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!a.notice && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.frame();
    }
    const std::string reason = "le système n’a pas pu l’ouvrir : ShellExecuteW: 31";
    EXPECT_EQ(a.notice, "mailto:a@b.fr?x=1#f : " + reason);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"URL mailto:a@b.fr?x=1#f not opened: " + reason});
    EXPECT_EQ(fixtures::read_bytes(opener.mark), "mailto:a@b.fr");
}

// The number shows without its scheme; the pointer over it turns to a hand and the tooltip
// names the whole address, which a click takes.
TEST(LinkWindow, PointerOverTheNumberAndAClick) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.shell_open_allowed = false;
    a.show_link_dialog("tel:+33123");
    settle(f);
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, "+33123");
    ASSERT_TRUE(link);
    const ui::Pos2 at = ui::center(link->rect);
    f.frame({uitest::move(at)});
    EXPECT_EQ(f.frame().cursor, ui::CursorIcon::PointingHand);
    EXPECT_TRUE(f.h.ctx.access().find(ui::AccessRole::Tooltip, "tel:+33123"));
    f.frame({uitest::press(at, true)});
    f.frame({uitest::press(at, false)});
    EXPECT_FALSE(a.link_address);
    EXPECT_EQ(a.notice, "adresse non ouverte (capture) : tel:+33123");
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

// A click on the address and Escape in the same frame: the click wins.
TEST(LinkWindow, ClickAndEscapeInOneFrameOpens) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.shell_open_allowed = false;
    a.show_link_dialog("mailto:a@b.fr");
    settle(f);
    const auto link = f.h.ctx.access().find(ui::AccessRole::Link, "a@b.fr");
    ASSERT_TRUE(link);
    f.frame({ui::ev::AccessAction{link->id}, uitest::key(ui::Key::Escape), uitest::key(ui::Key::Escape, false)});
    EXPECT_FALSE(a.link_address);
    EXPECT_EQ(a.notice, "adresse non ouverte (capture) : mailto:a@b.fr");
}

TEST(LinkWindow, RefusedAddressIsToldTwice) {
    AppFixture f;
    app::App& a = f.make_with(std::nullopt);
    a.show_link_dialog("https://x.fr/a b");
    settle(f);
    fixtures::LogCapture log;
    click_address(f, "https://x.fr/a b");
    EXPECT_EQ(a.notice, "https://x.fr/a b : adresse avec un espace ou un caractère de contrôle");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"URL https://x.fr/a b refused: adresse avec un espace ou un caractère de contrôle"});
}

}  // namespace
