// Whole-pixel line metrics of the reader's faces as GDI computes them (VDMX heights, win ascent
// and descent, external leading), and the baseline correction between GDI's line box and the
// toolkit's outline layout of the same face.
#pragma once

#include "layout/font_file.h"
#include "text/galley.h"

#include <cstdint>
#include <optional>

namespace layout {

struct LineMetrics {
    std::int32_t height = 0;  // ascent + descent, pixels
    std::int32_t ascent = 0;
    std::int32_t external_leading = 0;
    friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
};

// The metrics of a face the registry holds nothing for (Verdana's).
const FaceMetrics& default_face_metrics();

// The line metrics of `m` at `px` pixels per em.
LineMetrics face_line_metrics(const FaceMetrics& m, std::uint32_t px);

// The line metrics of a face of FONT_REGISTRY, the default metrics when it has none.
LineMetrics line_metrics(std::uint8_t slot, bool bold, bool italic, std::uint32_t px);

// How many whole pixels GDI's baseline lies below the toolkit's baseline for the face at `px`
// (negative: above).
std::int32_t face_baseline_shift(std::uint32_t px, const FaceMetrics& m);

// face_baseline_shift of a face of FONT_REGISTRY, the default metrics when it has none.
std::int32_t baseline_shift(std::uint8_t slot, bool bold, bool italic, std::uint32_t px);

// The first baseline of a galley in points, corrected to GDI's baseline when its first non-empty
// section is drawn in a ClearType variant family; nothing when the galley has no first glyph.
std::optional<float> first_baseline(const text::Galley& galley);

}  // namespace layout
