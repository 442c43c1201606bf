// Measuring and drawing short runs of text with GDI, the toolkit's glyph rasteriser for ClearType variant
// families, and the per-character positions page layout asks for when it breaks variant text into lines.
// GdiState::font, measure_run, draw_run and render_run expect the caller to hold the state's mutex;
// rasterize and fit_text take it themselves.
#pragma once

#include "cleartype/state.h"
#include "gfx/gfx.h"
#include "text/fonts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cleartype {

// The longest run one call draws, and the longest text fit_text measures, in UTF-16 units.
inline constexpr std::size_t MAX_RUN_UNITS = 32;
inline constexpr std::size_t MAX_FIT_UNITS = 8192;
// The largest drawing surface, in pixels.
inline constexpr std::uint64_t MAX_SURFACE_PIXELS = 0x400000;
// The name the rasteriser is registered under.
inline constexpr std::string_view RASTERIZER_NAME = "quorvin_reader::cleartype";

// Drawing failures logged so far in this process: at most eight lines are ever written.
inline std::atomic<std::uint64_t> CLEARTYPE_FAILURE_COUNT{0};
// Whether the one line about ink overflowing its surface was written.
inline std::atomic<bool> INK_OVERFLOW_LOGGED{false};

// What drawing a run needs to know first, in pixels.
struct RunMetrics {
    std::int32_t advance = 0;
    std::int32_t left_overhang = 0;   // 0 or more
    std::int32_t right_overhang = 0;  // 0 or more
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
};

// A drawn run: the ink box's pixels as R, G, B bytes, row after row, placed relative to the pen on the
// baseline (y down).
struct RunBitmap {
    std::vector<std::uint8_t> pixels;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::int32_t ink_x = 0;
    std::int32_t ink_y = 0;
    std::uint8_t overflow = 0;  // the ink touched an edge of the surface
};

struct Measured {
    bool ok = false;
    std::int32_t width = 0;
};

// The UTF-16 form of a run: none when empty, holding a control character or longer than 32 units.
std::optional<std::u16string> run_utf16(std::string_view text);

// The run's advance in whole pixels.
Measured measure_run(GdiState& state, std::uint8_t slot, std::uint8_t style, std::uint32_t size,
                     std::string_view text);

// The run drawn in `text_colour` on `background` (both opaque RGBA; only R, G, B count), redrawn with a wider
// margin when the ink reaches the surface's edge. None when it cannot be measured or drawn.
std::optional<RunBitmap> draw_run(GdiState& state, std::uint8_t slot, std::uint8_t style, std::uint32_t size,
                                  std::string_view text, gfx::Color32 text_colour, gfx::Color32 background);

// Draws UTF-16 units with the font selected into `dc` on a surface of `margin` pixels around the run's box.
std::optional<RunBitmap> render_run(::gdi::Dc dc, std::u16string_view units, const RunMetrics& metrics,
                                    std::int32_t margin, gfx::Color32 text_colour, gfx::Color32 background);

// A drawn pixel (R, G, B) as premultiplied R, G, B, A that gives it back when laid over `background`: the
// coverage is the largest of the channels in which the text and background colours differ.
std::array<std::uint8_t, 4> premultiply(const std::uint8_t* drawn, gfx::Color32 text_colour, gfx::Color32 background);

// The rasteriser hook's work: none for a family that is no ClearType variant, and for a run GDI cannot
// measure or draw (which the toolkit then draws itself).
std::optional<text::GlyphAnswer> rasterize(ClearTypeShared& shared, const text::GlyphRequest& request);

// The right edge of each character of `text`, in pixels from its start, as GDI measures the variant's face;
// none when the family is no variant, the size is out of range, the text is empty, holds a control character
// or is longer than 8192 UTF-16 units, or GDI cannot measure it.
std::optional<std::vector<float>> fit_text(ClearTypeShared& shared, const text::FontFamily& family, float size,
                                           std::string_view text);

// The hook the toolkit calls: one reference to the shared state for as long as it lives.
class GdiRasterizer : public text::GlyphRasterizer {
public:
    explicit GdiRasterizer(std::shared_ptr<ClearTypeShared> shared) : shared_(std::move(shared)) {}
    std::optional<text::GlyphAnswer> rasterize(const text::GlyphRequest& request) override;

private:
    std::shared_ptr<ClearTypeShared> shared_;
};

// Calls the hook once and lets it, and its reference, go.
std::optional<text::GlyphAnswer> rasterize_once(std::unique_ptr<GdiRasterizer> hook, const text::GlyphRequest& request);

}  // namespace cleartype
