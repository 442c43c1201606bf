// The frame's input: an ordered event list that the application may filter before any
// widget runs, plus the pointer state derived from it.
#pragma once

#include "ui/geom.h"
#include "ui/id.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui {

// Logical keys (after the keyboard layout). Values double as ImGui key indices.
enum class Key : uint16_t {
    None = 0,
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Minus, Plus, Equals, Comma, Period, Backslash, Slash,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count_
};

// English name of a key as shortcut texts show it ("O", "F3", "PageDown").
std::string_view key_name(Key key);

struct Modifiers {
    bool alt = false, ctrl = false, shift = false, command = false;  // command = ctrl on this platform
    constexpr bool operator==(const Modifiers&) const = default;
    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers ctrl_only() { return {false, true, false, true}; }
    // Exact match, treating ctrl and command as one key.
    constexpr bool matches(Modifiers o) const { return alt == o.alt && shift == o.shift && (ctrl || command) == (o.ctrl || o.command); }
};

enum class PointerButton : uint8_t { Primary = 0, Secondary = 1, Middle = 2 };
enum class WheelUnit : uint8_t { Point, Line, Page };
enum class AccessActionKind : uint8_t { Click };

namespace ev {
struct Key { ui::Key key; Modifiers modifiers; bool pressed = true; bool repeat = false; };
struct Text { std::string text; };  // committed text (also what an input method commits)
struct Copy {};
struct Cut {};
struct Paste { std::string text; };
struct PointerMoved { Pos2 pos; };
struct MouseMoved { Vec2 delta; };  // raw motion, not fed to widgets
struct PointerButton { Pos2 pos; ui::PointerButton button; bool pressed; Modifiers modifiers; };
struct PointerGone {};
struct Zoom { float factor; };
struct Touch { uint64_t id; Pos2 pos; bool active; };
struct MouseWheel { Vec2 delta; WheelUnit unit = WheelUnit::Line; Modifiers modifiers; };
struct WindowFocused { bool focused; };
struct AccessAction { Id target; AccessActionKind action = AccessActionKind::Click; };
}  // namespace ev

using Event = std::variant<ev::Key, ev::Text, ev::Copy, ev::Cut, ev::Paste, ev::PointerMoved, ev::MouseMoved,
                           ev::PointerButton, ev::PointerGone, ev::Zoom, ev::Touch, ev::MouseWheel, ev::WindowFocused,
                           ev::AccessAction>;

struct ViewportInfo {
    std::optional<bool> maximized, fullscreen, focused;  // unknown until the shell tells
    Rect inner_rect;                                     // points
    Rect outer_rect;                                     // points
    float native_pixels_per_point = 1;
    std::optional<std::uint64_t> x11_window;  // what other programs name the window by; X11 only
};

// What the shell gathers for one frame.
struct RawInput {
    std::vector<Event> events;
    std::vector<std::string> dropped_files;  // paths dropped on the window this frame
    Modifiers modifiers;                     // held at the frame's start
    double time = 0;                         // seconds since launch
    Rect screen_rect;                        // points
    ViewportInfo viewport;
    bool focused = true;
};

struct PointerState {
    std::optional<Pos2> pos;           // latest position, none when the pointer left
    std::optional<Pos2> press_origin;  // where the primary button went down
    Vec2 delta;                        // movement in this frame
    bool down[3] = {false, false, false};
    bool pressed[3] = {false, false, false};   // went down in this frame
    bool released[3] = {false, false, false};  // went up in this frame
    uint32_t click_count[3] = {0, 0, 0};       // successive presses of the latest press (2 = double)
    double last_press_time[3] = {-1e9, -1e9, -1e9};
    Pos2 last_press_pos[3];
    bool any_touch = false;
    double time_of_last_input = 0;
};

// The frame's input as the application sees it before any widget runs.
class InputState {
  public:
    std::vector<Event> events;
    std::vector<std::string> dropped_files;
    Modifiers modifiers;
    double time = 0;
    double dt = 0;
    Rect screen_rect;
    PointerState pointer;
    float pixels_per_point = 1;

    // Keeps the events for which `keep` answers true; the others never reach a widget.
    void retain_events(const std::function<bool(const Event&)>& keep);
    // Removes the presses of `key` with exactly these modifiers; answers how many there were.
    uint32_t consume_key(Modifiers mods, Key key);
    bool key_pressed(Key key) const;
    // Product of this frame's zoom events (1 when none).
    float zoom_delta() const;
    // Sum of the wheel events in points (lines of 50 points).
    Vec2 raw_scroll_delta() const;
    // Whether an access action targets the id in this frame.
    bool access_click(Id id) const;

    // Folds a new frame's events into the pointer state (keeps click history).
    void begin(RawInput&& raw, float ppp);
};

inline constexpr float LINE_SCROLL_POINTS = 50;
inline constexpr double DOUBLE_CLICK_SECONDS = 0.30;
inline constexpr float DOUBLE_CLICK_DISTANCE = 6;

}  // namespace ui
