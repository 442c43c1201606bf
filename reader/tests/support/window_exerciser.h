// Drives the whole App through the toolkit with seeded random input: pointer moves,
// presses and drags over the menus, the page, the scroll bar and whatever the access tree
// shows; wheel; the shortcuts of the command table, Escape, F11 and text keys; words typed
// fast with Enter; dropped files; window sizes from 1 × 1 up; the theme and text size through their shortcuts;
// time jumps that let fades and saves happen. The test and the fuzz target share it: the
// test takes its choices from a seed, the fuzz target from its input bytes.
//
// A failed toolkit assertion, and a sanitizer's report, name the run being exercised
// (document, seed, frame) before the process ends: see `Exercise::current`.
#pragma once

#include "app/app.h"
#include "app/commands.h"
#include "registry/registry.h"
#include "support/fake_program.h"
#include "support/temp_dir.h"
#include "support/typed_keys.h"
#include "ui/context.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace exerciser {

// Where the choices come from: a seed's stream, or the fuzz input (which runs out).
class Choices {
  public:
    explicit Choices(std::uint64_t seed) : state_(seed) {}
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes), from_bytes_(true) {}

    bool done() const { return from_bytes_ && at_ >= bytes_.size(); }
    bool from_bytes() const { return from_bytes_; }

    // A number in [0, n); 0 when n is 0.
    std::uint32_t below(std::uint32_t n) {
        if (n == 0) return 0;
        if (!from_bytes_) return static_cast<std::uint32_t>(next() % n);
        std::uint32_t v = 0;
        for (int i = 0; i < 2 && at_ < bytes_.size(); ++i) v = v << 8 | bytes_[at_++];
        return v % n;
    }
    bool chance(std::uint32_t in) { return below(in) == 0; }

  private:
    // splitmix64: a tiny generator whose stream depends only on the seed.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_ = 0;
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool from_bytes_ = false;
};

// The documents a run may open; the absent ones are skipped.
struct Documents {
    std::optional<std::filesystem::path> rich, long_page, bad_page;
};

enum class Opened : std::uint8_t { Rich, Long, None, BadPage };
inline const char* name_of(Opened d) {
    switch (d) {
        case Opened::Rich: return "rich";
        case Opened::Long: return "long";
        case Opened::None: return "none";
        case Opened::BadPage: return "badpage";
    }
    return "?";
}

// What a crash report names.
struct Current {
    const char* document = "";
    std::uint64_t seed = 0;
    bool from_bytes = false;
    std::uint64_t frame = 0;
    bool running = false;
};
inline Current& current() {
    static Current c;
    return c;
}

// One line naming the run; async-signal-safe enough for a dying process (no allocation).
inline void print_current(FILE* to) {
    const Current& c = current();
    if (!c.running) return;
    if (c.from_bytes)
        std::fprintf(to, "window exerciser: document %s, fuzz input, frame %llu\n", c.document,
                     static_cast<unsigned long long>(c.frame));
    else
        std::fprintf(to, "window exerciser: document %s, seed %llu, frame %llu\n", c.document,
                     static_cast<unsigned long long>(c.seed), static_cast<unsigned long long>(c.frame));
    std::fflush(to);
}

struct Result {
    std::uint64_t frames = 0;  // frames run
    bool closed = false;       // the App asked to close the window
};

// Runs up to `frames` frames of one App on `document` with input from `choices`; with
// `drops`, files are dropped on the window now and then.
inline Result run(Choices& choices, Opened document, const Documents& docs, std::uint64_t frames,
                  std::uint64_t seed = 0, bool drops = false) {
    Result result;
    fixtures::TempDir dir{"qr-exerciser"};
    app::AppStart start;
    start.settings_path = dir.path / "settings.txt";
    const std::optional<std::filesystem::path>* from = nullptr;
    if (document == Opened::Rich) from = &docs.rich;
    if (document == Opened::Long) from = &docs.long_page;
    if (document == Opened::BadPage) from = &docs.bad_page;
    if (from != nullptr) {
        if (!*from) return result;
        const std::filesystem::path to = dir.path / "doc.pdb";
        std::filesystem::copy_file(**from, to);
        start.document = to;
    }
    // Ctrl+O's dialog answers at once: the exercised document again, or a cancel.
    fixtures::write_program(dir.path, "zenity",
                            start.document ? "printf '%s\\n' '" + start.document->string() + "'" : "exit 1");
    const char* system_path = std::getenv("PATH");
    const fixtures::ScopedEnv path("PATH", dir.path.string() + ":" + (system_path ? system_path : "/usr/bin:/bin"));
    const fixtures::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    // The association commands write in the run's own registry and data folder.
    const reg::ScopedStore registry(dir.path / "registry.txt");
    const fixtures::ScopedEnv data_home("XDG_DATA_HOME", (dir.path / "data").string());
    fixtures::write_program(dir.path, "update-desktop-database", "exit 0");
    auto clock = std::make_shared<std::int64_t>(1'000'000'000);
    start.clock = [clock] { return std::chrono::nanoseconds(*clock); };
    start.dark = choices.chance(4);

    Current& now = current();
    now = {name_of(document), seed, choices.from_bytes(), 0, true};

    ui::Context ctx;
    // The shell names the glyph atlas's texture before the first frame; text must be drawn
    // with that texture bound, wherever it is drawn.
    ctx.set_text_atlas_texture(reinterpret_cast<void*>(std::uintptr_t{0x7A5}));
    ctx.set_modal_wait([](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    shell::CreationContext cc{ctx, nullptr, nullptr};
    auto app = std::make_unique<app::App>(cc, start);

    constexpr std::array<ui::Vec2, 9> SIZES{{{1, 1},
                                             {2, 3},
                                             {40, 30},
                                             {160, 120},
                                             {320, 200},
                                             {640, 480},
                                             {1000, 700},
                                             {1280, 1024},
                                             {1600, 1200}}};
    ui::Vec2 screen{1000, 700};
    ui::ViewportInfo viewport;
    viewport.fullscreen = false;
    viewport.maximized = false;
    viewport.focused = true;
    ui::Pos2 pointer{screen.x / 2, screen.y / 2};
    std::vector<ui::AccessNode> nodes;
    double time = 1.0;
    bool held = false;

    auto random_point = [&]() -> ui::Pos2 {
        switch (choices.below(6)) {
            case 0:
            case 1:
                if (!nodes.empty()) {
                    const ui::Rect r = nodes[choices.below(static_cast<std::uint32_t>(nodes.size()))].rect;
                    if (r.min.x <= r.max.x && r.min.y <= r.max.y)
                        return {r.min.x + (r.max.x - r.min.x) * float(choices.below(101)) / 100,
                                r.min.y + (r.max.y - r.min.y) * float(choices.below(101)) / 100};
                }
                [[fallthrough]];
            case 2:  // the scroll bars at the right and bottom edges
                if (choices.chance(2)) return {screen.x - 1 - float(choices.below(12)), float(choices.below(std::uint32_t(screen.y) + 1))};
                return {float(choices.below(std::uint32_t(screen.x) + 1)), screen.y - 1 - float(choices.below(30))};
            case 3:  // the menu bar and toolbar
                return {float(choices.below(std::uint32_t(screen.x) + 1)), float(choices.below(60))};
            default:
                return {float(choices.below(std::uint32_t(screen.x) + 40)) - 20,
                        float(choices.below(std::uint32_t(screen.y) + 40)) - 20};
        }
    };
    auto random_key = [&]() -> ui::ev::Key {
        if (choices.chance(2)) {
            const app::Shortcut& s = app::SHORTCUT_TABLE[choices.below(app::SHORTCUT_TABLE.size())];
            return {s.key, {s.alt != 0, s.command != 0, s.shift != 0, s.command != 0}, true, false};
        }
        static constexpr std::array KEYS{ui::Key::Escape,   ui::Key::F11,       ui::Key::Enter,     ui::Key::Tab,
                                         ui::Key::ArrowDown, ui::Key::ArrowUp,  ui::Key::ArrowLeft, ui::Key::ArrowRight,
                                         ui::Key::PageDown,  ui::Key::PageUp,   ui::Key::Home,      ui::Key::End,
                                         ui::Key::Space,     ui::Key::A,        ui::Key::Backspace, ui::Key::Num1};
        const ui::Key k = KEYS[choices.below(KEYS.size())];
        ui::Modifiers m;
        if (choices.chance(6)) m = ui::Modifiers::ctrl_only();
        if (choices.chance(8)) m.shift = true;
        if (choices.chance(10)) m.alt = true;
        return {k, m, true, choices.chance(10)};
    };

    for (; result.frames < frames && !choices.done(); ++result.frames) {
        now.frame = result.frames;
        ui::RawInput raw;
        if (choices.chance(25)) screen = SIZES[choices.below(SIZES.size())];
        const int events = static_cast<int>(choices.below(5));
        for (int i = 0; i < events; ++i) {
            switch (choices.below(12)) {
                case 0:
                case 1:
                case 2:
                    pointer = random_point();
                    raw.events.push_back(ui::ev::PointerMoved{pointer});
                    break;
                case 3:  // a drag goes on from where the pointer is
                    pointer = {pointer.x + float(choices.below(81)) - 40, pointer.y + float(choices.below(81)) - 40};
                    raw.events.push_back(ui::ev::PointerMoved{pointer});
                    break;
                case 4:
                case 5: {
                    const bool press = !held || choices.chance(3);
                    const auto button = choices.chance(5) ? ui::PointerButton::Secondary : ui::PointerButton::Primary;
                    raw.events.push_back(ui::ev::PointerButton{pointer, button, press, {}});
                    if (button == ui::PointerButton::Primary) held = press;
                    break;
                }
                case 6:
                    raw.events.push_back(ui::ev::MouseWheel{{float(choices.below(7)) - 3, float(choices.below(41)) - 20},
                                                            choices.chance(3) ? ui::WheelUnit::Point : ui::WheelUnit::Line,
                                                            choices.chance(6) ? ui::Modifiers::ctrl_only() : ui::Modifiers{}});
                    break;
                case 7:
                case 8: {
                    ui::ev::Key k = random_key();
                    raw.events.push_back(k);
                    if (!choices.chance(8)) {
                        k.pressed = false;
                        k.repeat = false;
                        raw.events.push_back(k);
                    }
                    break;
                }
                case 9:
                    raw.events.push_back(ui::ev::Text{choices.chance(2) ? "a" : "\xC3\xA9"});
                    break;
                case 10:
                    if (choices.chance(2)) raw.events.push_back(ui::ev::PointerGone{});
                    else raw.events.push_back(ui::ev::WindowFocused{choices.chance(4) == false});
                    break;
                default:
                    raw.events.push_back(ui::ev::Zoom{choices.chance(2) ? 1.1f : 0.9f});
                    break;
            }
        }
        // The run's own document, one that is gone, names the reader does not open. Chosen
        // by the frame, not from the choices: a seed's other input stays what it was.
        if (drops && result.frames % 97 == 41) {
            static constexpr std::array DROPPED{".pdb", "picture.png", "gone.txt", "doc.pdb"};
            const std::uint64_t round = result.frames / 97;
            for (std::uint64_t i = 0; i <= round % 3; ++i)
                raw.dropped_files.push_back((dir.path / DROPPED[(round + i) % DROPPED.size()]).native());
        }
        // Now and then a word typed fast and Enter, as a typist, a paste or a tool sends
        // them: after the search's or Go-to's shortcut, or into whatever has the keyboard.
        // Chosen by the frame as the drops are.
        if (result.frames % 61 == 29) {
            static constexpr std::array<std::string_view, 5> WORDS{"balloon\n", "needle\n", "page 11\n", "50 %\n",
                                                                   "aa\n\n"};
            const std::uint64_t round = result.frames / 61;
            static constexpr std::array<ui::Key, 3> FIELDS{ui::Key::F, ui::Key::G, ui::Key::None};
            const ui::Key field = FIELDS[round % FIELDS.size()];
            if (field != ui::Key::None) fixtures::press_chord(raw.events, field);
            fixtures::type_text(raw.events, WORDS[round % WORDS.size()]);
        }
        // Mostly a frame apart; now and then long enough for fades, tooltips and saves.
        const double dt = choices.chance(10) ? 0.2 + choices.below(30) * 0.1 : 1.0 / 60;
        time += dt;
        *clock += static_cast<std::int64_t>(dt * 1e9);
        raw.time = time;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, screen);
        viewport.inner_rect = raw.screen_rect;
        viewport.outer_rect = raw.screen_rect;
        raw.viewport = viewport;
        app->raw_input_hook(ctx, raw);
        ctx.begin_frame(std::move(raw));
        shell::Frame frame;
        app->update(ctx, frame);
        const ui::FrameOutput out = ctx.end_frame();
        nodes = ctx.access().nodes();
        for (const ui::ViewportCommand& c : out.commands) {
            if (std::holds_alternative<ui::vc::Close>(c)) result.closed = true;
            if (const auto* f = std::get_if<ui::vc::Fullscreen>(&c)) viewport.fullscreen = f->on;
            if (const auto* m = std::get_if<ui::vc::Maximized>(&c)) viewport.maximized = m->on;
            if (const auto* s = std::get_if<ui::vc::InnerSize>(&c))
                screen = {std::max(1.0f, s->size.x), std::max(1.0f, s->size.y)};
        }
        if (result.closed) break;
    }
    app->on_exit();
    app.reset();
    now.running = false;
    return result;
}

}  // namespace exerciser
