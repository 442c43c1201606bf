// The shaping engine behind right-to-left and complex text: ICU's bidi algorithm (paragraph level 0) cuts the
// text into directional runs, runs are cut again by script and by font (characters the font lacks take a
// fontconfig fallback face), and HarfBuzz shapes each segment on the FreeType face with hinted whole-pixel
// advances. GDI's extents and drawing of such text and the script layer (usp) both use it.
#pragma once

#include "gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gdi {

struct FontData;

struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;  // first UTF-16 unit of the glyph's cluster
    std::int32_t advance = 0;   // whole pixels
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;  // pixels, y up
    std::uint16_t font = 0;     // index into ShapedText::fonts
};

// One segment of one direction, script and font; units [start, end), glyphs left to right as drawn.
struct ShapedRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool rtl = false;
    std::vector<ShapedGlyph> glyphs;
};

struct ShapedText {
    std::vector<ShapedRun> runs;  // left to right as drawn
    std::vector<std::shared_ptr<FontData>> fonts;  // [0] is the DC's font
    std::int32_t width = 0;
    std::size_t glyph_count = 0;
};

// The visual box of one UTF-16 unit: [left, right) in pixels from the start of the text; both units of a
// surrogate pair get their character's box. A cluster's width is shared evenly among its characters.
struct UnitBox {
    std::int32_t left = 0;
    std::int32_t right = 0;
    bool rtl = false;
};

// Shapes text with the font selected into dc. False when the DC or its font is unusable or n is 0.
// Takes the layer's lock.
bool shape_text(Dc dc, const char16_t* text, std::size_t n, ShapedText* out);

// The boxes of the n units of a shaped text.
std::vector<UnitBox> unit_boxes(const ShapedText& shaped, const char16_t* text, std::size_t n);

namespace detail {
// A run of one direction: units [start, end).
struct DirectionRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool rtl = false;
};

// The directional runs of text at paragraph level 0, left to right as drawn. False for an empty or
// too long text, or when ICU fails.
bool visual_runs(const char16_t* text, std::size_t n, std::vector<DirectionRun>& runs);

// shape_text for callers that hold the lock.
bool shape_locked(const std::shared_ptr<FontData>& font, const char16_t* text, std::size_t n, ShapedText* out);
}  // namespace detail

}  // namespace gdi
