// What to lay out: UTF-8 text cut into sections, each with a format, plus wrapping settings.
#pragma once

#include "gfx/gfx.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

using gfx::Align;

// A font family: one of the two unnamed defaults, or a family known by name.
// Two families are equal when their kinds and name texts are equal (not their pointers).
struct FontFamily {
    enum class Kind : std::uint8_t { Proportional, Monospace, Name };
    Kind kind = Kind::Proportional;
    std::shared_ptr<const std::string> name;  // set only for Kind::Name

    static FontFamily proportional() { return {Kind::Proportional, nullptr}; }
    static FontFamily monospace() { return {Kind::Monospace, nullptr}; }
    static FontFamily named(std::string n) { return {Kind::Name, std::make_shared<const std::string>(std::move(n))}; }
    static FontFamily named(std::shared_ptr<const std::string> n) { return {Kind::Name, std::move(n)}; }

    std::string_view name_view() const { return name ? std::string_view(*name) : std::string_view(); }
    bool operator==(const FontFamily& o) const { return kind == o.kind && name_view() == o.name_view(); }
    bool operator<(const FontFamily& o) const {
        return kind != o.kind ? kind < o.kind : name_view() < o.name_view();
    }
};

struct FontId {
    float size = 14.0f;  // points
    FontFamily family;
    bool operator==(const FontId&) const = default;
};

struct TextFormat {
    FontId font_id;
    float extra_letter_spacing = 0;          // points added after every glyph
    std::optional<float> line_height;        // points; none = the font's row height
    gfx::Color32 color = gfx::Color32::PLACEHOLDER;
    gfx::Color32 background = gfx::Color32::TRANSPARENT;  // transparent = no background
    float expand_bg = 1.0f;                  // points the background grows on every side
    bool italics = false;                    // simulated by skewing the glyph quads
    gfx::Stroke underline{}, strikethrough{};  // width <= 0: not drawn (0 and -1 are markers for the caller)
    Align valign = Align::Bottom;            // where a short glyph sits in a tall row
    bool operator==(const TextFormat&) const = default;
};

struct ByteRange {
    std::size_t start = 0, end = 0;  // half-open, bytes of TextJob::text
    bool operator==(const ByteRange&) const = default;
};

struct TextSection {
    ByteRange byte_range;
    float leading_space = 0;  // points before the section's first glyph; negative = hanging indent
    TextFormat format;
    bool operator==(const TextSection&) const = default;
};

struct TextWrapping {
    float max_width = INFINITY;              // points; infinity = no wrapping
    std::uint32_t max_rows = UINT32_MAX;
    bool break_anywhere = false;             // every glyph boundary may end a row
    std::optional<char32_t> overflow_character = U'\u2026';
    bool operator==(const TextWrapping&) const = default;
};

struct TextJob {
    std::string text;
    std::vector<TextSection> sections;
    TextWrapping wrap;
    float first_row_min_height = 0;  // points
    bool break_on_newline = true;
    Align halign = Align::Left;      // with an infinite width, rows are aligned on x = 0
    bool justify = false;
    bool round_output_size = true;   // wrap at width + 0.5 and round the block's size to points

    // Appends text as a new section.
    void append(std::string_view s, float leading_space, TextFormat format);
    // One section of the whole text, wrapped at wrap_width.
    static TextJob simple(std::string_view s, FontId font, gfx::Color32 color, float wrap_width);
    std::size_t hash() const;
    bool operator==(const TextJob&) const = default;
};

}  // namespace text
