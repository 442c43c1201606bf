// The immediate-mode context: one per window, main thread only (the repaint handle is
// the one piece other threads may hold). The shell drives the frame:
//   begin_frame(raw) → application code (may filter input()) → end_frame().
// ImGui's own frame starts lazily, at the first call that needs it, so everything the
// application does before its first panel sees the events ImGui has not yet seen.
#pragma once

#include "ui/access.h"
#include "ui/geom.h"
#include "ui/id.h"
#include "ui/input.h"
#include "ui/repaint.h"
#include "ui/style.h"
#include "ui/texture.h"

#include <algorithm>
#include <array>
#include "text/fonts.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct ImGuiContext;
struct ImFont;
struct ImDrawData;
struct ImDrawList;

namespace ui {

class Painter;

inline constexpr const char* TOOLKIT_NAME = text::TOOLKIT_NAME;

enum class CursorIcon : uint8_t { Default, Text, PointingHand, ResizeHorizontal, ResizeVertical, ResizeAll, NotAllowed, None };
enum class Layer : uint8_t { Background, Foreground };

namespace vc {
struct Close {};
struct Fullscreen { bool on; };
struct Maximized { bool on; };
struct InnerSize { Vec2 size; };  // points
struct Title { std::string title; };
// Reads the whole window back after this frame; the callback runs on the main thread.
struct Screenshot { std::function<void(ColorImage)> callback; };
}  // namespace vc
using ViewportCommand = std::variant<vc::Close, vc::Fullscreen, vc::Maximized, vc::InnerSize, vc::Title, vc::Screenshot>;

struct FrameOutput {
    ImDrawData* draw_data = nullptr;       // valid until the next begin_frame
    CursorIcon cursor = CursorIcon::Default;
    std::optional<std::string> copied_text;
    std::vector<ViewportCommand> commands;
    bool repaint = false;                  // another frame wanted at once (after any input, and for what waits)
    std::optional<text::AtlasDelta> atlas_delta;  // glyph atlas pixels to upload before rendering
};

struct ContextOptions {
    float font_size = 14;  // points, of standard widgets' text (the proportional family)
};

class Context {
  public:
    explicit Context(ContextOptions options = {}, TextureBackend* textures = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- frame (the shell, or a test, drives these)
    void begin_frame(RawInput raw);
    void ensure_imgui_frame();
    FrameOutput end_frame();

    // ---- state
    uint64_t frame_nr() const { return frame_nr_; }
    double time() const { return input_.time; }
    float pixels_per_point() const { return native_ppp_ * zoom_; }
    void set_pixels_per_point(float ppp);
    float native_pixels_per_point() const { return native_ppp_; }
    // The display's scale, as the shell reads it; a zoom set earlier keeps its factor.
    void set_native_pixels_per_point(float ppp) {
        if (ppp > 0) native_ppp_ = ppp;
    }
    const InputState& input() const { return input_; }
    InputState& input_mut() { return input_; }
    // The frame's events from `first` on wait for the next frame, ahead of any already
    // waiting: for a step that changes what the keys after an event are meant for (a command
    // that focuses a field). Only before the first widget of the frame; answers whether the
    // events were held (not once the widgets have seen them).
    bool hold_events_from(std::size_t first);
    // Events that arrived but wait for a later frame (the frame is repainted at once).
    std::size_t held_events() const { return held_.size(); }
    // Kept from the previous frame: a text field held the keyboard.
    bool wants_keyboard_input() const { return wants_keyboard_; }
    // A popup or menu is open (as of the previous frame, or now once ImGui's frame runs).
    bool is_popup_open() const;
    const ViewportInfo& viewport() const { return viewport_; }
    void send_viewport_cmd(ViewportCommand cmd);

    void request_repaint() { repaint_.request(); }
    void request_repaint_after(std::chrono::nanoseconds d) { repaint_.request_after(d); }
    RepaintHandle repaint_handle() const { return repaint_; }

    void copy_text(std::string text) { copied_ = std::move(text); }
    void set_cursor_icon(CursorIcon icon) { cursor_ = icon; }
    // Where ImGui's text fields read the clipboard from (the shell's system clipboard).
    void set_clipboard_reader(std::function<std::string()> reader) { clipboard_reader_ = std::move(reader); }
    // While the frame waits for a modal child program: the shell answers the desktop (its
    // pings, exposure, resizing) for up to `longest`, throwing the person's input away. Without
    // a shell (headless) it only sleeps.
    void set_modal_wait(std::function<void(std::chrono::milliseconds)> wait) { modal_wait_ = std::move(wait); }
    void modal_wait(std::chrono::milliseconds longest);

    TextureManager& textures() { return textures_; }
    uint32_t max_texture_side() const { return textures_.max_texture_side(); }
    void set_texture_backend(TextureBackend* backend);

    // 0..1 following `value` over `seconds`; asks for frames while it moves.
    float animate_bool(Id id, bool value, float seconds);

    // ---- style: one per system theme. The desktop tells no theme here, so the light
    // one is in force; ImGui takes it over at the next frame start.
    const Style& style() const { return styles_[std::size_t(system_theme_)]; }
    const Style& style_of(Theme theme) const { return styles_[std::size_t(theme)]; }
    void set_style_of(Theme theme, Style style);
    // Both slots at once, so the system theme never changes the look.
    void set_styles(const Style& style);
    Theme system_theme() const { return system_theme_; }

    Painter layer_painter(Layer layer);
    // Fonts and shared data for laying text out; made at first use, sized to the renderer's
    // largest texture.
    text::TextContext& text();
    text::ContextData& data() { return *text().data; }
    // ImGui's font for a text-engine font at the current scale (standard widgets draw with it).
    ImFont* imfont(const text::FontId& id);
    // Makes sure the font (the default one when null) has every character of `utf8`;
    // call with each string handed to a standard widget.
    void ensure_glyphs(std::string_view utf8, ImFont* font = nullptr);
    // The renderer's texture holding the text engine's glyph atlas (none: ImGui's own atlas).
    void set_text_atlas_texture(void* texture) { text_atlas_texture_ = texture; }
    // This frame's widgets as assistive technology would see them.
    AccessTree& access() { return access_; }

    // Seconds an animated scroll takes; 0 makes every scroll instant.
    float scroll_animation_time() const { return scroll_animation_time_; }
    void set_scroll_animation_time(float seconds) { scroll_animation_time_ = std::max(0.0f, seconds); }

    // Remembered state of the page scroll areas.
    struct ScrollState {
        Vec2 offset;
        Vec2 velocity;               // points per second while an eased scroll runs
        Vec2 content_size;
        Vec2 pending;                // instant scrolls asked since the last show
        std::optional<Vec2> anim_from, anim_to;
        double anim_start = 0;
        bool bar_dragging = false;
        float bar_grab = 0;
    };
    ScrollState& scroll_state(Id id) { return scroll_states_[id.value()]; }
    void forget_scroll_state(Id id) { scroll_states_.erase(id.value()); }
    // Every area's: what a new content must not inherit from the one it replaces.
    void forget_scroll_states() { scroll_states_.clear(); }
    // The width a resizable panel was last given (by a drag or set here); none before.
    std::optional<float> panel_width(Id id) const {
        const auto it = panel_widths_.find(id.value());
        return it == panel_widths_.end() ? std::nullopt : std::optional(it->second);
    }
    void set_panel_width(Id id, float width) { panel_widths_[id.value()] = width; }
    ImGuiContext* imgui() const { return imgui_; }

  private:
    void drop_unbegun_popups();
    friend class Ui;
    std::size_t frame_cut(const std::vector<Event>& events);
    void feed_imgui();
    void build_imgui_atlas();
    static const char* clipboard_get(void* user);
    static void clipboard_set(void* user, const char* text);

    ContextOptions options_;
    ImGuiContext* imgui_ = nullptr;
    NullTextureBackend null_textures_;
    TextureManager textures_;
    RepaintHandle repaint_;
    InputState input_;
    ViewportInfo viewport_;
    std::vector<Event> held_;             // events the application and ImGui have still to see
    std::vector<Event> feed_queue_;       // events only ImGui has still to see (trickled)
    bool took_input_ = false;             // events reached the application or ImGui in this frame
    int focus_hold_frames_ = 0;           // frames the keyboard has waited for a field's focus
    std::vector<ViewportCommand> commands_;
    std::optional<std::string> copied_;
    std::function<std::string()> clipboard_reader_;
    std::function<void(std::chrono::milliseconds)> modal_wait_;
    std::string clipboard_buffer_;
    std::optional<std::string> paste_text_;  // the text of a Paste event fed this frame
    std::optional<CursorIcon> cursor_;
    float native_ppp_ = 1, zoom_ = 1;
    uint64_t frame_nr_ = 0;
    bool imgui_frame_ = false;
    bool wants_keyboard_ = false, popup_open_ = false;
    double last_imgui_time_ = 0;
    struct Anim { float value; double time; bool target; };
    std::unordered_map<uint64_t, Anim> anims_;
    std::unordered_map<uint32_t, bool> dragging_;  // interactions whose drag has started
    std::unordered_map<uint64_t, ScrollState> scroll_states_;
    std::unordered_map<uint64_t, float> panel_widths_;
    AccessTree access_;
    std::array<Style, 2> styles_{Style::light(), Style::dark()};
    Theme system_theme_ = Theme::Light;
    bool style_dirty_ = false;  // ImGui's style is behind styles_
    void* text_atlas_texture_ = nullptr;  // io.UserData points here
    text::TextContext text_;
    std::unique_ptr<class FontBridge> bridge_;
    float scroll_animation_time_ = 0.1f;
};

}  // namespace ui
