// The reader's eleven icons, drawn from path data compiled into the program so they stay
// sharp at every size and take any colour. The paths use a subset of SVG path data in a
// 24 × 24 box; curves and arcs become polylines, strokes are drawn as polylines with a
// dot at every point of an open path (round caps and joins).
#pragma once

#include "gfx/gfx.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ui {
class Painter;
}

namespace view {

// Icon numbers.
enum Icon : std::uint8_t {
    LOGO = 0,
    OPEN = 1,
    BACK = 2,
    FORWARD = 3,
    HOME = 4,
    PREVIOUS_PAGE = 5,
    NEXT_PAGE = 6,
    CHEVRON_DOWN = 7,
    SEARCH = 8,
    THEME = 9,
    FULL_SCREEN = 10,
};
inline constexpr std::size_t ICON_COUNT = 11;

// Each icon's path strings, drawn in order; unused slots are empty.
inline constexpr std::array<std::array<std::string_view, 4>, ICON_COUNT> ICON_PATHS = {{
    {"M12 21c0-5 0-8 0-11", "M12 10c-3.5 0-6-2.2-6-6 3.6 0 6 2.4 6 6Z", "M12 10c3.5 0 6-2.2 6-6-3.6 0-6 2.4-6 6Z",
     "M12 15c-2.6 0-4.5-1.6-4.5-4.2 2.6 0 4.5 1.6 4.5 4.2Z"},
    {"M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z"},
    {"M19 12H5", "m12 19-7-7 7-7"},
    {"M5 12h14", "m12 5 7 7-7 7"},
    {"M3 10.5 12 3l9 7.5", "M5 9.5V20h14V9.5", "M10 20v-6h4v6"},
    {"m15 18-6-6 6-6"},
    {"m9 18 6-6-6-6"},
    {"m6 9 6 6 6-6"},
    {"M4 11a7 7 0 1 0 14 0a7 7 0 1 0-14 0Z", "m20 20-3.5-3.5"},
    {"M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8Z"},
    {"M4 9V4h5", "M20 9V4h-5", "M4 15v5h5", "M20 15v5h-5"},
}};

// Points per cubic curve; an arc gets one point per 15 degrees at most.
inline constexpr int CURVE_POINTS = 12;

// The number reader over a path string: separators skipped, an optional sign, digits
// with at most one point, no exponent. "1.2.3" reads 1.2 then .3; "0-5" reads 0 then -5.
struct PathData {
    std::string_view text;
    std::size_t pos = 0;

    std::optional<float> next_number();
    void skip_separators();
    bool at_end() const { return pos >= text.size(); }
};

struct SubPath {
    std::vector<gfx::Pos2> points;  // icon units
    bool closed = false;
};

// Parses one path string. Malformed data stops the parse; what came before is kept.
// Sub-paths of fewer than two points are dropped.
std::vector<SubPath> parse_path(std::string_view data);

// What drawing an icon hands to the painter, in order.
struct Shape {
    enum class Kind : std::uint8_t { Dot, Outline, Polyline };
    Kind kind = Kind::Dot;
    std::vector<gfx::Pos2> points;  // a dot's centre, or the line's points
    float size = 0;                 // a dot's radius, or the stroke width
    gfx::Color32 colour;
};

// The shapes of an icon scaled into `rect` by its width (the height is not used: the
// icon keeps its proportions from the top-left corner). `icon` must be below ICON_COUNT.
std::vector<Shape> icon_shapes(gfx::Rect rect, std::uint8_t icon, gfx::Color32 colour);

// Draws the icon into `rect` in `colour` (premultiplied).
void paint_icon(const ui::Painter& painter, gfx::Rect rect, std::uint8_t icon, gfx::Color32 colour);

}  // namespace view
