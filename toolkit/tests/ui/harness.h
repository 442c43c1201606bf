// Runs frames of a windowless context on synthetic input.
#pragma once

#include "ui/context.h"
#include "ui/painter.h"
#include "ui/ui.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

class Harness {
  public:
    // The glyph atlas gets a texture of its own before the first frame, as the shell gives it:
    // text drawn while another texture is bound then fails as it does in a window.
    explicit Harness(ui::Vec2 screen = {800, 600}) : screen_(screen) { ctx.set_text_atlas_texture(ATLAS_TEXTURE); }
    void resize(ui::Vec2 screen) { screen_ = screen; }
    static inline void* const ATLAS_TEXTURE = reinterpret_cast<void*>(std::uintptr_t{0xA7});
    ui::Context ctx;
    double time = 1.0;
    float native_ppp = 1.0f;  // the display's scale the shell would report
    ui::ViewportInfo viewport;  // the window's state the shell would report
    std::vector<std::string> dropped;  // paths dropped on the window in the next frame

    // One frame: `events` reach the context, `body` runs as the application's update.
    ui::FrameOutput frame(std::vector<ui::Event> events, const std::function<void(ui::Context&)>& body,
                          double dt = 1.0 / 60) {
        ui::RawInput raw;
        raw.events = std::move(events);
        raw.dropped_files = std::exchange(dropped, {});
        raw.time = time;
        raw.viewport = viewport;
        raw.viewport.native_pixels_per_point = native_ppp;
        raw.screen_rect = ui::Rect::from_min_size({0, 0}, screen_);
        time += dt;
        ctx.begin_frame(std::move(raw));
        body(ctx);
        return ctx.end_frame();
    }

    // Frames without new events: two (ImGui settles hover and focus a frame late), then
    // more while the context asks for them (at most `max`).
    void settle(const std::function<void(ui::Context&)>& body, int max = 6) {
        for (int i = 0; i < max; ++i)
            if (!frame({}, body).repaint && i >= 1) break;
    }

    // A full-screen ImGui window around `body`, so widgets have a place.
    static std::function<void(ui::Context&)> in_window(const std::function<void(ui::Context&)>& body) {
        return [body](ui::Context& c) {
            c.ensure_imgui_frame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            body(c);
            ImGui::End();
        };
    }

  private:
    ui::Vec2 screen_;
};

inline ui::Event press(ui::Pos2 p, bool down, ui::PointerButton b = ui::PointerButton::Primary) {
    return ui::ev::PointerButton{p, b, down, {}};
}
inline ui::Event move(ui::Pos2 p) { return ui::ev::PointerMoved{p}; }
inline ui::Event key(ui::Key k, bool down = true, ui::Modifiers m = {}) { return ui::ev::Key{k, m, down, false}; }

}  // namespace uitest
