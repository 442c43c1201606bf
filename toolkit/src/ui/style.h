// The look of the standard widgets: colours, strokes and radii per interaction state,
// window and menu chrome, selection, and the length of the toolkit's own fades. A
// context keeps one style per system theme (light and dark); the one of the current
// system theme is in force and is written through to ImGui's style.
#pragma once

#include "ui/geom.h"

#include <cstdint>
#include <optional>

namespace ui {

// One interaction state of a widget.
struct WidgetVisuals {
    Color32 bg_fill;        // the body of check boxes, radio buttons and similar controls
    Color32 weak_bg_fill;   // the background of buttons and selectors; transparent: none
    Stroke bg_stroke;       // the border; width 0: none
    CornerRadius rounding;  // points
    Stroke fg_stroke;       // text and icons

    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetsVisuals {
    WidgetVisuals noninteractive;  // labels, separators, frames
    WidgetVisuals inactive;        // at rest
    WidgetVisuals hovered;
    WidgetVisuals active;          // pressed
    WidgetVisuals open;            // an open menu or selector

    friend bool operator==(const WidgetsVisuals&, const WidgetsVisuals&) = default;
};

struct SelectionVisuals {
    Color32 bg_fill;
    Stroke stroke;

    friend bool operator==(const SelectionVisuals&, const SelectionVisuals&) = default;
};

struct Visuals {
    bool dark_mode = false;
    std::optional<Color32> override_text_color;  // none: the non-interactive foreground
    WidgetsVisuals widgets;
    SelectionVisuals selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;    // alternate rows and similar light tints
    Color32 extreme_bg_color;  // text fields, scroll-bar tracks and other sunken areas
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    Color32 window_fill;
    Color32 panel_fill;
    Stroke window_stroke;
    CornerRadius window_rounding;  // points
    CornerRadius menu_rounding;    // points
    Shadow window_shadow;
    Shadow popup_shadow;

    // The toolkit's standard looks.
    static Visuals light();
    static Visuals dark();

    Color32 text_color() const;
    // Disabled and secondary text: the text colour halfway to the panel fill.
    Color32 weak_text_color() const;

    friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct Style {
    Visuals visuals;
    float animation_time = 1.0f / 12.0f;  // seconds of the toolkit's own fades (animate_bool callers)

    static Style light() { return {Visuals::light()}; }
    static Style dark() { return {Visuals::dark()}; }

    friend bool operator==(const Style&, const Style&) = default;
};

// Which of a context's two styles: the one for a light or for a dark system theme.
enum class Theme : std::uint8_t { Light = 0, Dark = 1 };

// Writes `style` into the current ImGui context's style: ImGui's standard colours of
// the same darkness, then every value the style gives.
void apply_to_imgui(const Style& style);

}  // namespace ui
