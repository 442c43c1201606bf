/*
 * Turns a text style and the view's size settings into a run's format. font_px maps the size byte
 * through the step rule and the magnification. font_variant picks the face, colours, line height
 * and decorations, and when ClearType draws the face it names a variant family carrying text
 * colour, background and pixel size. cleartype_variant parses such a name back, and the
 * process-wide registry interns each name under a mutex so that equal names share one string.
 */
#include "layout/variants.h"

#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/units.h"
#include "sys/log.h"

#include <cmath>
#include <limits>
#include <utility>

namespace layout {

// Allocated once and never freed, so it outlives static destruction.
VariantRegistry& VARIANT_REGISTRY = *new VariantRegistry();

namespace {

const std::shared_ptr<const std::string>& slot_family(std::size_t face) {
    // One shared family string per face, built on the first call.
    static const auto names = [] {
        std::array<std::shared_ptr<const std::string>, FACE_COUNT> out;
        for (std::size_t i = 0; i < FACE_COUNT; ++i)
            out[i] = std::make_shared<const std::string>(SLOT_FAMILY_NAMES[i]);
        return out;
    }();
    return names[face];
}

void append_hex(std::string& out, gfx::Color32 c) {
    // Two lowercase hex digits per channel, in the order red, green, blue; alpha is left out.
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += DIGITS[v >> 4];
        out += DIGITS[v & 15];
    }
}

std::optional<std::uint32_t> parse_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
        // Checked after each digit, so v never nears uint64 overflow and values above the uint32
        // maximum are rejected.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint8_t font_slot(std::uint8_t family_code) {
    switch (family_code) {
        case 0: return SLOT_SANS;
        case 1: return SLOT_MONO;
        case 2: return SLOT_SERIF;
        default: return SLOT_DEFAULT;
    }
}

float font_px(std::uint8_t size, config::TextSize scale) {
    const unsigned step = scale.step & 7u;
    unsigned pt = 0;
    if (scale.absolute) {
        pt = ABSOLUTE_SIZES[step];
    } else {
        // A size byte of 0 means 12 points.
        const unsigned s = size == 0 ? 12u : size;
        switch (step) {
            // Each step divides by 1.2 starting from step 2; steps 0 and 1 round, the smaller
            // steps round down. For 12 points, step 0 gives 445/25 = 17, step 1 gives 15 and step
            // 5 gives 1500/216 = 6.
            case 0: pt = (36 * s + 13) / 25; break;
            case 1: pt = (6 * s + 3) / 5; break;
            case 2: pt = s; break;
            case 3: pt = 5 * s / 6; break;
            case 4: pt = 25 * s / 36; break;
            case 5: pt = 125 * s / 216; break;
            case 6: pt = 625 * s / 1296; break;
            default: pt = 3125 * s / 7776; break;
        }
    }
    const unsigned m = scale.magnification == 0 ? 1u : std::min<unsigned>(scale.magnification, 4);
    // Points become pixels at 96 per 72, times the magnification, with 32/72 added before
    // truncating: 12 points give 1184/72 = 16 pixels.
    const unsigned px = (96 * m * pt + 32) / 72;
    return static_cast<float>(std::max(px, 1u));
}

FontVariant font_variant(const qr::read::props::TextStyle& style, std::optional<gfx::Color32> inherited_text,
                         std::optional<gfx::Color32> inherited_background, bool in_link,
                         const PageStyle& view) {
    FontVariant v;
    const float px = font_px(style.font_size, view.text_size);
    const std::uint8_t slot = font_slot(style.font_family);
    const bool bold = style.bold;
    // Either italic flag selects the italic face.
    const bool italic = style.italic || style.italic_b;
    const std::size_t face = face_index(slot, bold, italic);
    const LayoutKey& key = view.layout_key;
    const gfx::Color32 page = view.background();

    // Italic is simulated when the layout key found no italic face for this slot and weight.
    v.simulated_italic = italic && !key.found[face];
    // A run keeps its own background only outside dark mode and only when that colour differs from
    // the page.
    if (style.colours.background && !view.dark && opaque(*style.colours.background) != page)
        v.background = opaque(*style.colours.background);
    // Dark mode, or no colour on either the run or its block, uses the view's text colour;
    // otherwise the run's own colour wins over the inherited one.
    if (view.dark || (!style.colours.text && !inherited_text))
        v.text_colour = view.text_colour();
    else
        v.text_colour = style.colours.text ? opaque(*style.colours.text) : *inherited_text;
    v.text_colour.a = 255;

    const LineMetrics lm = line_metrics(slot, bold, italic, saturating_cast<std::uint32_t>(px));

    // A variant family is named only when ClearType is on and the face was found but is not drawn
    // by the toolkit; otherwise the plain slot family is used at the exact pixel size.
    if (key.cleartype_on && key.found[face] && !key.toolkit_drawn[face]) {
        const std::uint32_t size = std::max<std::uint32_t>(saturating_cast<std::uint32_t>(std::round(px)), 1);
        // The background in the name is the run's own, else the block's when not dark and
        // different from the page, else the page colour.
        gfx::Color32 name_background = page;
        if (!v.background.is_transparent())
            name_background = v.background;
        else if (inherited_background && !view.dark && *inherited_background != page)
            name_background = *inherited_background;
        // The name is the face family, then "#ct#", the text colour as RRGGBB, '#', the background
        // as RRGGBB, '#' and the size, so black on white at 16 pixels ends in
        // "#ct#000000#ffffff#16".
        std::string name(SLOT_FAMILY_NAMES[face]);
        name += "#ct#";
        append_hex(name, v.text_colour);
        name += '#';
        append_hex(name, name_background);
        name += '#';
        name += std::to_string(size);
        v.family = VARIANT_REGISTRY.intern(name);
        v.size_px = static_cast<float>(size);
    } else {
        v.family = slot_family(face);
        v.size_px = px;
    }

    // Line height is the font height plus external leading above and below; superscript adds 6/10
    // of the ascent and subscript 6/15, so an ascent of 20 adds 12 or 8.
    std::int64_t height = std::int64_t{lm.height} + 2 * std::int64_t{lm.external_leading};
    if (style.superscript)
        height += 6 * std::int64_t{lm.ascent} / 10;
    else if (style.subscript)
        height += 6 * std::int64_t{lm.ascent} / 15;
    v.line_height_px = static_cast<float>(height);

    // Underlines become link underlines inside links or when the style's link flag is set.
    if (style.underline) v.underline = in_link || style.link_underline ? Underline::Link : Underline::Plain;
    if (style.strike_through) {
        // Strike width is px/18 and at least 1, so 36 pixels give 2.
        v.strike_width = std::max(px / 18.0f, 1.0f);
        v.strike_colour = v.text_colour;
    }
    return v;
}

std::optional<CleartypeVariant> cleartype_variant(std::string_view family) {
    const std::size_t mark = family.find("#ct#");
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string_view base = family.substr(0, mark);
    std::size_t face = 0;
    while (face < FACE_COUNT && SLOT_FAMILY_NAMES[face] != base) ++face;
    if (face == FACE_COUNT) return std::nullopt;

    std::string_view rest = family.substr(mark + 4);
    const std::size_t first = rest.find('#');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = rest.find('#', first + 1);
    // Exactly two '#' must follow the marker, separating text colour, background and pixel size.
    if (second == std::string_view::npos || rest.find('#', second + 1) != std::string_view::npos) return std::nullopt;
    auto text = parse_rgb_hex(rest.substr(0, first));
    auto background = parse_rgb_hex(rest.substr(first + 1, second - first - 1));
    auto px = parse_decimal(rest.substr(second + 1));
    if (!text || !background || !px) return std::nullopt;
    // The face index decodes as slot = face/4, bold = its lowest bit and italic = its second bit.
    return CleartypeVariant{*text, *background, *px, static_cast<std::uint8_t>(face / 4),
                            static_cast<std::uint8_t>(face & 1), static_cast<std::uint8_t>((face >> 1) & 1)};
}

std::optional<gfx::Color32> parse_rgb_hex(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char ch : text) {
        // Digits are accepted in either case, though names are written in lower case.
        const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                               : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return gfx::Color32::from_rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v));
}

std::shared_ptr<const std::string> VariantRegistry::intern(const std::string& name) {
    std::lock_guard lock(mutex_);
    // A known name returns the same shared string it got before.
    if (auto it = names_.find(name); it != names_.end()) return it->second;
    // At MAX_CLEARTYPE_VARIANTS names the map is emptied before the new name is added. Strings
    // handed out earlier stay alive with their holders, but a later call for one of those names
    // gets a new string object.
    if (names_.size() >= MAX_CLEARTYPE_VARIANTS) {
        sys::log("cleartype: " + std::to_string(MAX_CLEARTYPE_VARIANTS) + " variants, the registry starts over");
        names_.clear();
        started_over_ = true;
    }
    auto shared = std::make_shared<const std::string>(name);
    names_.emplace(name, shared);
    return shared;
}

std::size_t VariantRegistry::size() const {
    std::lock_guard lock(mutex_);
    return names_.size();
}

bool VariantRegistry::take_started_over() {
    std::lock_guard lock(mutex_);
    // Reads and clears the flag in one locked step.
    return std::exchange(started_over_, false);
}

}  // namespace layout
