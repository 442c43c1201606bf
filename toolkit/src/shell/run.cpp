// The window and its event loop.
//
// [SECTION] window state and GLFW callbacks
// [SECTION] context creation per renderer
// [SECTION] frame loop
#include "shell/app.h"
#include "shell/gl_renderer.h"
#include "shell/keys.h"

#include "ui/painter.h"
#include "sys/utf8.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <variant>

namespace shell {

// ---------------------------------------------------------------------------
// [SECTION] small public helpers
// ---------------------------------------------------------------------------

std::optional<std::string> Storage::get(const std::string& key) const {
    // A missing key gives none, not an empty string; a found value is returned by copy.
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Overwrites any earlier value for the same key.
void Storage::set(const std::string& key, std::string value) { values_[key] = std::move(value); }

// Any reason other than the two named ones reads as Unknown.
const char* device_lost_reason_name(DeviceLostReason reason) {
    switch (reason) {
        case DeviceLostReason::Guilty: return "Guilty";
        case DeviceLostReason::Innocent: return "Innocent";
        default: return "Unknown";
    }
}

// Without TK_GPU_BACKENDS the list is just "gl". Otherwise the value is split on commas, each item
// is trimmed of spaces and tabs, and empty items are dropped: " gl , ,egl" gives {"gl", "egl"},
// and a variable set to an empty string gives an empty list.
std::vector<std::string> default_gpu_backends() {
    const char* env = std::getenv("TK_GPU_BACKENDS");
    if (env == nullptr) return {"gl"};
    std::vector<std::string> out;
    std::stringstream ss(env);
    std::string item;
    while (std::getline(ss, item, ',')) {
        item.erase(0, item.find_first_not_of(" \t"));
        // For an all-blank item the first erase already emptied it; find_last_not_of then gives
        // npos, and npos + 1 wraps to 0, so this erases nothing and the item is skipped below.
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] window state and GLFW callbacks
// ---------------------------------------------------------------------------

std::string g_glfw_error;

// Keeps only the latest GLFW error, with its code in hex (code 16 is appended as " (0x10)"). The
// launch failures append this text to their messages.
void on_glfw_error(int code, const char* text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " (0x%x)", unsigned(code));
    g_glfw_error = std::string(text != nullptr ? text : "unknown error") + buf;
}

// Per-window data that the GLFW callbacks reach through the window user pointer. Callbacks append
// to events and dropped, and gather_input moves both into each frame's RawInput.
struct WindowState {
    ui::Context* ctx = nullptr;
    std::vector<ui::Event> events;
    std::vector<std::string> dropped;
    bool drag_and_drop = true;
    bool input = false;  // something arrived since the last frame
    std::optional<std::uint64_t> x11_window;
    std::optional<std::array<double, 2>> cursor;  // window pixels, as the last motion told
};

// Valid only once install_callbacks has set the user pointer; every callback relies on that.
WindowState* state_of(GLFWwindow* w) { return static_cast<WindowState*>(glfwGetWindowUserPointer(w)); }

float ppp_of(GLFWwindow* w) { return state_of(w)->ctx->pixels_per_point(); }

// Divides by the context's pixels per point: at 2 pixels per point, pixel (300, 100) becomes point
// (150, 50).
ui::Pos2 to_points(GLFWwindow* w, double x, double y) {
    // Window coordinates are pixels on X11.
    float ppp = ppp_of(w);
    return {float(x) / ppp, float(y) / ppp};
}

// Also flags input, so the frame loop draws a frame.
void push(GLFWwindow* w, ui::Event e) {
    WindowState* s = state_of(w);
    s->events.push_back(std::move(e));
    s->input = true;
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    // Only printable keys and the keypad range are given a layout name; all other keys pass null,
    // so key_from_glfw goes by the code alone.
    const char* name = (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) || (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL)
                           ? glfwGetKeyName(key, scancode)
                           : nullptr;
    ui::Key k = key_from_glfw(key, name);
    if (k == ui::Key::None) return;
    ui::Modifiers m = modifiers_from_glfw(mods);
    // Clipboard shortcuts are checked on press and repeat only; a release always goes out as a
    // plain key event, so the key is never left held.
    if (action != GLFW_RELEASE) {
        // The clipboard is passed as null and read from GLFW only once the shortcut proves to be
        // Paste, so Copy and Cut never fetch it.
        if (auto clip = clipboard_event(k, m, nullptr)) {
            if (auto* p = std::get_if<ui::ev::Paste>(&*clip)) {
                const char* text = glfwGetClipboardString(w);
                p->text = text != nullptr ? text : "";
            }
            push(w, std::move(*clip));
            // A recognised shortcut replaces its key event rather than joining it.
            return;
        }
    }
    push(w, ui::ev::Key{k, m, action != GLFW_RELEASE, action == GLFW_REPEAT});
}

void on_char(GLFWwindow* w, unsigned int cp) {
    // Values above the last Unicode code point are dropped rather than encoded.
    if (cp > 0x10FFFF) return;
    push(w, ui::ev::Text{sys::utf8::encode(cp)});
}

void on_cursor(GLFWwindow* w, double x, double y) {
    // Kept in window pixels so on_button can place a click where the pointer last was.
    state_of(w)->cursor = {x, y};
    push(w, ui::ev::PointerMoved{to_points(w, x, y)});
}

void on_enter(GLFWwindow* w, int entered) {
    // Entering sends nothing; the next motion event reports the position.
    if (entered) return;
    // Cleared so a later button press asks GLFW for the position rather than using a stale one.
    state_of(w)->cursor.reset();
    push(w, ui::ev::PointerGone{});
}

void on_button(GLFWwindow* w, int button, int action, int mods) {
    ui::PointerButton b;
    switch (button) {
        case GLFW_MOUSE_BUTTON_LEFT: b = ui::PointerButton::Primary; break;
        case GLFW_MOUSE_BUTTON_RIGHT: b = ui::PointerButton::Secondary; break;
        case GLFW_MOUSE_BUTTON_MIDDLE: b = ui::PointerButton::Middle; break;
        // Buttons other than left, right and middle are ignored.
        default: return;
    }
    // Where the pointer was when the button changed: the server's pointer now may be far on
    // when the events are read late (a click followed by a move).
    std::array<double, 2> at{};
    if (const auto& cursor = state_of(w)->cursor) {
        at = *cursor;
    } else {
        // Reached only before any motion, or after the pointer has left the window.
        glfwGetCursorPos(w, &at[0], &at[1]);
    }
    push(w, ui::ev::PointerButton{to_points(w, at[0], at[1]), b, action == GLFW_PRESS, modifiers_from_glfw(mods)});
}

void on_scroll(GLFWwindow* w, double dx, double dy) {
    ui::Modifiers m;
    // Modifiers are read from the key state, since GLFW's scroll callback carries none; Alt is
    // never set here.
    m.ctrl = glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
    m.command = m.ctrl;
    m.shift = glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
    if (m.ctrl) {
        // One text-size step per notch.
        if (dy != 0) push(w, ui::ev::Zoom{float(std::exp(0.25 * dy))});
        return;
    }
    // Both axes go out as line steps, not pixels.
    push(w, ui::ev::MouseWheel{{float(dx), float(dy)}, ui::WheelUnit::Line, m});
}

void on_drop(GLFWwindow* w, int count, const char** paths) {
    WindowState* s = state_of(w);
    // With drag and drop off, the paths are ignored and no frame is woken.
    if (!s->drag_and_drop) return;
    // Each path is built into a std::string, so nothing keeps pointing into GLFW's array after the
    // callback.
    for (int i = 0; i < count; ++i) s->dropped.emplace_back(paths[i]);
    s->input = true;
}

void on_focus(GLFWwindow* w, int focused) { push(w, ui::ev::WindowFocused{focused != 0}); }

// While a modal child program runs: what the person did in the window is thrown away, but
// focus changes and releases stay, so no key or button is left held down.
void discard_input(WindowState& ws) {
    // Removes every event except focus changes and key or button releases; returning true means
    // remove.
    std::erase_if(ws.events, [](const ui::Event& e) {
        if (std::holds_alternative<ui::ev::WindowFocused>(e)) return false;
        if (const auto* k = std::get_if<ui::ev::Key>(&e)) return k->pressed;
        if (const auto* b = std::get_if<ui::ev::PointerButton>(&e)) return b->pressed;
        return true;
    });
    ws.dropped.clear();
}

// Size, scale and refresh changes bring no event of their own, but they set input so the next
// frame redraws.
void on_wake(GLFWwindow* w) { state_of(w)->input = true; }
void on_size(GLFWwindow* w, int, int) { on_wake(w); }
void on_scale(GLFWwindow* w, float, float) { on_wake(w); }

// ---------------------------------------------------------------------------
// [SECTION] context creation per renderer
// ---------------------------------------------------------------------------

bool backend_usable(const std::vector<std::string>& backends) {
    // Matching ignores case, and b is a copy, so lowering it leaves the caller's list alone: "GL",
    // "OpenGL" and "opengl" all pass.
    for (std::string b : backends) {
        std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (b == "gl" || b == "opengl") return true;
    }
    return false;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    // {"a", "b"} gives "a,b" and an empty list gives "(none)", as used in the launch error text.
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s.empty() ? std::string("(none)") : s;
}

GLFWwindow* create_window(const NativeOptions& o, int major, int minor, bool robust) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    // The GPU kind uses the native context API and the other kind uses EGL.
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, o.renderer == RendererKind::Gpu ? GLFW_NATIVE_CONTEXT_API : GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // A core, forward-compatible context of the asked version, as GlRenderer::init needs at least
    // 3.2 core.
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    // A robust context asks to lose the context on a reset, which reset_status then reports in the
    // frame loop.
    if (robust) glfwWindowHint(GLFW_CONTEXT_ROBUSTNESS, GLFW_LOSE_CONTEXT_ON_RESET);
    glfwWindowHint(GLFW_RESIZABLE, o.viewport.resizable ? GLFW_TRUE : GLFW_FALSE);
    // The size is used as given, in window pixels, not scaled by the monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    // Rounded and at least 1, so an inner size of 0 or 0.4 still makes a 1-pixel window.
    int w = std::max(1, int(std::lround(o.viewport.inner_size.x)));
    int h = std::max(1, int(std::lround(o.viewport.inner_size.y)));
    // An empty title becomes a single space here; open_window sets the real title right after
    // creation, using the app name when the options give none.
    std::string title = o.viewport.title.empty() ? std::string(" ") : o.viewport.title;
    return glfwCreateWindow(w, h, title.c_str(), nullptr, nullptr);
}

GLFWcursor* cursor_for(ui::CursorIcon icon, GLFWcursor* (&cache)[8]) {
    int shape = GLFW_ARROW_CURSOR;
    switch (icon) {
        case ui::CursorIcon::Text: shape = GLFW_IBEAM_CURSOR; break;
        case ui::CursorIcon::PointingHand: shape = GLFW_HAND_CURSOR; break;
        case ui::CursorIcon::ResizeHorizontal: shape = GLFW_HRESIZE_CURSOR; break;
        case ui::CursorIcon::ResizeVertical: shape = GLFW_VRESIZE_CURSOR; break;
        case ui::CursorIcon::ResizeAll: shape = GLFW_CROSSHAIR_CURSOR; break;
        default: break;
    }
    // One cache slot per icon value modulo 8; each cursor is created on first use and destroyed by
    // run_native after the loop.
    size_t i = size_t(icon) % 8;
    if (cache[i] == nullptr) cache[i] = glfwCreateStandardCursor(shape);
    return cache[i];
}

struct Windowed {
    int x = 0, y = 0, w = 0, h = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] frame loop
// ---------------------------------------------------------------------------

// The window of the asked renderer (a robust context first for the GPU one, an
// OpenGL 3.2 one last for the fallback), with its title, vsync, size limit and icon.
std::variant<GLFWwindow*, LaunchError> open_window(const std::string& app_name, const NativeOptions& o) {
    using Kind = LaunchError::Kind;
    GLFWwindow* win = nullptr;
    // The GPU kind tries 3.3 robust, then 3.3 plain; the EGL kind tries 3.3, then 3.2. Each
    // failure message ends with the last GLFW error.
    if (o.renderer == RendererKind::Gpu) {
        win = create_window(o, 3, 3, true);
        if (win == nullptr) win = create_window(o, 3, 3, false);
        if (win == nullptr) return LaunchError{Kind::GpuUnavailable, "no usable back end: " + g_glfw_error};
    } else {
        win = create_window(o, 3, 3, false);
        if (win == nullptr) win = create_window(o, 3, 2, false);
        if (win == nullptr) return LaunchError{Kind::Window, "cannot create the OpenGL (EGL) window: " + g_glfw_error};
    }
    glfwSetWindowTitle(win, o.viewport.title.empty() ? app_name.c_str() : o.viewport.title.c_str());
    glfwMakeContextCurrent(win);
    // Needs the context to be current, hence it comes after glfwMakeContextCurrent.
    glfwSwapInterval(o.vsync ? 1 : 0);
    // A minimum of 0 on one axis becomes 1 there, and the maximum stays unlimited.
    if (o.viewport.min_inner_size.x > 0 || o.viewport.min_inner_size.y > 0)
        glfwSetWindowSizeLimits(win, std::max(1, int(o.viewport.min_inner_size.x)), std::max(1, int(o.viewport.min_inner_size.y)),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    // The icon is set only when its buffer holds exactly width × height × 4 bytes; a zero width
    // skips it.
    if (o.viewport.icon && o.viewport.icon->width > 0 &&
        o.viewport.icon->rgba.size() == size_t(o.viewport.icon->width) * o.viewport.icon->height * 4) {
        GLFWimage image{int(o.viewport.icon->width), int(o.viewport.icon->height),
                        const_cast<unsigned char*>(o.viewport.icon->rgba.data())};
        glfwSetWindowIcon(win, 1, &image);
    }
    return win;
}

// The window's X11 id; none on another window system. Looked up at run time: a GLFW built for
// Wayland has no such function.
std::optional<std::uint64_t> x11_window_of(GLFWwindow* win) {
    using Get = unsigned long (*)(GLFWwindow*);
    const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
    const unsigned long id = get != nullptr ? get(win) : 0;
    // An id of 0 is reported as none.
    return id != 0 ? std::optional<std::uint64_t>(id) : std::nullopt;
}

void install_callbacks(GLFWwindow* win, WindowState& ws) {
    // Looked up once here, then handed to every frame's viewport info by gather_input.
    ws.x11_window = x11_window_of(win);
    // Set before any callback is installed, since every callback reads its state through this
    // pointer; ws must outlive the window's event processing.
    glfwSetWindowUserPointer(win, &ws);
    glfwSetKeyCallback(win, on_key);
    glfwSetCharCallback(win, on_char);
    glfwSetCursorPosCallback(win, on_cursor);
    glfwSetCursorEnterCallback(win, on_enter);
    glfwSetMouseButtonCallback(win, on_button);
    glfwSetScrollCallback(win, on_scroll);
    glfwSetDropCallback(win, on_drop);
    glfwSetWindowFocusCallback(win, on_focus);
    glfwSetFramebufferSizeCallback(win, on_size);
    glfwSetWindowContentScaleCallback(win, on_scale);
    glfwSetWindowRefreshCallback(win, on_wake);
}

// Polls when a frame is due, else sleeps until input or the next repaint deadline.
void wait_for_events(bool follow_up, const WindowState& ws, const ui::RepaintHandle& repaint) {
    auto now = ui::RepaintHandle::Clock::now();
    // Polls without blocking when a follow-up frame, pending input or a due repaint needs drawing
    // now.
    if (follow_up || ws.input || repaint.due(now)) {
        glfwPollEvents();
    } else if (auto deadline = repaint.deadline()) {
        double secs = std::chrono::duration<double>(*deadline - now).count();
        // A deadline already past gives a zero timeout.
        glfwWaitEventsTimeout(std::max(0.0, secs));
    } else {
        // With no deadline, sleeps until any event arrives, including the empty one the repaint
        // waker posts.
        glfwWaitEvents();
    }
}

// The frame's input: the events gathered by the callbacks, the modifiers, and the
// window's size, place, scale and state. Sets the framebuffer size.
ui::RawInput gather_input(GLFWwindow* win, ui::Context& ctx, WindowState& ws, int& fb_w, int& fb_h) {
    int win_w = 0, win_h = 0, win_x = 0, win_y = 0;
    float sx = 1, sy = 1;
    glfwGetFramebufferSize(win, &fb_w, &fb_h);
    glfwGetWindowSize(win, &win_w, &win_h);
    glfwGetWindowPos(win, &win_x, &win_y);
    glfwGetWindowContentScale(win, &sx, &sy);
    // The scale is applied before pixels_per_point is read, so a scale change already shows in
    // this frame's point sizes.
    if (sx > 0) ctx.set_native_pixels_per_point(sx);
    const float ppp = ctx.pixels_per_point();
    ui::RawInput raw;
    raw.events = std::move(ws.events);
    // Cleared after the move so the callbacks refill vectors in a known empty state.
    ws.events.clear();
    raw.dropped_files = std::move(ws.dropped);
    ws.dropped.clear();
    raw.time = glfwGetTime();
    raw.modifiers.ctrl = glfwGetKey(win, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(win, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
    raw.modifiers.command = raw.modifiers.ctrl;
    raw.modifiers.shift = glfwGetKey(win, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(win, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
    raw.modifiers.alt = glfwGetKey(win, GLFW_KEY_LEFT_ALT) == GLFW_PRESS || glfwGetKey(win, GLFW_KEY_RIGHT_ALT) == GLFW_PRESS;
    // The framebuffer in points: a 1600 × 1200 framebuffer at 2 pixels per point gives 800 × 600.
    raw.screen_rect = {{0, 0}, {float(fb_w) / ppp, float(fb_h) / ppp}};
    raw.viewport.native_pixels_per_point = sx > 0 ? sx : 1;
    raw.viewport.maximized = glfwGetWindowAttrib(win, GLFW_MAXIMIZED) != 0;
    raw.viewport.fullscreen = glfwGetWindowMonitor(win) != nullptr;
    raw.viewport.focused = glfwGetWindowAttrib(win, GLFW_FOCUSED) != 0;
    raw.focused = *raw.viewport.focused;
    raw.viewport.x11_window = ws.x11_window;
    raw.viewport.inner_rect = ui::Rect::from_min_size({float(win_x) / ppp, float(win_y) / ppp},
                                                      {float(win_w) / ppp, float(win_h) / ppp});
    // The outer rect is the same as the inner one; no window decoration is measured.
    raw.viewport.outer_rect = raw.viewport.inner_rect;
    return raw;
}

// Draws the frame and shows it; the pixels are read back first when a screenshot
// was asked for, its callbacks kept until they are delivered.
std::optional<ui::ColorImage> draw_frame(GLFWwindow* win, GlRenderer& renderer, ui::FrameOutput& out, int fb_w, int fb_h,
                                         const std::array<float, 4>& clear,
                                         std::vector<std::function<void(ui::ColorImage)>>& shot_callbacks) {
    // The atlas change is uploaded before drawing, so this frame's text samples the new glyphs.
    if (out.atlas_delta) renderer.upload_atlas(out.atlas_delta->x, out.atlas_delta->y, out.atlas_delta->image);
    renderer.render(out.draw_data, fb_w, fb_h, clear);
    bool shot = false;
    // Every screenshot command in the frame adds its callback, and all of them share one
    // read-back.
    for (auto& cmd : out.commands) {
        if (auto* s = std::get_if<ui::vc::Screenshot>(&cmd)) {
            shot_callbacks.push_back(std::move(s->callback));
            shot = true;
        }
    }
    std::optional<ui::ColorImage> image;
    // Read after render and before the swap, while the back buffer still holds this frame.
    if (shot) image = renderer.read_back(fb_w, fb_h);
    glfwSwapBuffers(win);
    return image;
}

// Going fullscreen saves the windowed position and size, then moves the window to the primary
// monitor at its current video mode; leaving restores them, at least 1 × 1. Asking for the state
// already in force does nothing, and with no primary monitor or video mode the window stays
// windowed.
void set_fullscreen(GLFWwindow* win, bool on, Windowed& windowed) {
    GLFWmonitor* current = glfwGetWindowMonitor(win);
    if (on && current == nullptr) {
        GLFWmonitor* mon = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = mon != nullptr ? glfwGetVideoMode(mon) : nullptr;
        if (mode != nullptr) {
            glfwGetWindowPos(win, &windowed.x, &windowed.y);
            glfwGetWindowSize(win, &windowed.w, &windowed.h);
            glfwSetWindowMonitor(win, mon, 0, 0, mode->width, mode->height, mode->refreshRate);
        }
    } else if (!on && current != nullptr) {
        glfwSetWindowMonitor(win, nullptr, windowed.x, windowed.y, std::max(1, windowed.w), std::max(1, windowed.h), 0);
    }
}

// What the frame asked of the window: cursor, clipboard, and the viewport commands.
void apply_window_commands(GLFWwindow* win, const ui::Context& ctx, const ui::FrameOutput& out, GLFWcursor* (&cursors)[8],
                           Windowed& windowed) {
    glfwSetCursor(win, cursor_for(out.cursor, cursors));
    // CursorIcon::None hides the pointer; cursor_for still gives the arrow shape for it.
    glfwSetInputMode(win, GLFW_CURSOR, out.cursor == ui::CursorIcon::None ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    // Text is copied to the system clipboard only on frames that produced some.
    if (out.copied_text) glfwSetClipboardString(win, out.copied_text->c_str());
    for (auto& cmd : out.commands) {
        if (std::holds_alternative<ui::vc::Close>(cmd)) {
            glfwSetWindowShouldClose(win, GLFW_TRUE);
        } else if (auto* f = std::get_if<ui::vc::Fullscreen>(&cmd)) {
            set_fullscreen(win, f->on, windowed);
        } else if (auto* m = std::get_if<ui::vc::Maximized>(&cmd)) {
            if (m->on) {
                glfwMaximizeWindow(win);
            } else {
                glfwRestoreWindow(win);
            }
        } else if (auto* s = std::get_if<ui::vc::InnerSize>(&cmd)) {
            float p = ctx.pixels_per_point();
            // The asked size is in points, converted to window pixels: 400 points at 1.5 pixels
            // per point becomes 600.
            glfwSetWindowSize(win, std::max(1, int(std::lround(s->size.x * p))), std::max(1, int(std::lround(s->size.y * p))));
        } else if (auto* t = std::get_if<ui::vc::Title>(&cmd)) {
            glfwSetWindowTitle(win, t->title.c_str());
        }
    }
}

// Every screenshot callback waiting gets the image (the last one the image itself).
void deliver_screenshots(ui::ColorImage image, std::vector<std::function<void(ui::ColorImage)>>& shot_callbacks) {
    // Moved out and cleared, so the list is empty for the next screenshot even while these
    // callbacks run.
    auto callbacks = std::move(shot_callbacks);
    shot_callbacks.clear();
    for (size_t i = 0; i < callbacks.size(); ++i) {
        // Every callback but the last gets a copy, and the last takes the image by move; empty
        // callbacks are skipped.
        if (callbacks[i]) callbacks[i](i + 1 < callbacks.size() ? image : std::move(image));
    }
}

// What the frame loop works with, owned by run_native.
struct Session {
    GLFWwindow* win;
    GlRenderer& renderer;
    ui::Context& ctx;
    WindowState& ws;
    ui::RepaintHandle& repaint;
    Application& app;
    Frame& frame;
    std::optional<GpuRendererState>& gpu;
    Storage& storage;
    GLFWcursor* (&cursors)[8];
};

// Frames until the window closes: each gathers the input, runs the application,
// draws, and applies what the frame asked of the window. The failure that ended
// the loop, if any.
std::optional<LaunchError> run_frames(Session s) {
    // The first save comes one auto-save interval after the loop starts.
    auto next_save = ui::RepaintHandle::Clock::now() + s.app.auto_save_interval();
    Windowed windowed;
    bool follow_up = true;  // the first frame, and one more after any input
    std::vector<std::function<void(ui::ColorImage)>> shot_callbacks;
    while (!glfwWindowShouldClose(s.win)) {
        wait_for_events(follow_up, s.ws, s.repaint);
        // Checked again after waiting, since the events just processed may have asked to close.
        if (glfwWindowShouldClose(s.win)) break;
        const bool had_input = s.ws.input;
        // Woken with no input, no follow-up and no repaint due: waits again without drawing.
        if (!had_input && !follow_up && !s.repaint.due(ui::RepaintHandle::Clock::now())) continue;
        // Cleared before the frame runs, so input that arrives during it (the modal wait also
        // processes events) brings another frame.
        s.ws.input = false;

        int fb_w = 0, fb_h = 0;
        ui::RawInput raw = gather_input(s.win, s.ctx, s.ws, fb_w, fb_h);
        // The application may change the raw input before the context sees it.
        s.app.raw_input_hook(s.ctx, raw);
        s.ctx.begin_frame(std::move(raw));
        s.app.logic(s.ctx, s.frame);
        s.app.update(s.ctx, s.frame);
        ui::FrameOutput out = s.ctx.end_frame();

        std::optional<ui::ColorImage> image =
            draw_frame(s.win, s.renderer, out, fb_w, fb_h, s.app.clear_color(), shot_callbacks);
        // Textures released this frame are freed only after the draw that may still use them.
        s.ctx.textures().free_released();
        // Only the GPU kind checks for a reset; a reset is reported to the GPU state and ends the
        // loop with an error.
        if (s.gpu) {
            if (auto lost = s.renderer.reset_status()) {
                s.gpu->device_lost(*lost, "the OpenGL context was reset");
                return LaunchError{LaunchError::Kind::Other,
                                   std::string("GPU device lost (") + device_lost_reason_name(*lost) + ")"};
            }
        }

        apply_window_commands(s.win, s.ctx, out, s.cursors, windowed);
        if (image) {
            deliver_screenshots(std::move(*image), shot_callbacks);
            // A delivered screenshot asks for one more frame, so whatever its callbacks changed
            // gets shown.
            s.repaint.request();
        }
        // One more frame follows any input, or a repaint the frame asked for.
        follow_up = had_input || out.repaint;
        // The auto-save check runs only on drawn frames, so an idle window saves when its next
        // frame is drawn.
        if (auto t = ui::RepaintHandle::Clock::now(); t >= next_save) {
            s.app.save(s.storage);
            next_save = t + s.app.auto_save_interval();
        }
    }
    return std::nullopt;
}

}  // namespace

LaunchResult run_native(const std::string& app_name, NativeOptions o, AppCreator creator) {
    using Kind = LaunchError::Kind;
    // Clears any error text left from an earlier run, so messages carry only this run's error.
    g_glfw_error.clear();
    glfwSetErrorCallback(on_glfw_error);
    // Checked before glfwInit, so an unusable back-end list fails without touching the window
    // system.
    if (o.renderer == RendererKind::Gpu && !backend_usable(o.gpu_backends))
        return LaunchError{Kind::GpuUnavailable, "no usable back end among " + join(o.gpu_backends)};
    if (!glfwInit()) return LaunchError{Kind::Window, "cannot open the window system: " + g_glfw_error};
    // The guards are destroyed in reverse order of declaration on every return path: renderer
    // shutdown first, then the window, then glfwTerminate.
    struct Terminate {
        ~Terminate() { glfwTerminate(); }
    } terminate;

    auto opened = open_window(app_name, o);
    if (auto* error = std::get_if<LaunchError>(&opened)) return *error;
    GLFWwindow* win = std::get<GLFWwindow*>(opened);
    struct DestroyWindow {
        GLFWwindow* w;
        ~DestroyWindow() { glfwDestroyWindow(w); }
    } destroy_window{win};

    GlRenderer renderer;
    ui::Context ctx(o.context, &renderer);
    // The ImGui context must be current before renderer.init, which needs it.
    ImGui::SetCurrentContext(ctx.imgui());
    if (std::string err = renderer.init(); !err.empty()) {
        // An init failure counts as GpuUnavailable for the GPU kind and as a window error
        // otherwise.
        return LaunchError{o.renderer == RendererKind::Gpu ? Kind::GpuUnavailable : Kind::Window, err};
    }
    struct Shutdown {
        GlRenderer& r;
        ImGuiContext* c;
        // Declared after ctx and renderer, so it runs before either is destroyed; the ImGui
        // context is made current again because shutdown needs it, as init did.
        ~Shutdown() {
            ImGui::SetCurrentContext(c);
            r.shutdown();
        }
    } shutdown{renderer, ctx.imgui()};

    WindowState ws;
    ws.ctx = &ctx;
    ws.drag_and_drop = o.viewport.drag_and_drop;
    install_callbacks(win, ws);

    // During a modal child program the context waits up to the given time for events, then throws
    // away the input they brought, keeping focus changes and releases.
    ctx.set_modal_wait([&ws](std::chrono::milliseconds longest) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(longest).count());
        discard_input(ws);
    });
    ui::RepaintHandle repaint = ctx.repaint_handle();
    // A repaint request posts an empty event, so a blocking glfwWaitEvents returns.
    repaint.set_waker([] { glfwPostEmptyEvent(); });
    ctx.set_clipboard_reader([win] {
        const char* s = glfwGetClipboardString(win);
        return std::string(s != nullptr ? s : "");
    });

    float sx = 1, sy = 1;
    glfwGetWindowContentScale(win, &sx, &sy);
    // The content scale is applied before the application is created, so the creator already sees
    // the right pixels per point.
    if (sx > 0) ctx.set_native_pixels_per_point(sx);
    // The atlas texture exists before the first frame names it.
    {
        auto [aw, ah] = ctx.text().fonts->with_atlas([](const text::FontAtlas& a) { return std::pair{a.width(), a.height()}; });
        // The atlas texture is made at the font atlas's current size and later updated in place
        // through upload_atlas.
        ctx.set_text_atlas_texture(renderer.create_atlas(aw, ah));
    }

    AdapterInfo adapter = renderer.adapter_info();
    std::optional<GpuRendererState> gpu;
    std::optional<GlContextInfo> gl;
    if (o.renderer == RendererKind::Gpu) {
        gpu.emplace(adapter);
    } else {
        gl.emplace(GlContextInfo{"OpenGL (EGL)"});
    }
    // Exactly one of the gpu and gl pointers is non-null, chosen by the renderer kind.
    CreationContext cc{ctx, gpu ? &*gpu : nullptr, gl ? &*gl : nullptr};
    std::unique_ptr<Application> app = creator(cc);
    // A null application ends the launch, and the guards still tear down the renderer and the
    // window.
    if (app == nullptr) return LaunchError{Kind::Other, "the application creator gave no application"};
    Frame frame{cc.gpu, cc.gl};

    Storage storage;
    GLFWcursor* cursors[8] = {};
    // cursors fills up during the frames, and its cursors are destroyed below.
    std::optional<LaunchError> failure = run_frames({win, renderer, ctx, ws, repaint, *app, frame, gpu, storage, cursors});

    // A last save after the loop, then on_exit; the application is destroyed before the waker is
    // cleared and the cursors are freed.
    app->save(storage);
    app->on_exit();
    app.reset();
    // Cleared so nothing posts GLFW events once the loop is over.
    repaint.set_waker(nullptr);
    for (GLFWcursor* c : cursors)
        if (c != nullptr) glfwDestroyCursor(c);
    // A device loss is returned only after the final save and exit above.
    if (failure) return *failure;
    return {};
}

}  // namespace shell
