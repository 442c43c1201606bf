/*
 * Turns SVG-style path strings into drawable shapes for the reader's icons. `PathData` reads
 * numbers out of a string. `Parser` runs the path commands over it and keeps the current point,
 * the start of the current sub-path, the sub-path being built, and the finished ones. Curves and
 * arcs are flattened into points as they are parsed. `icon_shapes` scales each sub-path from the
 * 24-unit box into the target rectangle. Closed sub-paths become outlines; open ones become
 * polylines with a dot at every point. `paint_icon` hands those shapes to the painter.
 */
#include "view/icons.h"

#include "ui/painter.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace view {

namespace {

// A comma counts as whitespace, as it does between SVG path numbers.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void PathData::skip_separators() {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
}

// Reads one number from the current position. On failure, `pos` goes back to the first
// non-separator character, so the caller can try to read that character as a command letter.
std::optional<float> PathData::next_number() {
    skip_separators();
    const std::size_t start = pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t body = pos;
    bool point = false;
    // The loop stops at the first character that is neither a digit nor a first decimal point.
    while (pos < text.size() && (is_digit(text[pos]) || (text[pos] == '.' && !point))) {
        point |= text[pos] == '.';
        ++pos;
    }
    float value = 0;
    // from_chars reads no sign of its own and no lone point; the exponent never gets there.
    const auto [end, ec] = std::from_chars(text.data() + body, text.data() + pos, value, std::chars_format::fixed);
    // `pos == body` means nothing followed the sign, so a lone "-" or "+" fails. A lone "." fails
    // inside `from_chars`. Both restore `pos`.
    if (pos == body || ec != std::errc() || end != text.data() + pos) {
        pos = start;
        return std::nullopt;
    }
    // The sign is applied here because `from_chars` was only given the characters after it.
    return negative ? -value : value;
}

namespace {

using gfx::Pos2;

class Parser {
public:
    explicit Parser(std::string_view data) : in_{data} {}

    // The last command letter stays in effect, so extra numbers repeat it. For example, "L1 2 3 4"
    // draws two lines.
    std::vector<SubPath> run() {
        char command = 0;
        while (true) {
            in_.skip_separators();
            if (in_.at_end()) break;
            const char c = in_.text[in_.pos];
            if (is_letter(c)) {
                command = c;
                ++in_.pos;
            } else if (command == 0 || !(is_digit(c) || c == '+' || c == '-' || c == '.')) {
                break;
            }
            if (!step(command)) break;
        }
        finish();
        return std::move(done_);
    }

private:
    // Runs one command with its numbers; false stops the parse. `command` may change
    // (M repeats as L, nothing is current after Z).
    bool step(char& command) {
        // Lowercase letters sort after uppercase in ASCII, so any command at 'a' or above is
        // relative.
        const bool rel = command >= 'a';
        // The relative origin is taken once, before any numbers are read. All three points of a
        // relative C are therefore offsets from the curve's start.
        const Vec rel_origin = rel ? Vec{cur_.x, cur_.y} : Vec{0, 0};
        switch (command) {
            case 'M':
            case 'm': {
                auto p = point(rel_origin);
                if (!p) return false;
                // A sub-path with fewer than two points is dropped when a new M begins, so an M
                // followed directly by another M leaves nothing.
                if (sub_.points.size() >= 2) done_.push_back(std::move(sub_));
                sub_ = SubPath{{*p}, false};
                cur_ = start_ = *p;
                // Coordinate pairs that follow an M are read as line-tos, relative if the M was
                // lowercase.
                command = rel ? 'l' : 'L';
                return true;
            }
            case 'L':
            case 'l': {
                auto p = point(rel_origin);
                if (!p) return false;
                add(*p);
                return true;
            }
            case 'H':
            case 'h': {
                auto x = in_.next_number();
                if (!x) return false;
                // H keeps the current y. The relative form adds the number to the current x.
                add({rel_origin.x + *x, cur_.y});
                return true;
            }
            case 'V':
            case 'v': {
                auto y = in_.next_number();
                if (!y) return false;
                add({cur_.x, rel_origin.y + *y});
                return true;
            }
            case 'C':
            case 'c': {
                auto p1 = point(rel_origin);
                // Each point is read only if the one before it succeeded, so the parse stops at
                // the first missing coordinate.
                auto p2 = p1 ? point(rel_origin) : std::nullopt;
                auto p3 = p2 ? point(rel_origin) : std::nullopt;
                if (!p3) return false;
                // The current point is the curve's first control point.
                cubic(cur_, *p1, *p2, *p3);
                return true;
            }
            case 'A':
            case 'a': {
                // The five numbers are rx, ry, the rotation in degrees, the large-arc flag and the
                // sweep flag. The flags are read as ordinary numbers, and any nonzero value counts
                // as set.
                float n[5];
                for (float& v : n) {
                    auto x = in_.next_number();
                    if (!x) return false;
                    v = *x;
                }
                auto p = point(rel_origin);
                if (!p) return false;
                arc(n[0], n[1], n[2], n[3] != 0, n[4] != 0, *p);
                return true;
            }
            case 'Z':
            case 'z':
                close();
                command = 0;
                return true;
            default:
                return false;
        }
    }

    struct Vec {
        float x, y;
    };

    std::optional<Pos2> point(Vec origin) {
        auto x = in_.next_number();
        if (!x) return std::nullopt;
        auto y = in_.next_number();
        if (!y) return std::nullopt;
        return Pos2{origin.x + *x, origin.y + *y};
    }

    void add(Pos2 p) {
        sub_.points.push_back(p);
        cur_ = p;
    }

    void cubic(Pos2 p0, Pos2 p1, Pos2 p2, Pos2 p3) {
        // `k` starts at 1 because the start point is already in the sub-path. At k = 12 the
        // weights are 0, 0, 0, 1, so the last point is exactly `p3`.
        for (int k = 1; k <= CURVE_POINTS; ++k) {
            const float t = static_cast<float>(k) / CURVE_POINTS;
            const float u = 1 - t;
            const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
        }
    }

    // Endpoint to centre form, as SVG's implementation notes give it.
    void arc(float rx_in, float ry_in, float rotation, bool large, bool sweep, Pos2 end) {
        // A zero radius or an end equal to the start turns the arc into a straight line to the
        // end.
        if (rx_in == 0 || ry_in == 0 || (end.x == cur_.x && end.y == cur_.y)) {
            add(end);
            return;
        }
        const double pi = std::numbers::pi;
        const double phi = rotation * pi / 180.0;
        const double cp = std::cos(phi), sp = std::sin(phi);
        const double x1 = cur_.x, y1 = cur_.y, x2 = end.x, y2 = end.y;
        const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
        const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
        double rx = std::fabs(rx_in), ry = std::fabs(ry_in);
        const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        // Radii too small to reach the end point are scaled up by √λ. After that, `num` is about
        // zero, and the `max` in the next step keeps rounding from producing a negative square
        // root.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        // The sign picks one of the two possible ellipse centres. When the large-arc and sweep
        // flags differ, the positive root is used.
        const double coef = (large != sweep ? 1.0 : -1.0) * std::sqrt(std::max(0.0, num / den));
        const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
        const double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
        const auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
        const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
        const double theta1 = angle(1, 0, ux, uy);
        double delta = angle(ux, uy, vx, vy);
        // The swept angle is moved by a full turn when its sign disagrees with the sweep flag, so
        // the arc runs in the requested direction.
        if (sweep && delta < 0) delta += 2 * pi;
        if (!sweep && delta > 0) delta -= 2 * pi;
        // A tolerance so a half turn that rounding puts a hair past 180 degrees keeps its 12 steps.
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(delta) / (pi / 12) - 1e-9)));
        // Only the inner points come from the trigonometry. The end point is added exactly, after
        // the loop.
        for (int i = 1; i < n; ++i) {
            const double t = theta1 + delta * i / n;
            const double ct = std::cos(t), st = std::sin(t);
            add({static_cast<float>(cx + rx * cp * ct - ry * sp * st), static_cast<float>(cy + rx * sp * ct + ry * cp * st)});
        }
        add(end);
    }

    void close() {
        auto& pts = sub_.points;
        // A last point equal to the start is dropped, because the closed outline already joins
        // back to it.
        if (pts.size() > 1 && pts.back() == start_) pts.pop_back();
        sub_.closed = true;
        // Only a sub-path of two or more points is handed on, and a fresh empty one replaces it.
        if (pts.size() >= 2) {
            done_.push_back(std::move(sub_));
            sub_ = SubPath{};
        }
        // The current point goes back to the sub-path's start. A later drawing command then starts
        // from there, while a following M drops this lone point.
        add(start_);
    }

    void finish() {
        // The last open sub-path is kept here, subject to the same two-point minimum.
        if (sub_.points.size() >= 2) done_.push_back(std::move(sub_));
    }

    PathData in_;
    Pos2 cur_{0, 0}, start_{0, 0};
    SubPath sub_;
    std::vector<SubPath> done_;
};

}  // namespace

// Each string gets its own parser, so no state carries from one path string to the next.
std::vector<SubPath> parse_path(std::string_view data) { return Parser(data).run(); }

std::vector<Shape> icon_shapes(gfx::Rect rect, std::uint8_t icon, gfx::Color32 colour) {
    // The scale comes from the width over the 24-unit box. A 48-wide rect gives s = 2, a stroke of
    // 3.6 and a dot radius of 1.8, which is half the stroke width.
    const float s = rect.width() / 24;
    const float radius = 0.9f * s;
    float width = 1.8f * s;
    gfx::Color32 stroke_colour = colour;
    // A zero-width rect or a transparent colour gives a stroke of width 0 in a transparent colour.
    if (width <= 0 || colour.is_transparent()) {
        width = 0;
        stroke_colour = gfx::Color32::TRANSPARENT;
    }
    const auto map = [&](Pos2 p) { return Pos2{rect.min.x + s * p.x, rect.min.y + s * p.y}; };
    std::vector<Shape> shapes;
    // Empty slots in the icon table parse to no sub-paths and add nothing.
    for (std::string_view data : ICON_PATHS[icon]) {
        for (const SubPath& sub : parse_path(data)) {
            std::vector<Pos2> points;
            points.reserve(sub.points.size());
            for (Pos2 p : sub.points) points.push_back(map(p));
            // Closed sub-paths get a single outline and no dots.
            if (sub.closed) {
                shapes.push_back({Shape::Kind::Outline, std::move(points), width, stroke_colour});
                continue;
            }
            // The dots come before the polyline in the list, so the line is painted over them.
            for (Pos2 p : points) shapes.push_back({Shape::Kind::Dot, {p}, radius, colour});
            shapes.push_back({Shape::Kind::Polyline, std::move(points), width, stroke_colour});
        }
    }
    return shapes;
}

void paint_icon(const ui::Painter& painter, gfx::Rect rect, std::uint8_t icon, gfx::Color32 colour) {
    for (const Shape& shape : icon_shapes(rect, icon, colour)) {
        // Outline shapes ask the painter to close the polyline. Polyline shapes leave it open.
        if (shape.kind == Shape::Kind::Dot)
            painter.circle_filled(shape.points.front(), shape.size, shape.colour);
        else
            painter.polyline(shape.points, {shape.size, shape.colour}, shape.kind == Shape::Kind::Outline);
    }
}

}  // namespace view
