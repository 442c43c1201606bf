// Small helpers every layout step shares: rounding, saturating conversions, document lengths in
// pixels, the block margins, white space, and editing a laid-out text block.
#pragma once

#include "config/text_size.h"
#include "read/props.h"
#include "text/galley.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

namespace layout {

// A document colour as the toolkit's, opaque.
inline gfx::Color32 opaque(const qr::read::props::Rgb& c) { return gfx::Color32::from_rgb(c.red, c.green, c.blue); }

// The style byte of a border side that takes room but is not painted.
inline constexpr std::uint8_t UNPAINTED_BORDER = 0x90;

// Halves go away from zero.
inline double round_half_away(double v) { return std::round(v); }

// The larger of a and b; a NaN b never wins.
inline float larger(float a, float b) { return b > a ? b : a; }

// v rounded to a whole device pixel and given back in points.
inline float round_px(float v, float pixels_per_point) {
    return static_cast<float>(std::round(static_cast<double>(v) * pixels_per_point) / pixels_per_point);
}

// Truncates toward zero and clamps to T; NaN gives 0.
template <std::integral T>
T saturating_cast(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The magnification as the size rules use it: 0 reads as 1, at most 4.
inline unsigned magnification(config::TextSize scale) {
    return scale.magnification == 0 ? 1u : std::min<unsigned>(scale.magnification, 4);
}

// floor(v × SIZE_STEP_FACTORS[step] × magnification / 72), at least 1: the room a non-zero length
// of v points takes, and what padding takes even when its own side is 0.
float px_at_least_one(int v, config::TextSize scale);

// px(v): a document length in points in layout pixels, 0 for a length of 0 or below.
float px(int v, config::TextSize scale);

// The margin bytes of a block: top, right, bottom, left (signed points); the other four are
// percentages no layout reads.
struct SideMargins {
    std::int8_t top = 0, right = 0, bottom = 0, left = 0;
};
SideMargins side_margins(const qr::read::props::Margins& m);

// The White_Space property as a fixed list (tab..CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
constexpr bool is_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether byte `at` starts a character of UTF-8 `text` or is its end.
inline bool on_char_boundary(std::string_view text, std::uint64_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The number of characters of UTF-8 text, each ill-formed subpart counting as one.
std::size_t char_count(std::string_view text);

// The byte position after the first `n` characters of UTF-8 text (its size when it has fewer).
std::size_t skip_chars(std::string_view text, std::uint64_t n);

// The section whose byte range holds an offset, for offsets asked in ascending order.
class SectionCursor {
public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    explicit SectionCursor(std::span<const text::TextSection> sections) : sections_(sections) {}
    // The first section from the cursor on that holds `offset`; NONE when none does.
    std::size_t find(std::uint64_t offset) {
        while (at_ < sections_.size() && sections_[at_].byte_range.end <= offset) ++at_;
        return at_ < sections_.size() && sections_[at_].byte_range.start <= offset ? at_ : NONE;
    }

private:
    std::span<const text::TextSection> sections_;
    std::size_t at_ = 0;
};

// Moves glyph i of a row and its painted vertices horizontally; the bounds are left for
// Galley::recompute_bounds.
void move_glyph_x(text::Row& row, std::size_t i, float dx);

// Laid-out text is shared and immutable: an edit works on a value copy. `edit(Galley&)` changes
// the copy, whose bounds are then recomputed. Decide first whether anything moves: the copy is
// the whole block.
template <class Edit>
text::GalleyPtr edit_galley(const text::Galley& galley, Edit&& edit) {
    auto copy = std::make_shared<text::Galley>(galley);
    edit(*copy);
    copy->recompute_bounds();
    return copy;
}

// The same for edits that keep each row's mesh bounds right themselves (rows only moved, or rows
// whose bounds the edit recomputes): only the block's bounds are recomputed.
template <class Edit>
text::GalleyPtr edit_rows(const text::Galley& galley, Edit&& edit) {
    auto copy = std::make_shared<text::Galley>(galley);
    edit(*copy);
    copy->recompute_galley_bounds();
    return copy;
}

}  // namespace layout
