// The reader's own window clicked through the X server (XTest), as a person's pointer does:
// the pointer's move, its press and its release, then nothing more (or a move away, all of it
// sent before the reader reads any), and what the window paints read back until the click's
// effect shows, or a generous limit ends the wait. Where to click comes from the same App laid
// out headless at the window's size.
#include "app/app.h"

#include "support/app_fixture.h"
#include "support/long_page.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fixtures::AppFixture;

constexpr int WIDTH = 1280, HEIGHT = 800;  // the window's size at start, one point per pixel
constexpr auto LIMIT = 20s;                // for an effect to show, however loaded the machine

// Window pixels, from min (included) to max (excluded).
struct Area {
    int x0, y0, x1, y1;
};

Area area_of(const ui::Rect& r) { return {int(r.min.x), int(r.min.y), int(r.max.x), int(r.max.y)}; }

// Where the clicks go and where their effects show, from the App laid out headless.
struct Places {
    ui::Pos2 next_page, tab, on_page, close;
    Area page, panel, info;
};

// The toolbar's page counter, named by its text or by what it does.
std::optional<ui::AccessNode> page_counter(AppFixture& f) {
    for (const ui::AccessNode& n : f.h.ctx.access().nodes())
        if (n.role == ui::AccessRole::Button && (n.label.starts_with("Page 1 / 3") || n.label.starts_with("Aller à une page")))
            return n;
    return std::nullopt;
}

// The App headless at the window's size, on the window's own document (so the information
// window names the same file), its first frames run.
void lay_out(AppFixture& f, const std::filesystem::path& document) {
    f.h.resize({WIDTH, HEIGHT});
    app::AppStart start;
    start.settings_path = f.settings_file();
    start.document = document;
    f.make(std::move(start));
    for (int i = 0; i < 6; ++i) f.frame();
}

Places places(const std::filesystem::path& document) {
    AppFixture f;
    lay_out(f, document);
    Places p{};
    const auto next = f.last_node(ui::AccessRole::Button, "Page suivante (Ctrl+Page suiv.)");
    const auto counter = page_counter(f);
    // Not "Récents": it looks at the recent files now and then, each look a frame.
    const auto other = f.last_node(ui::AccessRole::Button, "Sommaire");
    EXPECT_TRUE(next && counter && other);
    if (!next || !counter || !other) return p;
    EXPECT_NE(f.app->settings.settings.tab, sidebar::SidebarTab::Sommaire) << "another tab is shown at first";
    p.next_page = ui::center(next->rect);
    p.tab = ui::center(other->rect);
    // The page counter left of the button (the tooltip shows right of the pointer); the side
    // panel below its tabs, above its own button.
    p.page = area_of(counter->rect);
    p.panel = {0, int(other->rect.max.y) + 8, int(other->rect.max.x), int(other->rect.max.y) + 200};
    p.on_page = {float(WIDTH) - 60, float(HEIGHT) / 2};
    f.app->run_command(f.h.ctx, app::Command::DocumentInfo);
    for (int i = 0; i < 6; ++i) f.frame();
    const auto window = f.h.ctx.access().find(ui::AccessRole::Window, "Informations du document");
    EXPECT_TRUE(window);
    if (!window) return p;
    p.info = area_of(window->rect);
    for (const ui::AccessNode& n : f.h.ctx.access().nodes())
        if (n.role == ui::AccessRole::Button && n.label == "Fermer" && window->rect.contains(ui::center(n.rect)))
            p.close = ui::center(n.rect);
    EXPECT_TRUE(window->rect.contains(p.close)) << "its button";
    return p;
}

// The reader's program in a window of the test's X server, with its settings, log and data
// folders in `dir`.
class Reader {
  public:
    Reader(const std::filesystem::path& dir, const std::filesystem::path& document) : log_(dir / "reader.out") {
        const std::string appdata = (dir / "appdata").string(), data = (dir / "data").string();
        const std::string settings = (dir / "settings.txt").string(), out = log_.string(), doc = document.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("LOCALAPPDATA", appdata.c_str(), 1);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            std::FILE* o = std::freopen(out.c_str(), "w", stdout);
            if (o != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
            ::execl(QR_READER_PROGRAM, QR_READER_PROGRAM, doc.c_str(), "--settings", settings.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Reader() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string output() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

bool poll_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit = LIMIT) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The test's connection to the server: it finds the reader's window, reads its pixels and
// sends the pointer's and the keyboard's events.
class Server {
  public:
    Server() : d_(XOpenDisplay(nullptr)) {}
    ~Server() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool usable() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return d_ != nullptr && XTestQueryExtension(d_, &event, &error, &major, &minor);
    }

    // The reader's top-level window once it is shown at its size.
    bool find_reader() {
        Window root = DefaultRootWindow(d_), r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(d_, root, &r, &parent, &kids, &n) == 0) return false;
        for (unsigned i = 0; i < n && win_ == 0; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d_, kids[i], &a) == 0 || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(d_, kids[i], &name) != 0 && name != nullptr) {
                if (std::string_view(name).starts_with("Quorvin Reader") && a.width == WIDTH && a.height == HEIGHT)
                    win_ = kids[i];
                XFree(name);
            }
        }
        if (kids != nullptr) XFree(kids);
        return win_ != 0;
    }

    std::vector<std::uint32_t> pixels(const Area& a) {
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(d_, win_, a.x0, a.y0, unsigned(a.x1 - a.x0), unsigned(a.y1 - a.y0), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        out.reserve(std::size_t(a.x1 - a.x0) * std::size_t(a.y1 - a.y0));
        for (int y = 0; y < a.y1 - a.y0; ++y)
            for (int x = 0; x < a.x1 - a.x0; ++x) out.push_back(std::uint32_t(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return out;
    }

    // Nothing changes on the screen for a while: what the window shows has settled.
    bool settled() {
        const Area all{0, 0, WIDTH, HEIGHT};
        std::vector<std::uint32_t> before = pixels(all);
        return poll_until([&] {
            std::this_thread::sleep_for(300ms);
            std::vector<std::uint32_t> now = pixels(all);
            const bool same = now == before;
            before = std::move(now);
            return same;
        });
    }

    // The pointer's move to `at` (window pixels), its press and its release, then `after`
    // (a move elsewhere) when given, all done before the reader can ask the server anything.
    void click(ui::Pos2 at, std::optional<ui::Pos2> after = std::nullopt) {
        XGrabServer(d_);
        fake_motion(at);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        if (after) fake_motion(*after);
        XUngrabServer(d_);
        XSync(d_, False);
    }
    void move(ui::Pos2 at) {
        fake_motion(at);
        XSync(d_, False);
    }
    // Each character typed as its key, with Shift where the keyboard's map wants it.
    void type(std::string_view text) {
        const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
        for (const char c : text) {
            const KeySym sym = c == ' ' ? XK_space : c == '%' ? XK_percent : KeySym(c);
            const KeyCode k = XKeysymToKeycode(d_, sym);
            const bool shifted = XkbKeycodeToKeysym(d_, k, 0, 0) != sym;
            if (shifted) XTestFakeKeyEvent(d_, shift, True, CurrentTime);
            XTestFakeKeyEvent(d_, k, True, CurrentTime);
            XTestFakeKeyEvent(d_, k, False, CurrentTime);
            if (shifted) XTestFakeKeyEvent(d_, shift, False, CurrentTime);
        }
        XSync(d_, False);
    }
    void ctrl_key(KeySym key) {
        const KeyCode ctrl = XKeysymToKeycode(d_, XK_Control_L), k = XKeysymToKeycode(d_, key);
        XTestFakeKeyEvent(d_, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(d_, k, True, CurrentTime);
        XTestFakeKeyEvent(d_, k, False, CurrentTime);
        XTestFakeKeyEvent(d_, ctrl, False, CurrentTime);
        XSync(d_, False);
    }

  private:
    void fake_motion(ui::Pos2 at) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), int(at.x), int(at.y), &x, &y, &child);
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    }

    Display* d_;
    Window win_ = 0;
};

TEST(XTestClicks, EachClickShowsItsEffectWithNoFurtherEvent) {
    fixtures::TempDir dir{"qr-xtest"};
    const std::filesystem::path document = dir.path / "doc.pdb";
    std::filesystem::copy_file(fixtures::rich_document(), document);
    const Places p = places(document);
    ASSERT_FALSE(HasFailure());

    Server server;
    ASSERT_TRUE(server.usable()) << "an X server with XTest";
    Reader reader(dir.path, document);
    ASSERT_TRUE(poll_until([&] { return !reader.running() || server.find_reader(); })) << reader.output();
    ASSERT_TRUE(reader.running()) << reader.output();
    server.move(p.on_page);
    ASSERT_TRUE(server.settled());

    // Each change of a setting is saved a while after it, in a frame of its own that would
    // show whatever the reader had left unshown: the test waits for the save after each one.
    const std::filesystem::path settings = dir.path / "settings.txt";
    const auto saved_since = [&](std::filesystem::file_time_type since) {
        return poll_until([&] {
            std::error_code e;
            const auto t = std::filesystem::last_write_time(settings, e);
            return !e && t >= since;
        });
    };

    // The toolbar's next page: the counter shows another page.
    auto since = std::filesystem::file_time_type::clock::now();
    const auto page_before = server.pixels(p.page);
    server.click(p.next_page);
    EXPECT_TRUE(poll_until([&] { return server.pixels(p.page) != page_before; })) << "the next page is shown";
    ASSERT_TRUE(saved_since(since)) << "the page is saved";

    // A side-panel tab, the pointer gone on to the page before the reader reads the click: the
    // press counts where it was made, not where the pointer is when the reader asks.
    server.move(p.on_page);
    ASSERT_TRUE(server.settled());
    since = std::filesystem::file_time_type::clock::now();
    const auto panel_before = server.pixels(p.panel);
    server.click(p.tab, p.on_page);
    EXPECT_TRUE(poll_until([&] { return server.pixels(p.panel) != panel_before; })) << "the other tab is shown";
    ASSERT_TRUE(saved_since(since)) << "the tab is saved";

    // The information window's "Fermer", the pointer resting on it before, or coming with the
    // click: the window leaves the screen with no event after the click.
    server.move(p.close);
    ASSERT_TRUE(server.settled());
    const auto without_window = server.pixels(p.info);
    for (const ui::Pos2 from : {p.close, p.on_page}) {
        SCOPED_TRACE(from == p.close ? "resting on the button" : "coming with the click");
        server.move(from);
        server.ctrl_key(XK_i);
        ASSERT_TRUE(poll_until([&] { return server.pixels(p.info) != without_window; })) << "the window opens";
        ASSERT_TRUE(server.settled());
        server.click(p.close);
        EXPECT_TRUE(poll_until([&] { return server.pixels(p.info) == without_window; })) << "the window is shown closed";
    }
    EXPECT_TRUE(reader.running()) << reader.output();
}

// Go-to's "Aller" clicked with the pointer left on it: the view settles over several frames
// after the click, and the toolbar's counter shows where it stands with no event after it, before
// the save of the new reading position (a frame of its own, a while later) could show it instead.
TEST(XTestClicks, GoToShowsTheNewPositionWithNoFurtherEvent) {
    fixtures::TempDir dir{"qr-xtest-goto"};
    const testsupport::Bytes bytes = testsupport::long_page_document(1500);
    const std::filesystem::path document = dir.write("long.pdb", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});

    // Where the counter is, and where "Aller" is once Go-to has placed its window.
    Area counter{};
    ui::Pos2 go;
    {
        AppFixture f;
        lay_out(f, document);
        const auto c = f.last_node(ui::AccessRole::Button, "Page 1 / 1 · 0 %");
        ASSERT_TRUE(c);
        counter = area_of(c->rect);
        f.app->run_command(f.h.ctx, app::Command::GoTo);
        for (int i = 0; i < 6; ++i) f.frame();
        const auto window = f.h.ctx.access().find(ui::AccessRole::Window, "Aller à");
        ASSERT_TRUE(window);
        const auto button = f.last_node(ui::AccessRole::Button, "Aller");
        ASSERT_TRUE(button && window->rect.contains(ui::center(button->rect)));
        go = ui::center(button->rect);
    }

    Server server;
    ASSERT_TRUE(server.usable()) << "an X server with XTest";
    Reader reader(dir.path, document);
    ASSERT_TRUE(poll_until([&] { return !reader.running() || server.find_reader(); })) << reader.output();
    ASSERT_TRUE(reader.running()) << reader.output();
    server.move(go);
    ASSERT_TRUE(server.settled());

    // The save of the new position comes in a frame of its own, 1.5 s after the view last moved,
    // and that frame would show whatever the reader had left unshown. The pixels are read before
    // the settings file is looked at, so a counter that changes only with the save's frame is
    // seen unchanged while the file is already written. A loaded machine can still be measuring
    // the page when the save comes: then nothing can be told, and the jump is made again.
    const std::filesystem::path settings = dir.path / "settings.txt";
    bool judged = false;
    for (const char* entry : {"60 %", "30 %", "70 %", "40 %"}) {
        SCOPED_TRACE(entry);
        const auto before = server.pixels(counter);
        server.ctrl_key(XK_g);
        ASSERT_TRUE(server.settled());
        server.type(entry);
        ASSERT_TRUE(server.settled());
        std::error_code e;
        const auto saved_before = std::filesystem::last_write_time(settings, e);
        const auto saved = [&] {
            std::error_code err;
            const auto t = std::filesystem::last_write_time(settings, err);
            return !err && (e || t != saved_before);
        };
        server.click(go);
        // What the counter showed last before the save, and since when.
        std::optional<std::vector<std::uint32_t>> before_the_save;
        auto unchanged_since = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration at_rest_for{};
        ASSERT_TRUE(poll_until([&] {
            std::vector<std::uint32_t> now = server.pixels(counter);
            const auto t = std::chrono::steady_clock::now();
            if (saved()) {
                at_rest_for = t - unchanged_since;
                return true;
            }
            if (now != before_the_save) unchanged_since = t;
            before_the_save = std::move(now);
            return false;
        })) << "the new position is saved";
        ASSERT_TRUE(server.settled());
        const auto at_rest = server.pixels(counter);
        EXPECT_NE(at_rest, before) << "the counter moved";
        if (at_rest_for < 1s && before_the_save != at_rest) continue;
        ASSERT_TRUE(before_the_save) << "the save came before any read";
        EXPECT_EQ(*before_the_save, at_rest) << "the counter showed where the view went before the save's frame came";
        judged = true;
        break;
    }
    EXPECT_TRUE(judged) << "the view never came to rest before its save";
    EXPECT_TRUE(reader.running()) << reader.output();
}

}  // namespace
