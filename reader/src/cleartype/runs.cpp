/*
 * Measures and draws text runs with GDI for the toolkit's glyph requests, and gives back nothing
 * whenever a step fails, so the toolkit draws the run itself. rasterize maps the request's family
 * to a ClearType variant, then measures and draws the run while holding the shared mutex, which
 * guards the GdiState with its device context and fonts. render_run crops the drawing to its ink,
 * and premultiply turns each pixel into premultiplied RGBA. fit_text and script_edges measure
 * per-character edges for layout, and they scale GDI's whole-pixel widths when the size rounds to
 * the variant's own. Failed runs are counted in a process-wide counter, and only the first eight
 * are logged.
 */
#include "cleartype/runs.h"

#include "cleartype/strings.h"
#include "layout/metrics.h"
#include "layout/right_to_left.h"
#include "layout/variants.h"
#include "sys/log.h"
#include "sys/utf8.h"
#include "usp/usp.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace cleartype {

namespace {

constexpr std::uint32_t ANALYSE_FLAGS = usp::SSA_GLYPHS | usp::SSA_FALLBACK | usp::SSA_LINK;
constexpr int ANY_CHARSET = -1;

// Frees a script analysis when it goes.
class Analysis {
public:
    Analysis() = default;
    ~Analysis() {
        if (ssa_) usp::script_string_free(&ssa_);
    }
    // Copying is deleted, so each analysis has one owner and is freed once.
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;
    // The analyse call fills the slot through this pointer, and the destructor frees it only when
    // that call left it non-null.
    usp::Ssa* out() { return &ssa_; }
    usp::Ssa get() const { return ssa_; }

private:
    usp::Ssa ssa_ = nullptr;
};

// Right-to-left marks and the right-to-left scripts.
bool right_to_left(std::u16string_view units) {
    // Each unit is tested on its own, so one unit in these ranges makes the whole run
    // right-to-left, and advance_of then skips its single-character path.
    return std::any_of(units.begin(), units.end(), [](char16_t u) {
        return u == 0x200E || u == 0x200F || (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
               (u >= 0xFE70 && u <= 0xFEFC);
    });
}

// The advance of a run with its font selected: a single character the font has from its own width, anything
// else from the extent of the whole run.
std::optional<std::int32_t> advance_of(::gdi::Dc dc, std::u16string_view units) {
    const int n = static_cast<int>(units.size());
    // One UTF-16 unit whose glyph the font has, such as "A", takes its char width. A missing
    // glyph, a right-to-left unit or a surrogate pair (n = 2) falls through to the extent of the
    // whole run.
    if (!right_to_left(units) && n == 1) {
        std::uint16_t glyph = 0;
        if (::gdi::get_glyph_indices(dc, units.data(), 1, &glyph, ::gdi::GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
            glyph != ::gdi::MISSING_GLYPH) {
            std::int32_t width = 0;
            // A failed width call gives no advance rather than falling back to the extent.
            if (!::gdi::get_char_width32(dc, units[0], units[0], &width)) return std::nullopt;
            return width;
        }
    }
    ::gdi::Size size;
    if (!::gdi::get_text_extent_point32(dc, units.data(), n, &size)) return std::nullopt;
    return size.cx;
}

std::uint32_t colorref(gfx::Color32 c) {
    // Red goes in the low byte: {r 0x12, g 0x34, b 0x56} gives 0x563412.
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
}

// Rounds first, then clamps: 255.6 gives 255 and -0.4 gives 0.
std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// Sizes in pixels asked as floats: rounded half away from zero, none outside 1..65535.
std::optional<std::uint32_t> pixel_size(float size) {
    const double r = std::round(static_cast<double>(size));
    // Written as a negation so that NaN fails too: 0.4 rounds to 0 and is refused, 0.5 rounds to 1
    // and is kept.
    if (!(r >= 1 && r <= 65535)) return std::nullopt;
    return static_cast<std::uint32_t>(r);
}

std::optional<layout::CleartypeVariant> variant_of(const text::FontFamily& family) {
    // Only a family given by name can have a variant, and rasterize returns nothing for the others
    // without counting a failure.
    if (family.kind != text::FontFamily::Kind::Name) return std::nullopt;
    return layout::cleartype_variant(family.name_view());
}

// Bold adds 1 and italic adds 2, so flags of 0 or 1 give the four styles 0 to 3.
std::uint8_t style_of(const layout::CleartypeVariant& v) { return static_cast<std::uint8_t>(v.bold + 2 * v.italic); }

// A run GDI did not draw: counted and logged, at most eight times in the life of the process.
std::nullopt_t failed(const text::GlyphRequest& request) {
    // A run with control characters is refused without being counted or logged.
    if (has_control(request.text)) return std::nullopt;
    // fetch_add returns the count before this failure, so the values 0 to 7 log, and the eighth
    // message says it is the last.
    const std::uint64_t before = CLEARTYPE_FAILURE_COUNT.fetch_add(1);
    if (before <= 7)
        sys::log("cleartype: " + quoted(request.text) + " of " + std::string(request.family.name_view()) +
                 " not drawn by GDI, drawn by " + text::TOOLKIT_NAME + (before == 7 ? " (last one logged)" : ""));
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> run_utf16(std::string_view text) {
    // Every three bytes of UTF-8 give at least one UTF-16 unit: longer texts never fit.
    if (text.empty() || has_control(text) || text.size() > 3 * MAX_RUN_UNITS) return std::nullopt;
    std::u16string units = to_utf16(text);
    // The byte test only removes texts too long to fit. An ASCII text of 2 × MAX_RUN_UNITS bytes
    // passes it, gives as many units, and is refused here.
    if (units.size() > MAX_RUN_UNITS) return std::nullopt;
    return units;
}

Measured measure_run(GdiState& state, std::uint8_t slot, std::uint8_t style, std::uint32_t size,
                     std::string_view text) {
    const auto units = run_utf16(text);
    if (!units) return {};
    const auto font = state.font(slot, style, size);
    if (!font) return {};
    const Selected selected(state.dc(), font->font);
    if (!selected) return {};
    const auto width = advance_of(state.dc(), *units);
    // Any failure on the way returns a default Measured, which rasterize reads as not ok.
    return width ? Measured{true, *width} : Measured{};
}

std::optional<RunBitmap> draw_run(GdiState& state, std::uint8_t slot, std::uint8_t style, std::uint32_t size,
                                  std::string_view text, gfx::Color32 text_colour, gfx::Color32 background) {
    const auto units = run_utf16(text);
    if (!units) return std::nullopt;
    const auto font = state.font(slot, style, size);
    if (!font) return std::nullopt;
    const ::gdi::Dc dc = state.dc();
    const Selected selected(dc, font->font);
    if (!selected) return std::nullopt;
    const auto advance = advance_of(dc, *units);
    if (!advance) return std::nullopt;

    RunMetrics metrics{*advance, 0, 0, font->ascent, font->descent};
    ::gdi::Abc abc;
    // A negative A width means the first character's ink starts left of the pen, and a negative C
    // width means the last one's ink ends past its advance. Each becomes an overhang that widens
    // the bitmap, and a failed call leaves it at 0.
    if (::gdi::get_char_abc_widths(dc, units->front(), units->front(), &abc) && abc.a < 0)
        metrics.left_overhang = -abc.a;
    if (::gdi::get_char_abc_widths(dc, units->back(), units->back(), &abc) && abc.c < 0)
        metrics.right_overhang = -abc.c;

    const auto margin = static_cast<std::int32_t>(size);  // at most 400
    // The first try uses a quarter of the size plus 2 as its margin: 40 px gives 12, and the retry
    // gives 42.
    auto drawn = render_run(dc, *units, metrics, margin / 4 + 2, text_colour, background);
    // Both a failure and an image whose ink stays off the edges are returned as they are.
    if (!drawn || !drawn->overflow) return drawn;
    // A swash or a tall stack reaches past the first margin: once more with room for a whole em.
    drawn = render_run(dc, *units, metrics, margin + 2, text_colour, background);
    if (drawn && drawn->overflow) {
        if (!INK_OVERFLOW_LOGGED.exchange(true))
            sys::log("cleartype: the ink of " + quoted(text) + " overflows its box, drawn by " + text::TOOLKIT_NAME +
                     " (logged once)");
        return std::nullopt;
    }
    return drawn;
}

std::optional<RunBitmap> render_run(::gdi::Dc dc, std::u16string_view units, const RunMetrics& r, std::int32_t margin,
                                    gfx::Color32 text_colour, gfx::Color32 background) {
    const std::int64_t m = margin;
    const std::int64_t left = m + r.left_overhang;
    // With margin 12, advance 30, no overhangs, ascent 32 and descent 8, the image is 54 × 64. The
    // 64-bit sums keep this from overflowing before the size test and the int32 casts.
    const std::int64_t w = left + std::max<std::int64_t>(r.advance, 0) + m + r.right_overhang;
    const std::int64_t h = 2 * m + std::int64_t{r.ascent} + r.descent;
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MAX_SURFACE_PIXELS)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(w);
    const auto height = static_cast<std::int32_t>(h);

    std::uint32_t* bits = nullptr;
    // The height is passed negated, as GDI asks for a top-down bitmap, so row 0 is the top row
    // that the ink scan and the ink_y offset assume.
    const ::gdi::Bitmap dib = ::gdi::create_dib_section(dc, ::gdi::BitmapInfo{width, -height, 32}, &bits);
    if (!dib || bits == nullptr) {
        // The Release guard does not exist yet, so a bitmap without bits is deleted here.
        if (dib) ::gdi::delete_object(dib);
        return std::nullopt;
    }
    // It is declared before `selected`, so it is destroyed after it, because locals are destroyed
    // in reverse order.
    struct Release {
        ::gdi::Bitmap dib;
        ~Release() { ::gdi::delete_object(dib); }
    } release{dib};
    const Selected selected(dc, dib);  // released before the DIB is deleted
    if (!selected) return std::nullopt;

    // The 32-bit pixels read as 0x00RRGGBB, unlike the COLORREF order from colorref, and the scan
    // masks off the top byte before comparing.
    const std::uint32_t fill =
        std::uint32_t{background.r} << 16 | std::uint32_t{background.g} << 8 | std::uint32_t{background.b};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The bits are written directly, and the flushes around the drawing keep GDI's batched calls
    // from overlapping these writes and the reads below.
    std::fill(bits, bits + count, fill);
    ::gdi::gdi_flush();
    ::gdi::set_text_color(dc, colorref(text_colour));
    // The pen point (left, m + ascent) is the origin from which ink_x and ink_y are measured at
    // the end.
    const bool drawn = ::gdi::ext_text_out(dc, static_cast<int>(left), static_cast<int>(m + r.ascent), 0, nullptr,
                                           units.data(), static_cast<std::uint32_t>(units.size()), nullptr);
    ::gdi::gdi_flush();
    if (!drawn) return std::nullopt;

    // The box starts inverted, so x1 stays -1 when no pixel differs from the fill. Ink that
    // exactly matches the background is not counted.
    std::int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            if ((row[x] & 0xFFFFFF) == fill) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    RunBitmap out;
    // A run with no ink, such as a space, gives a 1×1 image of the background, and the other
    // fields keep their RunBitmap initial values.
    if (x1 < 0) {
        out.pixels = {background.r, background.g, background.b};
        out.width = out.height = 1;
        return out;
    }
    // The crop is stored as 3 bytes per pixel, R, G, B, read from the 0x00RRGGBB word.
    out.width = static_cast<std::uint64_t>(x1 - x0 + 1);
    out.height = static_cast<std::uint64_t>(y1 - y0 + 1);
    out.pixels.reserve(out.width * out.height * 3);
    for (std::int32_t y = y0; y <= y1; ++y)
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::uint32_t p = bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            out.pixels.push_back(static_cast<std::uint8_t>(p >> 16));
            out.pixels.push_back(static_cast<std::uint8_t>(p >> 8));
            out.pixels.push_back(static_cast<std::uint8_t>(p));
        }
    // The offsets are measured from the pen point: with left 12 and x0 10, ink_x is -2, so the ink
    // starts 2 px left of the pen.
    out.ink_x = x0 - static_cast<std::int32_t>(left);
    out.ink_y = y0 - static_cast<std::int32_t>(m + r.ascent);
    // Ink that touches any edge may have been clipped, which is why draw_run retries with the
    // larger margin.
    out.overflow = x0 == 0 || y0 == 0 || x1 == width - 1 || y1 == height - 1;
    return out;
}

// Coverage is where the pixel lies between background and text, taken as the largest over the
// channels where these differ. The colour is then the premultiplied one that composites back to
// the pixel over the background. Black text on white with a pixel of 128 gives cov 0.498, alpha
// 127 and colour 128 − 128 = 0, so the result is (0, 0, 0, 127). If text and background are equal
// in all channels, alpha is 0.
std::array<std::uint8_t, 4> premultiply(const std::uint8_t* p, gfx::Color32 text, gfx::Color32 background) {
    const int t[3] = {text.r, text.g, text.b};
    const int b[3] = {background.r, background.g, background.b};
    double cov = 0;
    for (int c = 0; c < 3; ++c)
        if (t[c] != b[c]) cov = std::max(cov, std::clamp(double(p[c] - b[c]) / double(t[c] - b[c]), 0.0, 1.0));
    const std::uint8_t alpha = clamp_byte(cov * 255);
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 3; ++c) out[c] = clamp_byte(p[c] - (255.0 - alpha) / 255.0 * b[c]);
    out[3] = alpha;
    return out;
}

std::optional<text::GlyphAnswer> rasterize(ClearTypeShared& shared, const text::GlyphRequest& request) {
    const auto v = variant_of(request.family);
    if (!v) return std::nullopt;
    const auto size = pixel_size(request.size_px);
    // A size outside 1 to 65535 counts as a failure, unlike a family with no variant.
    if (!size) return failed(request);
    const std::uint8_t style = style_of(*v);

    float advance = 0;
    std::optional<RunBitmap> drawn;
    {
        // The lock covers the font cache and device context for both measuring and drawing.
        std::lock_guard lock(shared.mutex);
        GdiState& state = *shared.state;
        // At the variant's own size the fractional size scales GDI's whole-pixel width.
        const bool own_size = *size == v->px;
        const Measured m = measure_run(state, v->slot, style, *size, request.text);
        if (m.ok) {
            // With variant px 16 and a request of 16.4, the size rounds to 16, and a measured
            // width of 9 gives 9 × 16.4 / 16 = 9.225. A request of 20 draws at 20 and keeps the
            // whole 9.
            advance = own_size ? static_cast<float>(double(m.width) * request.size_px / v->px)
                               : static_cast<float>(m.width);
            // It draws only after a good measure, so a failed measure leaves `drawn` empty and is
            // logged below.
            drawn = draw_run(state, v->slot, style, *size, request.text, v->text, v->background);
        }
    }
    if (!drawn) return failed(request);

    text::GlyphAnswer a;
    a.rgba_premultiplied.reserve(drawn->width * drawn->height);
    // The i + 2 test stops before a partial triplet, and each pixel packs into one 32-bit word.
    for (std::size_t i = 0; i + 2 < drawn->pixels.size(); i += 3) {
        const auto rgba = premultiply(&drawn->pixels[i], v->text, v->background);
        std::uint32_t packed;
        std::memcpy(&packed, rgba.data(), 4);  // bytes R, G, B, A in memory order
        a.rgba_premultiplied.push_back(packed);
    }
    a.width = static_cast<std::uint32_t>(drawn->width);
    a.height = static_cast<std::uint32_t>(drawn->height);
    a.width_f = static_cast<float>(a.width);
    a.height_f = static_cast<float>(a.height);
    // The toolkit places the image from its own baseline: move it down to GDI's, scaled like the advance.
    const std::int32_t shift = layout::baseline_shift(v->slot, v->bold != 0, v->italic != 0, v->px);
    // A shift of 3 at px 16 for a request of 16.4 gives round(3.075) = 3. The px test avoids a
    // division by zero.
    const double lowered = v->px == 0 ? 0.0 : std::round(double(request.size_px) * shift / v->px);
    a.offset_px = gfx::Vec2{static_cast<float>(drawn->ink_x), static_cast<float>(lowered + drawn->ink_y)};
    a.flag = true;
    a.advance_px = advance;
    return a;
}

std::optional<std::vector<float>> fit_text(ClearTypeShared& shared, const text::FontFamily& family, float size,
                                           std::string_view text) {
    const auto v = variant_of(family);
    const auto px = pixel_size(size);
    // As in run_utf16, a text longer than 3 × MAX_FIT_UNITS bytes cannot fit, so it is refused
    // before converting.
    if (!v || !px || text.empty() || has_control(text) || text.size() > 3 * MAX_FIT_UNITS) return std::nullopt;
    // The scale is applied only at the variant's own size, as in rasterize. For example, 16.4 at
    // px 16 gives 1.025.
    const float scale = *px == v->px ? size / static_cast<float>(v->px) : 1.0f;
    const std::u16string units = to_utf16(text);
    if (units.size() > MAX_FIT_UNITS) return std::nullopt;

    std::vector<int> extents(units.size());
    {
        std::lock_guard lock(shared.mutex);
        GdiState& state = *shared.state;
        const auto font = state.font(v->slot, style_of(*v), *px);
        if (!font) return std::nullopt;
        const Selected selected(state.dc(), font->font);
        // The extents array gets GDI's per-unit extents from the start of the text. Any failure
        // here returns nothing, and the lock is released on that return.
        if (!selected ||
            !::gdi::get_text_extent_ex_point(state.dc(), units.data(), static_cast<int>(units.size()), 0, nullptr,
                                             extents.data(), nullptr))
            return std::nullopt;
    }
    std::vector<float> out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A surrogate pair gives one entry, taken from its trail unit. "a😀b" has 4 units and gives
        // extents[0], extents[2] and extents[3].
        if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) ++i;
        out.push_back(static_cast<float>(extents[i]) * scale);
    }
    return out;
}

std::optional<std::vector<float>> ClearTypeShared::fit_text(const text::FontFamily& family, float size,
                                                            std::string_view text) {
    // This forwards to the free function with this shared state.
    return cleartype::fit_text(*this, family, size, text);
}

// The font, the analysis and the lock are given back on every path.
std::optional<std::vector<layout::CharEdges>> ClearTypeShared::script_edges(const layout::CleartypeVariant& v,
                                                                            std::uint32_t px, double scale,
                                                                            std::string_view text) {
    // Controls are refused before converting. There is no byte pre-check here, so the unit limit
    // is tested after conversion.
    if (has_control(text)) return std::nullopt;
    const std::u16string units = sys::utf8::to_utf16(text);
    if (units.size() > layout::MAX_RTL_GROUP_UNITS) return std::nullopt;
    const int n = static_cast<int>(units.size());
    std::vector<int> leading(units.size()), trailing(units.size());
    {
        std::lock_guard lock(mutex);
        // A missing GDI state gives no edges.
        if (!state) return std::nullopt;
        const auto font = state->font(v.slot, style_of(v), px);
        if (!font) return std::nullopt;
        const Selected selected(state->dc(), font->font);
        if (!selected) return std::nullopt;
        Analysis analysis;
        if (usp::script_string_analyse(state->dc(), units.data(), n, n + n / 2 + 16, ANY_CHARSET, ANALYSE_FLAGS, 0,
                                       analysis.out()) != usp::S_OK)
            return std::nullopt;
        for (int j = 0; j < n; ++j) {
            // The leading and trailing x of each unit come from the analysis, and a failure for
            // any unit discards the whole result.
            if (usp::script_string_cp_to_x(analysis.get(), j, false, &leading[j]) != usp::S_OK ||
                usp::script_string_cp_to_x(analysis.get(), j, true, &trailing[j]) != usp::S_OK)
                return std::nullopt;
        }
    }
    std::vector<layout::CharEdges> out;
    out.reserve(units.size());
    for (std::size_t j = 0; j < units.size(); ++j) {
        const std::size_t first = j;
        // A character past U+FFFF takes two units: its left edge from the first, its right from the second.
        if (units[j] >= 0xD800 && units[j] <= 0xDBFF && j + 1 < units.size() && units[j + 1] >= 0xDC00 &&
            units[j + 1] <= 0xDFFF)
            ++j;
        // For a pair at units 0 and 1, left comes from leading[0] and right from trailing[1], both
        // multiplied by scale. There is one entry per code point.
        out.push_back({leading[first] * scale, trailing[j] * scale});
    }
    return out;
}

std::optional<text::GlyphAnswer> GdiRasterizer::rasterize(const text::GlyphRequest& request) {
    // This forwards to the free rasterize with the shared state this rasterizer points to.
    return cleartype::rasterize(*shared_, request);
}

std::optional<text::GlyphAnswer> rasterize_once(std::unique_ptr<GdiRasterizer> hook, const text::GlyphRequest& request) {
    auto answer = hook->rasterize(request);
    // The hook is destroyed right after its one call, before the answer is returned.
    hook.reset();
    return answer;
}

}  // namespace cleartype
