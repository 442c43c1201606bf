// The App's construction from the start values, its hooks (clear colour, raw input,
// exit), the frame's notices and chrome rules, the reading-position watch and the
// settings save schedule on an injected clock.
#include "app/app.h"

#include "config/document_key.h"
#include "config/settings_file.h"
#include "layout/variants.h"
#include "registry/registry.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

using fixtures::AppFixture;
using fixtures::scripted;
using fixtures::FakeClock;
using namespace std::chrono_literals;

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppNew, StartRequests) {
    struct Case {
        const char* what;
        std::function<void(app::AppStart&, AppFixture&)> set;
        std::function<void(const app::App&)> check;
    };
    const Case cases[] = {
        {"a plain start", [](app::AppStart&, AppFixture&) {},
         [](const app::App& a) {
             EXPECT_EQ(a.info_request, app::CLOSED);
             EXPECT_EQ(a.options_dialog, app::CLOSED);
             EXPECT_EQ(a.open_menu, std::nullopt);
             EXPECT_FALSE(a.opening.synchronous);
             EXPECT_TRUE(a.shell_open_allowed);
             EXPECT_TRUE(a.settings.saving_enabled);
             EXPECT_EQ(a.fullscreen, app::FullScreen::Off);
             EXPECT_TRUE(a.document.empty());
         }},
        {"--dialog about and shortcuts open without a document",
         [](app::AppStart& s, AppFixture&) { s.info_dialog = config::InfoKind::About; },
         [](const app::App& a) { EXPECT_EQ(a.info_request, 2); }},
        {"--dialog info needs a document", [](app::AppStart& s, AppFixture&) { s.info_dialog = config::InfoKind::Document; },
         [](const app::App& a) { EXPECT_EQ(a.info_request, app::CLOSED); }},
        {"--dialog info with a document",
         [](app::AppStart& s, AppFixture& f) {
             s.info_dialog = config::InfoKind::Document;
             s.document = f.document(fixtures::sample_document());
         },
         [](const app::App& a) { EXPECT_EQ(a.info_request, 0); }},
        {"--dialog info with a document that does not open",
         [](app::AppStart& s, AppFixture& f) {
             s.info_dialog = config::InfoKind::Document;
             s.document = f.dir.path / "missing.pdb";
         },
         [](const app::App& a) {
             EXPECT_EQ(a.info_request, app::CLOSED);
             ASSERT_NE(a.document.failed(), nullptr);
         }},
        {"--dialog options selects slot 2", [](app::AppStart& s, AppFixture&) { s.dialog_options = true; },
         [](const app::App& a) { EXPECT_EQ(a.options_dialog, 2); }},
        {"--open-menu", [](app::AppStart& s, AppFixture&) { s.open_menu = 3; },
         [](const app::App& a) { EXPECT_EQ(a.open_menu, 3); }},
        {"--panel shows the panel on its tab",
         [](app::AppStart& s, AppFixture& f) {
             s.panel = config::SidebarTab::Sommaire;
             s.settings_path = f.settings_file();
             std::ofstream(f.settings_file()) << "quorvin-reader-settings 1\npanel 0\n";
         },
         [](const app::App& a) {
             EXPECT_TRUE(a.settings.settings.panel);
             EXPECT_EQ(a.settings.settings.tab, config::SidebarTab::Sommaire);
             // A change of this window: the saved copy keeps the file's value.
             EXPECT_FALSE(a.settings.saved_settings.panel);
         }},
        {"--fullscreen", [](app::AppStart& s, AppFixture&) { s.fullscreen = true; },
         [](const app::App& a) { EXPECT_EQ(a.fullscreen, app::FullScreen::FromNormal); }},
        {"--find without a document is dropped", [](app::AppStart& s, AppFixture&) { s.find = "word"; },
         [](const app::App& a) { EXPECT_EQ(a.search.start_text, std::nullopt); }},
        {"--find with a document waits for the frames",
         [](app::AppStart& s, AppFixture& f) {
             s.find = "word";
             s.document = f.document(fixtures::sample_document());
         },
         [](const app::App& a) { EXPECT_EQ(a.search.start_text, "word"); }},
        {"--page without a document is kept for the next opening",
         [](app::AppStart& s, AppFixture&) { s.page = 7; },
         [](const app::App& a) {
             EXPECT_EQ(a.opening.start_page, 7u);
             EXPECT_TRUE(a.document.empty());
         }},
        {"--page past the end opens the last page",
         [](app::AppStart& s, AppFixture& f) {
             s.page = 9;
             s.document = f.document(fixtures::rich_document());
         },
         [](const app::App& a) {
             ASSERT_NE(a.document.loaded(), nullptr);
             EXPECT_EQ(a.document.loaded()->current_page, 2u);
         }},
        {"a scripted run opens on the UI thread, saves nothing and opens no address",
         [](app::AppStart& s, AppFixture& f) {
             s.scripted_run = scripted(f.dir.path / "shot.png");
             s.saving_enabled = false;
         },
         [](const app::App& a) {
             EXPECT_TRUE(a.opening.synchronous);
             EXPECT_FALSE(a.shell_open_allowed);
             EXPECT_FALSE(a.settings.saving_enabled);
             // No fade may be caught half-way.
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::AppStart start;
        c.set(start, f);
        c.check(f.make(std::move(start)));
    }
}

TEST(AppNew, TheWindowTitleNamesTheDocumentFromTheFirstFrame) {
    const std::string app_title = "Quorvin Reader " + std::string(config::VERSION);
    for (const bool opens : {true, false}) {
        AppFixture f;
        app::AppStart start;
        start.document = opens ? f.document(fixtures::rich_document()) : f.dir.path / "missing.pdb";
        f.make(std::move(start));
        std::vector<std::string> titles;
        for (const auto& cmd : f.frame().commands)
            if (const auto* t = std::get_if<ui::vc::Title>(&cmd)) titles.push_back(t->title);
        EXPECT_EQ(titles, std::vector<std::string>{opens ? "Quorvin test document — " + app_title : app_title});
    }
}

TEST(AppNew, AScriptedRunTurnsTheToolkitsFadesOff) {
    AppFixture f;
    app::AppStart start;
    start.scripted_run = scripted(f.dir.path / "shot.png");
    f.make(std::move(start));
    EXPECT_EQ(f.h.ctx.style_of(ui::Theme::Light).animation_time, 0);
    EXPECT_EQ(f.h.ctx.style_of(ui::Theme::Dark).animation_time, 0);

    AppFixture plain;
    plain.make({});
    EXPECT_GT(plain.h.ctx.style().animation_time, 0);
}

TEST(AppNew, ThemeFromTheSettingsOrDark) {
    for (const bool file_dark : {false, true}) {
        for (const bool option_dark : {false, true}) {
            AppFixture f;
            std::ofstream(f.settings_file()) << "quorvin-reader-settings 1\ntheme " << (file_dark ? "dark" : "light")
                                             << "\n";
            app::AppStart start;
            start.settings_path = f.settings_file();
            start.dark = option_dark;
            const app::App& a = f.make(std::move(start));
            EXPECT_EQ(a.settings.dark, file_dark || option_dark);
            // --dark is this window's: the setting itself stays.
            EXPECT_EQ(a.settings.settings.dark, file_dark);
            EXPECT_EQ(f.h.ctx.style().visuals.dark_mode, file_dark || option_dark);
            EXPECT_EQ(a.clear_color(), app::clear_color(file_dark || option_dark));
        }
    }
}

// The position the settings remember for the document copied into `f`.
void remember_position(AppFixture& f, const std::filesystem::path& doc, std::uint32_t offset) {
    const auto key = config::document_key(doc);
    ASSERT_TRUE(key);
    config::Settings s;
    s.document_entry(*key).last = offset;
    ASSERT_EQ(config::save(f.settings_file(), s), 0);
}

TEST(AppNew, TheSavedPositionIsRestoredUnlessTheStartNavigates) {
    for (const bool navigate : {false, true}) {
        SCOPED_TRACE(navigate ? "--page 0" : "plain");
        AppFixture f;
        const auto doc = f.document(fixtures::rich_document());
        // An offset inside the second page.
        loading::LoadProgress progress;
        auto open = loading::load_document(doc, 1, progress);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<loading::OpenDocument>>(open));
        const std::uint32_t second = std::get<0>(open)->page_start(1);
        remember_position(f, doc, second + 2);
        app::AppStart start;
        start.settings_path = f.settings_file();
        start.document = doc;
        if (navigate) start.page = 0;
        const app::App& a = f.make(std::move(start));
        ASSERT_NE(a.document.loaded(), nullptr);
        EXPECT_EQ(a.document.loaded()->current_page, navigate ? 0u : 1u);
    }
}

TEST(AppNew, AssociationProposal) {
    fixtures::TempDir dir{"qr-assoc"};
    const ScopedEnv appdata("LOCALAPPDATA", dir.path.string());
    const auto default_settings = config::default_path();
    ASSERT_TRUE(default_settings);
    struct Case {
        const char* what;
        std::optional<std::string> command;  // the open command's default value, REG_SZ
        std::uint32_t type = reg::REG_SZ;
        const char* policy = "ask";
        bool default_settings = true;
        std::function<void(app::AppStart&)> start;
        bool proposed;
    };
    const Case cases[] = {
        {"not registered", std::nullopt, reg::REG_SZ, "ask", true, {}, true},
        {"registered", "\"/usr/bin/quorvin-reader\" \"%1\"", reg::REG_SZ, "ask", true, {}, false},
        {"registered for another program, or empty", "", reg::REG_SZ, "ask", true, {}, false},
        {"a value of another type", "x", reg::REG_NONE, "ask", true, {}, true},
        {"never ask", std::nullopt, reg::REG_SZ, "never", true, {}, false},
        {"another settings file", std::nullopt, reg::REG_SZ, "ask", false, {}, false},
        {"a start with a request: --open-menu", std::nullopt, reg::REG_SZ, "ask", true,
         [](app::AppStart& s) { s.open_menu = 0; }, false},
        {"--find", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.find = "x"; }, false},
        {"--dialog info", std::nullopt, reg::REG_SZ, "ask", true,
         [](app::AppStart& s) { s.info_dialog = config::InfoKind::Document; }, false},
        {"--dialog options", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.dialog_options = true; },
         false},
        {"--fullscreen", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.fullscreen = true; }, false},
        {"--page", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.page = 0; }, false},
        {"--scroll", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.scroll = 1; }, false},
        {"--follow-link", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.follow_link = 0; }, false},
        {"--follow", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.follow = "x"; }, false},
        {"--path", std::nullopt, reg::REG_SZ, "ask", true, [](app::AppStart& s) { s.path = "x"; }, false},
        {"--dialog assoc even when registered and never", "x", reg::REG_SZ, "never", false,
         [](app::AppStart& s) { s.dialog_assoc = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        const reg::ScopedStore store(f.dir.path / "registry.txt");
        if (c.command) {
            reg::Hkey key;
            ASSERT_EQ(reg::reg_create_key(reg::HKEY_CURRENT_USER, "Software\\Classes\\Quorvin.Reader.pdb\\shell\\open\\command",
                                          &key),
                      reg::ERROR_SUCCESS);
            const auto data = reg::sz_data(*c.command);
            ASSERT_EQ(reg::reg_set_value_ex(key, "", c.type, data), reg::ERROR_SUCCESS);
            reg::reg_close_key(key);
        }
        const auto settings = c.default_settings ? *default_settings : f.settings_file();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "quorvin-reader-settings 1\nassoc " << c.policy << "\n";
        app::AppStart start;
        start.settings_path = settings;
        if (c.start) c.start(start);
        EXPECT_EQ(f.make(std::move(start)).propose_association, c.proposed);
        std::filesystem::remove(settings);
    }
}

TEST(AppNew, WithoutAnyUserFolderTheMissingSettingsPathIsTheDefaultOne) {
    const ScopedEnv appdata("LOCALAPPDATA", "");
    AppFixture f;
    const reg::ScopedStore store(std::nullopt);
    EXPECT_TRUE(f.make({}).propose_association);
}

TEST(AppNew, RendererDescriptionAndDeviceLoss) {
    fixtures::LogCapture log;
    {
        AppFixture f;
        EXPECT_EQ(f.make({}).renderer_text, "");
    }
    {
        AppFixture f;
        const shell::GlContextInfo gl{"OpenGL (EGL)"};
        EXPECT_EQ(f.make({}, nullptr, &gl).renderer_text, "OpenGL (EGL) (OpenGL)");
    }
    AppFixture f;
    shell::GpuRendererState gpu({"llvmpipe", "Gl", "Mesa", "4.5 (Core Profile)"});
    EXPECT_EQ(f.make({}, &gpu).renderer_text,
              "gl-glx, backend Gl, adapter \"llvmpipe\", driver \"Mesa 4.5 (Core Profile)\"");
    f.app.reset();
    // The callback outlives the App.
    gpu.device_lost(shell::DeviceLostReason::Guilty, "the OpenGL context was reset");
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "renderer: OpenGL (EGL) (OpenGL)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "renderer: gl-glx, backend Gl, adapter \"llvmpipe\", driver \"Mesa 4.5 (Core Profile)\""),
              lines.end());
    EXPECT_EQ(lines.back(), "GPU device lost (Guilty): the OpenGL context was reset");
}

TEST(AppHooks, RawInputLosesEveryPointerEventInAScriptedRunOnly) {
    const std::vector<ui::Event> events = {
        ui::ev::Key{ui::Key::A, {}, true, false},      ui::ev::PointerMoved{{1, 2}},
        ui::ev::MouseMoved{{1, 1}},                    ui::ev::Text{"a"},
        ui::ev::PointerButton{{1, 2}, ui::PointerButton::Primary, true, {}},
        ui::ev::PointerGone{},                         ui::ev::Copy{},
        ui::ev::Zoom{1.2f},                            ui::ev::Touch{1, {3, 4}, true},
        ui::ev::MouseWheel{{0, 1}, ui::WheelUnit::Line, {}},                    ui::ev::WindowFocused{true},
        ui::ev::Paste{"p"},                            ui::ev::AccessAction{ui::Id::from("x")},
    };
    AppFixture plain;
    plain.make({});
    ui::RawInput raw;
    raw.events = events;
    plain.app->raw_input_hook(plain.h.ctx, raw);
    EXPECT_EQ(raw.events.size(), events.size());

    AppFixture run;
    app::AppStart start;
    start.scripted_run = scripted(run.dir.path / "shot.png");
    run.make(std::move(start));
    run.app->raw_input_hook(run.h.ctx, raw);
    std::vector<std::size_t> kinds;
    for (const ui::Event& e : raw.events) kinds.push_back(e.index());
    const std::vector<std::size_t> kept = {events[0].index(), events[3].index(), events[6].index(),
                                           events[10].index(), events[11].index(), events[12].index()};
    EXPECT_EQ(kinds, kept);
}

TEST(AppFrame, TwoNoticesBeforeAFrameShowOnlyTheSecond) {
    AppFixture f;
    app::App& a = f.make({});
    sys::Sender<std::string> worker = a.notice_sender;
    worker.send("first");
    worker.send("second");
    f.frame();
    EXPECT_EQ(a.notice, "second");
    // A frame without notices keeps the last one.
    f.frame();
    EXPECT_EQ(a.notice, "second");
}

TEST(AppFrame, ChromeRules) {
    using FS = app::FullScreen;
    struct Case {
        const char* what;
        bool scripted = false;
        bool content_only = false;
        FS fullscreen = FS::Off;
        bool reached = false;
        std::optional<bool> reported;  // what the window says of full screen
        bool hidden;
        FS fullscreen_after;
    };
    const Case cases[] = {
        {"windowed", false, false, FS::Off, false, false, false, FS::Off},
        {"full screen, not yet reported", false, false, FS::FromNormal, false, std::nullopt, true, FS::FromNormal},
        {"full screen, reported not full screen before ever being", false, false, FS::FromNormal, false, false, true, FS::FromNormal},
        {"full screen, reported", false, false, FS::FromMaximized, false, true, true, FS::FromMaximized},
        {"full screen left by other means", false, false, FS::FromMaximized, true, false, false, FS::Off},
        {"scripted, windowed", true, false, FS::Off, false, false, false, FS::Off},
        {"scripted, full screen: the window is never asked", true, false, FS::FromNormal, false, false, true, FS::FromNormal},
        {"scripted, content only", true, true, FS::Off, false, false, true, FS::Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        app::AppStart start;
        if (c.scripted) {
            start.scripted_run = scripted(f.dir.path / "shot.png");
            start.scripted_run->content_only = c.content_only;
        }
        app::App& a = f.make(std::move(start));
        a.fullscreen = c.fullscreen;
        a.fullscreen_reached = c.reached;
        ui::ViewportInfo viewport;
        viewport.fullscreen = c.reported;
        EXPECT_EQ(a.chrome_hidden(viewport), c.hidden);
        EXPECT_EQ(a.fullscreen, c.fullscreen_after);
    }
}

TEST(AppFrame, FullScreenToggledTwiceInAScriptedRunSendsNoWindowCommand) {
    AppFixture f;
    app::AppStart start;
    start.scripted_run = scripted(f.dir.path / "shot.png");
    app::App& a = f.make(std::move(start));
    f.frame();
    a.toggle_fullscreen(f.h.ctx);
    EXPECT_EQ(a.fullscreen, app::FullScreen::FromNormal);
    a.toggle_fullscreen(f.h.ctx);
    EXPECT_EQ(a.fullscreen, app::FullScreen::Off);
    for (const auto& cmd : f.frame().commands) {
        EXPECT_FALSE(std::holds_alternative<ui::vc::Fullscreen>(cmd));
        EXPECT_FALSE(std::holds_alternative<ui::vc::Maximized>(cmd));
    }
}

// The App of a document opened with its settings saved to a file, on a clock the test moves.
struct Scheduled {
    AppFixture f;
    FakeClock clock;
    std::filesystem::path doc;

    app::App& make(bool saving = true, const std::filesystem::path& from = fixtures::rich_document()) {
        doc = f.document(from);
        app::AppStart start;
        start.settings_path = f.settings_file();
        start.document = doc;
        start.clock = clock.source();
        start.saving_enabled = saving;
        return f.make(std::move(start));
    }
    std::optional<config::Settings> on_disk() const { return config::load(f.settings_file()).settings; }
    std::optional<std::uint32_t> saved_position() const {
        const auto s = on_disk();
        if (!s || s->documents.empty()) return std::nullopt;
        return s->documents.front().last;
    }
};

TEST(SaveSchedule, AChangeIsWrittenOneAndAHalfSecondsLater) {
    Scheduled s;
    app::App& a = s.make();
    // Installing the document is itself a change.
    s.f.frame();
    EXPECT_FALSE(s.on_disk());
    s.clock.advance(1499ms);
    s.f.frame();
    EXPECT_FALSE(s.on_disk());
    EXPECT_TRUE(s.f.h.ctx.repaint_handle().deadline().has_value());
    s.clock.advance(1ms);
    s.f.frame();
    ASSERT_TRUE(s.on_disk());
    EXPECT_FALSE(a.settings.save_pending);
    EXPECT_FALSE(a.settings.save_deadline);

    // The first position seen is where the document opened: no change by itself.
    std::filesystem::remove(s.f.settings_file());
    s.f.frame();
    EXPECT_FALSE(a.settings.save_deadline);
    // Moving to the next page is; a burst of moves is one save after the last.
    a.document.loaded()->current_page = 1;
    s.f.frame();
    s.clock.advance(1s);
    a.document.loaded()->current_page = 0;
    s.f.frame();
    s.clock.advance(1s);
    s.f.frame();
    EXPECT_FALSE(s.on_disk());
    s.clock.advance(500ms);
    s.f.frame();
    EXPECT_TRUE(s.on_disk());
}

TEST(SaveSchedule, ClosingRightAfterAMoveStillSavesThePosition) {
    Scheduled s;
    app::App& a = s.make();
    s.f.frame();
    s.clock.advance(2s);
    s.f.frame();
    ASSERT_EQ(s.saved_position(), 0u);
    a.document.loaded()->current_page = 1;
    s.f.frame();
    s.clock.advance(100ms);
    a.on_exit();
    EXPECT_EQ(s.saved_position(), a.document.loaded()->page_start(1));
    // A move no frame has seen yet: nothing is scheduled, the exit still saves it.
    a.document.loaded()->current_page = 0;
    ASSERT_FALSE(a.settings.save_wanted());
    a.on_exit();
    EXPECT_EQ(s.saved_position(), a.document.loaded()->page_start(0));
}

TEST(SaveSchedule, WithSavingOffNothingIsEverScheduledOrWritten) {
    Scheduled s;
    app::App& a = s.make(false);
    for (int i = 0; i < 3; ++i) {
        a.document.loaded()->current_page = static_cast<std::uint32_t>(i % 2);
        s.f.frame();
        s.clock.advance(2s);
    }
    EXPECT_FALSE(a.settings.save_deadline);
    a.on_exit();
    EXPECT_FALSE(std::filesystem::exists(s.f.settings_file()));
}

// A settings writer that counts its calls and fails while told to.
struct Writer {
    std::vector<std::chrono::nanoseconds> calls;  // on the App's clock
    bool fail = false;

    config::SettingsWriter install(app::App& a) {
        return [this, &a](const std::filesystem::path& p, const config::Settings& s, const config::SettingsText& t) {
            calls.push_back(a.settings.now());
            return fail ? EACCES : config::save_text(p, s, t);
        };
    }
};

TEST(SaveSchedule, TenSecondsOfScrollingAreWrittenOnceAfterTheLastMove) {
    Scheduled s;
    app::App& a = s.make(true, QR_LONG_DOCUMENT);
    Writer w;
    a.settings.settings_writer = w.install(a);
    s.f.frame();
    s.clock.advance(2s);
    s.f.frame();
    ASSERT_EQ(w.calls.size(), 1u) << "the opening's own save";

    const ui::Event down = ui::ev::Key{ui::Key::ArrowDown, {}, true, false};
    std::optional<nav::Position> last = a.current_position();
    int moves = 0;
    for (int i = 0; i < 100; ++i) {
        s.f.frame({down, down});
        s.clock.advance(100ms);
        const std::optional<nav::Position> at = a.current_position();
        if (at != last) ++moves;
        last = at;
    }
    EXPECT_GT(moves, 90) << "the reading position moved in nearly every frame";
    EXPECT_EQ(w.calls.size(), 1u);
    // The last move was seen 100 ms ago.
    s.clock.advance(1399ms);
    s.f.frame();
    EXPECT_EQ(w.calls.size(), 1u);
    s.clock.advance(1ms);
    s.f.frame();
    ASSERT_EQ(w.calls.size(), 2u);
    EXPECT_EQ(s.saved_position(), last->offset);
    s.clock.advance(10s);
    s.f.frame();
    EXPECT_EQ(w.calls.size(), 2u);
}

TEST(SaveSchedule, AFailingWriteIsRetriedOnAGrowingDelayWithOneNotice) {
    fixtures::LogCapture log;
    Scheduled s;
    app::App& a = s.make();
    Writer w;
    w.fail = true;
    a.settings.settings_writer = w.install(a);
    s.f.frame();  // the opening's save is due 1.5 s on
    const auto step = [&](std::chrono::nanoseconds d) {
        s.clock.advance(d);
        s.f.frame();
    };
    while (w.calls.size() < 8 && a.settings.now() < 300s) {
        step(500ms);
        if (w.calls.size() == 1 && a.notice && a.notice->starts_with("réglages")) {
            EXPECT_EQ(a.notice, "réglages non enregistrés : Permission denied (nouvel essai dans 2 s)");
            a.notice = "autre chose";
        }
    }
    ASSERT_EQ(w.calls.size(), 8u);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < w.calls.size(); ++i)
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(w.calls[i] - w.calls[i - 1]).count());
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    EXPECT_EQ(a.notice, "autre chose") << "later failures of the row leave the notice alone";
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l == "settings not written to " + s.f.settings_file().native() +
                                                ": Permission denied";
                            }),
              8);
    EXPECT_TRUE(a.settings.save_pending);

    // A change while the next attempt is a minute away brings it to 1.5 s.
    step(10s);
    w.fail = false;
    s.f.h.frame({}, [&](ui::Context& ctx) { a.toggle_theme(ctx); });
    step(1s);
    EXPECT_EQ(w.calls.size(), 8u);
    step(500ms);
    ASSERT_EQ(w.calls.size(), 9u);
    EXPECT_TRUE(s.on_disk().value().dark);
    EXPECT_FALSE(a.settings.save_pending);
    EXPECT_EQ(a.settings.save_failures, 0u);
    EXPECT_FALSE(a.settings.save_deadline);
}

TEST(SaveSchedule, OnlyAWindowThatSavesAsksToBeRepaintedForIt) {
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "saving" : "not saving");
        AppFixture f;
        FakeClock clock;
        app::AppStart start;
        start.settings_path = f.settings_file();
        start.clock = clock.source();
        start.saving_enabled = saving;
        app::App& a = f.make(std::move(start));
        f.frame();
        f.h.frame({}, [&](ui::Context& ctx) { a.toggle_theme(ctx); });
        f.frame();
        const auto deadline = f.h.ctx.repaint_handle().deadline();
        EXPECT_EQ(a.settings.save_deadline.has_value(), saving);
        if (saving) {
            ASSERT_TRUE(deadline);
            EXPECT_GT(*deadline - ui::RepaintHandle::Clock::now(), 1s);
        } else {
            EXPECT_FALSE(deadline);
        }
    }
}

TEST(SaveSchedule, ADeadlinePassedBeforeAFrameIsSavedBeforeTheScreenshotSteps) {
    AppFixture f;
    FakeClock clock;
    app::AppStart start;
    start.settings_path = f.settings_file();
    start.clock = clock.source();
    start.scripted_run = scripted(f.dir.path / "shot.png");
    start.saving_enabled = true;  // the program turns saving off in these runs; the order holds all the same
    app::App& a = f.make(std::move(start));
    f.frame();
    std::optional<std::uint32_t> settled_at_write;
    a.settings.settings_writer = [&](const std::filesystem::path& p, const config::Settings& s,
                                     const config::SettingsText& t) {
        settled_at_write = a.scripted_run->settled_frames;
        return config::save_text(p, s, t);
    };
    f.h.frame({}, [&](ui::Context& ctx) { a.toggle_theme(ctx); });
    clock.advance(5s);
    const std::uint32_t before = a.scripted_run->settled_frames;
    f.frame();
    ASSERT_TRUE(settled_at_write);
    EXPECT_EQ(*settled_at_write, before);
    EXPECT_EQ(a.scripted_run->settled_frames, before + 1);
}

// --dark shows this window dark; the stored theme changes only by the user's switch.
// Two windows share the settings file: the one started with --dark and a plain one.
TEST(SaveSchedule, TheDarkOptionIsNeverSavedButTheUsersSwitchIs) {
    AppFixture fa, fb;
    FakeClock clock;
    std::ofstream(fa.settings_file()) << "quorvin-reader-settings 1\ntheme light\n";
    const auto stored_dark = [&] { return config::load(fa.settings_file()).settings.value().dark; };
    auto start = [&](bool dark) {
        app::AppStart s;
        s.settings_path = fa.settings_file();
        s.clock = clock.source();
        s.dark = dark;
        return s;
    };
    app::App& a = fa.make(start(true));
    app::App& b = fb.make(start(false));
    auto save_both = [&] {
        fa.frame();
        fb.frame();
        clock.advance(2s);
        fa.frame();
        fb.frame();
        EXPECT_FALSE(a.settings.save_wanted());
        EXPECT_FALSE(b.settings.save_wanted());
    };

    // Other changes in either window are saved without the dark window's theme.
    a.set_text_size({false, 1, 1});
    b.set_text_size({false, 3, 1});
    save_both();
    EXPECT_FALSE(stored_dark());
    EXPECT_TRUE(a.settings.dark);
    EXPECT_FALSE(b.settings.dark);
    EXPECT_EQ(config::load(fa.settings_file()).settings.value().text_size, (config::TextSize{false, 3, 1}));

    // The user switches the dark window to light and back: the last switch is stored.
    a.toggle_theme(fa.h.ctx);
    a.set_text_size({false, 2, 1});
    save_both();
    EXPECT_FALSE(stored_dark());
    a.toggle_theme(fa.h.ctx);
    save_both();
    EXPECT_TRUE(stored_dark());
    // The plain window keeps its light theme and, never switched, leaves the stored one alone.
    b.set_text_size({false, 4, 1});
    save_both();
    a.on_exit();
    b.on_exit();
    EXPECT_TRUE(stored_dark());
    EXPECT_FALSE(b.settings.dark);
}

TEST(ClearTypeCheck, AnOverflowRebuildsTheFontsOnceAndLogsTheNextOne) {
    fixtures::LogCapture log;
    AppFixture f;
    app::App& a = f.make({});
    f.frame();
    auto overflow = [] {
        for (std::size_t i = 0; i <= layout::VariantRegistry::MAX_CLEARTYPE_VARIANTS; ++i)
            layout::VARIANT_REGISTRY.intern("quorvin-sans#ct#000000#ffffff#" + std::to_string(i + 100));
    };
    const auto count = [&](std::string_view prefix) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    const auto frame_asks_for_another = [&] {
        f.frame();
        return f.h.ctx.repaint_handle().due(ui::RepaintHandle::Clock::now());
    };
    for (int i = 0; i < 10; ++i)
        if (!frame_asks_for_another()) break;
    ASSERT_FALSE(frame_asks_for_another()) << "the window is idle";
    overflow();
    // The frame that rebuilt the fonts asks for the next, which shows the page in them.
    EXPECT_TRUE(frame_asks_for_another());
    ASSERT_TRUE(a.last_registry_restart);
    const std::uint64_t first = *a.last_registry_restart;
    EXPECT_EQ(count("cleartype: the variant registry started over"), 1);
    overflow();
    f.frame();
    EXPECT_EQ(a.last_registry_restart, first);
    EXPECT_EQ(count("cleartype: the text shown has more variants than the registry holds"), 1);
    // Two frames on, an overflow rebuilds again.
    f.frame();
    overflow();
    f.frame();
    EXPECT_GT(a.last_registry_restart, first);
    EXPECT_EQ(count("cleartype: the variant registry started over"), 2);
}

}  // namespace
