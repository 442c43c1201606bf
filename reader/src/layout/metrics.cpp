/*
 * Computes whole-pixel line metrics of a face the way GDI does, and the offset between GDI's
 * baseline and the toolkit's outline baseline. gdi_box is the shared core: it uses VDMX heights
 * when a record matches the pixel size, otherwise scaled win ascent and descent, plus the external
 * leading. The registry-based functions fetch a face through with_metrics and fall back to the
 * default metrics. first_baseline applies baseline_shift to a laid-out galley's first row.
 */
#include "layout/metrics.h"

#include "layout/fonts.h"
#include "layout/variants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace layout {

namespace {

constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// Values beyond the 32-bit range are clamped rather than wrapped.
std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, I32_MIN, I32_MAX)); }

std::int32_t saturate(float v) {
    // NaN gives 0, values at or past ±2^31 are clamped, and the rest are truncated toward zero.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// v × px / u rounded half up; 64 bits because px may be any 32-bit size.
std::int64_t scale(std::uint64_t v, std::uint32_t px, std::uint16_t u) {
    // Adding u before dividing by 2u rounds half up. With v 1854, px 13 and u 2048, (48204 + 2048)
    // / 4096 gives 12, which is 11.77 rounded.
    return static_cast<std::int64_t>((v * 2 * px + u) / (2 * std::uint64_t{u}));
}

// GDI's ascent, descent and external leading of `m` at `px`.
struct Box {
    std::int64_t ascent, descent, leading;
};

Box gdi_box(const FaceMetrics& m, std::uint32_t px) {
    // An em of 0 units is read as 1, so scaling never divides by zero.
    const std::uint16_t u = std::max<std::uint16_t>(m.units_per_em, 1);
    Box b{};
    // Only a record for exactly this pixel height counts; otherwise the win metrics are scaled.
    auto vdmx = std::find_if(m.vdmx.begin(), m.vdmx.end(), [px](const VdmxRecord& r) { return r.height == px; });
    if (vdmx != m.vdmx.end()) {
        b.ascent = vdmx->y_max;
        b.descent = -std::int64_t{vdmx->y_min};
    } else {
        b.ascent = scale(m.win_ascent, px, u);
        b.descent = scale(m.win_descent, px, u);
    }
    // A negative external leading counts as 0.
    b.leading = scale(static_cast<std::uint64_t>(std::max(m.external_leading, 0)), px, u);
    return b;
}

template <class F>
auto with_metrics(std::uint8_t slot, bool bold, bool italic, F&& f) {
    // A slot above 3 asks for index FACE_COUNT. Whenever the registry passes null, the default
    // metrics are used.
    const std::size_t face = slot < 4 ? face_index(slot, bold, italic) : FACE_COUNT;
    return FONT_REGISTRY.with_face(face, [&](const FaceMetrics* m) { return f(m ? *m : default_face_metrics()); });
}

}  // namespace

const FaceMetrics& default_face_metrics() {
    static const FaceMetrics metrics{{}, 0, 2048, 2059, 430, 2059, -430, 0};
    return metrics;
}

LineMetrics face_line_metrics(const FaceMetrics& m, std::uint32_t px) {
    const Box b = gdi_box(m, px);
    return {saturate(b.ascent + b.descent), saturate(b.ascent), saturate(b.leading)};
}

LineMetrics line_metrics(std::uint8_t slot, bool bold, bool italic, std::uint32_t px) {
    return with_metrics(slot, bold, italic, [px](const FaceMetrics& m) { return face_line_metrics(m, px); });
}

std::int32_t face_baseline_shift(std::uint32_t px, const FaceMetrics& m) {
    const Box b = gdi_box(m, px);
    const float s = static_cast<float>(px) / static_cast<float>(std::max<std::uint16_t>(m.units_per_em, 1));
    // Outline metrics are scaled to pixels and rounded to 1/32 pixel.
    auto to_32nds = [s](std::int16_t v) { return std::round(static_cast<float>(v) * s * 32.0f) / 32.0f; };
    const float a = to_32nds(m.ascender), d = to_32nds(m.descender), g = to_32nds(m.line_gap);
    const float outline_row = a - d + g;
    // GDI's row counts the external leading twice, unlike the single leading used in the result
    // below.
    const float gdi_row = static_cast<float>(b.ascent + b.descent + 2 * b.leading);
    // The outline baseline when its row is centred in GDI's line box.
    const std::int32_t centred = saturate(std::round(a + (gdi_row - outline_row) * 0.5f));
    // Take outline a 10, d -3 and g 1 (row 14), against GDI ascent 11, descent 3 and leading 1
    // (row 16). Then centred is 11 and the shift is 11 + 0 - 11 = 0. Note that leading / 2 is
    // integer division.
    return saturate(b.ascent + b.leading / 2 - centred);
}

std::int32_t baseline_shift(std::uint8_t slot, bool bold, bool italic, std::uint32_t px) {
    return with_metrics(slot, bold, italic, [px](const FaceMetrics& m) { return face_baseline_shift(px, m); });
}

std::optional<float> first_baseline(const text::Galley& galley) {
    if (galley.rows.empty() || galley.rows.front().glyphs.empty() || !galley.job) return std::nullopt;
    const auto& sections = galley.job->sections;
    auto section = std::find_if(sections.begin(), sections.end(),
                                [](const text::TextSection& s) { return s.byte_range.start < s.byte_range.end; });
    if (section == sections.end()) return std::nullopt;
    const text::Row& row = galley.rows.front();
    // The glyph's y is relative to its row, so the row's position is added.
    float y = row.pos.y + row.glyphs.front().pos.y;
    if (auto v = cleartype_variant(section->format.font_id.family.name_view()); v && v->px > 0) {
        const float p = static_cast<float>(v->px);
        const float f = section->format.font_id.size;
        const float k = galley.pixels_per_point;
        const float shift = static_cast<float>(baseline_shift(v->slot, v->bold != 0, v->italic != 0, v->px));
        // The shift is in pixels at the variant's size p. It is scaled to this section's f points
        // at k pixels per point, rounded to whole device pixels and turned back into points. Shift
        // 1, f 12, k 1.5 and p 16 give 1.125 pixels, rounded to 1, which is 0.667 points.
        y += std::round(shift * f * k / p) / k;
    }
    return y;
}

}  // namespace layout
