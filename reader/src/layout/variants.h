// Font sizes and the format of a run of page text: face, pixel size, line height, colours and
// decorations, and the ClearType variant families under which GDI draws a face at one size in
// one pair of colours.
#pragma once

#include "config/text_size.h"
#include "gfx/gfx.h"
#include "layout/page_style.h"
#include "read/props.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace layout {

// Point sizes of the eight steps with fixed sizes.
inline constexpr std::array<std::uint8_t, 8> ABSOLUTE_SIZES = {18, 14, 12, 10, 8, 7, 6, 5};
// Pixels per 72 points at each step: 96 × 1.2^(2 − step), rounded down.
inline constexpr std::array<std::uint16_t, 8> SIZE_STEP_FACTORS = {138, 115, 96, 80, 66, 55, 46, 38};
// A 12-point size at each step under the relative rule of font_px.
inline constexpr std::array<std::uint8_t, 8> TWELVE_POINT_SIZES = {17, 15, 12, 10, 8, 6, 5, 4};

// The pixel size (a whole number, at least 1) of a style's size byte (points, 0 for 12) at the
// view's text size. Only the low three bits of the step count; magnification 0 counts as 1 and
// more than 4 as 4.
float font_px(std::uint8_t size, config::TextSize scale);

// The slot of a text style's family code: 0 sans, 1 mono, 2 serif, any other the default slot.
std::uint8_t font_slot(std::uint8_t family_code);

enum class Underline : std::uint8_t { None, Plain, Link };

// The format of one run of page text.
struct FontVariant {
    std::shared_ptr<const std::string> family;  // a slot family or a ClearType variant family
    float size_px = 0;
    float line_height_px = 0;
    gfx::Color32 text_colour;
    gfx::Color32 background;          // transparent: none
    bool simulated_italic = false;
    Underline underline = Underline::None;
    float strike_width = 0;           // 0: no strike-through
    gfx::Color32 strike_colour;
};

// The format of a run of `style` inside a block whose text and background colours are
// `inherited_text` and `inherited_background` (when it has them).
FontVariant font_variant(const qr::read::props::TextStyle& style, std::optional<gfx::Color32> inherited_text,
                         std::optional<gfx::Color32> inherited_background, bool in_link,
                         const PageStyle& view);

// A parsed ClearType variant family name: slot family, "#ct#", text and background colours as
// RRGGBB and the pixel size, '#' between them.
struct CleartypeVariant {
    gfx::Color32 text;
    gfx::Color32 background;
    std::uint32_t px = 0;
    std::uint8_t slot = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;
    friend bool operator==(const CleartypeVariant&, const CleartypeVariant&) = default;
};

// Nothing when the name is not a variant family name.
std::optional<CleartypeVariant> cleartype_variant(std::string_view family);

// Six hexadecimal digits RRGGBB, either case, as an opaque colour; nothing otherwise.
std::optional<gfx::Color32> parse_rgb_hex(std::string_view text);

// The variant family names handed out so far, each kept as one shared string so the toolkit sees
// one family object per name. Bounded: when full it starts over, and says so.
class VariantRegistry {
public:
    static constexpr std::size_t MAX_CLEARTYPE_VARIANTS = 1024;

    // The shared string of `name`, registered when new.
    std::shared_ptr<const std::string> intern(const std::string& name);
    std::size_t size() const;
    // Whether the registry started over since the last call; clears the flag.
    bool take_started_over();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> names_;
    bool started_over_ = false;
};

// Never destroyed: threads still at work when the process exits may read it.
extern VariantRegistry& VARIANT_REGISTRY;

}  // namespace layout
