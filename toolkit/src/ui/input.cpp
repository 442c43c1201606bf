/*
 * Turns the shell's per-frame RawInput into the InputState that widgets read, and answers queries
 * over the frame's ordered event list. begin runs first each frame: it takes the events and
 * derives the pointer's position, per-button down, pressed and released flags, click counts and
 * frame movement. Press history carries across frames. The queries scan the events in order.
 * retain_events and consume_key remove events, so later readers no longer see them. key_name maps
 * a Key to its display text by index.
 */
#include "ui/input.h"

#include <array>
#include <cmath>

namespace ui {

std::string_view key_name(Key key) {
    // Entries follow the Key enum's order, with index 0 (None) empty.
    static constexpr std::array<std::string_view, size_t(Key::Count_)> names = {
        "",
        "Down", "Left", "Right", "Up",
        "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
        "Minus", "Plus", "Equals", "Comma", "Period", "Backslash", "Slash",
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
        "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    };
    size_t i = size_t(key);
    // An out-of-range key yields an empty view.
    return i < names.size() ? names[i] : std::string_view();
}

void InputState::retain_events(const std::function<bool(const Event&)>& keep) {
    std::erase_if(events, [&](const Event& e) { return !keep(e); });
}

uint32_t InputState::consume_key(Modifiers mods, Key key) {
    uint32_t n = 0;
    // Every matching press is removed, not just the first. For example, two repeats of Ctrl+S
    // return 2. matches treats ctrl and command as one key.
    std::erase_if(events, [&](const Event& e) {
        const auto* k = std::get_if<ev::Key>(&e);
        if (k != nullptr && k->pressed && k->key == key && k->modifiers.matches(mods)) {
            ++n;
            return true;
        }
        return false;
    });
    return n;
}

bool InputState::key_pressed(Key key) const {
    for (const Event& e : events) {
        const auto* k = std::get_if<ev::Key>(&e);
        // Any modifiers count here, and nothing is removed.
        if (k != nullptr && k->pressed && k->key == key) return true;
    }
    return false;
}

float InputState::zoom_delta() const {
    float f = 1;
    for (const Event& e : events)
        if (const auto* z = std::get_if<ev::Zoom>(&e)) f *= z->factor;
    return f;
}

Vec2 InputState::raw_scroll_delta() const {
    Vec2 d;
    for (const Event& e : events) {
        const auto* w = std::get_if<ev::MouseWheel>(&e);
        if (w == nullptr) continue;
        // Line units become 50 points, Page units the screen height, and Point units stay as they
        // are. For example, a wheel delta of (0, -3) lines becomes (0, -150).
        float unit = w->unit == WheelUnit::Line   ? LINE_SCROLL_POINTS
                     : w->unit == WheelUnit::Page ? screen_rect.height()
                                                  : 1.0f;
        d = d + w->delta * unit;
    }
    return d;
}

bool InputState::access_click(Id id) const {
    for (const Event& e : events)
        if (const auto* a = std::get_if<ev::AccessAction>(&e); a != nullptr && a->target == id) return true;
    return false;
}

void InputState::begin(RawInput&& raw, float ppp) {
    // The first frame (time 0) assumes 1/60 s, and std::max keeps dt from going negative if time
    // goes backwards.
    dt = time == 0 ? 1.0 / 60 : std::max(0.0, raw.time - time);
    time = raw.time;
    events = std::move(raw.events);
    dropped_files = std::move(raw.dropped_files);
    modifiers = raw.modifiers;
    screen_rect = raw.screen_rect;
    pixels_per_point = ppp;

    PointerState& p = pointer;
    // The frame-start position, used for delta below.
    std::optional<Pos2> start = p.pos;
    // These flags describe this frame only. down, click counts and press history carry over.
    for (int b = 0; b < 3; ++b) p.pressed[b] = p.released[b] = false;
    for (const Event& e : events) {
        if (const auto* m = std::get_if<ev::PointerMoved>(&e)) {
            p.pos = m->pos;
            p.time_of_last_input = time;
        } else if (const auto* b = std::get_if<ev::PointerButton>(&e)) {
            int i = int(b->button);
            // Only three buttons are tracked.
            if (i > 2) continue;
            p.pos = b->pos;
            p.time_of_last_input = time;
            if (b->pressed) {
                // A repeat press must come within 0.30 s and 6 points of the previous press of the
                // same button. For example, presses at 1.00 s and 1.20 s, 3 points apart, give a
                // count of 2.
                bool again = time - p.last_press_time[i] <= DOUBLE_CLICK_SECONDS &&
                             std::hypot(b->pos.x - p.last_press_pos[i].x, b->pos.y - p.last_press_pos[i].y) <=
                                 DOUBLE_CLICK_DISTANCE;
                p.click_count[i] = again ? p.click_count[i] + 1 : 1;
                p.last_press_time[i] = time;
                p.last_press_pos[i] = b->pos;
                p.pressed[i] = true;
                p.down[i] = true;
                if (i == 0) p.press_origin = b->pos;
            } else {
                // A release counts only if the button was down, including one pressed earlier in
                // this same frame.
                p.released[i] = p.down[i] || p.pressed[i];
                p.down[i] = false;
            }
        } else if (std::holds_alternative<ev::PointerGone>(e)) {
            // With no position, the delta below becomes zero.
            p.pos.reset();
        } else if (const auto* t = std::get_if<ev::Touch>(&e)) {
            p.any_touch = t->active;
        }
    }
    // The delta is zero when either end is unknown.
    p.delta = (start && p.pos) ? *p.pos - *start : Vec2{};
}

}  // namespace ui
