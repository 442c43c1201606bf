// One print job: the page laid out at the printer's width, where its sheets start, and the
// printer fonts made for it. Lives for one print only; its fonts go when it ends.
#pragma once

#include "gdi/gdi.h"
#include "layout/laid_out.h"
#include "layout/page_style.h"
#include "printer/print_dc.h"
#include "print/sheets.h"
#include "read/doc.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace print {

// Layout units per inch on paper.
inline constexpr float LAYOUT_DPI = 96;

// 0x00BBGGRR of a colour; alpha is dropped, a translucent colour prints opaque.
inline std::uint32_t colorref(gfx::Color32 c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
}

// A layout coordinate in device pixels: rounded half away from zero, saturated to 32 bits, NaN 0.
std::int32_t device_round(float v, float scale);

struct FontKey {
    std::uint64_t slot = 0;
    std::uint64_t style = 0;  // bold + 2 × italic
    std::uint32_t pixel_height = 0;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

struct FontKeyHash {
    std::size_t operator()(const FontKey& k) const {
        return std::hash<std::uint64_t>{}((k.slot << 2 | k.style) << 32 | k.pixel_height);
    }
};

// What shows of a block drawn outside a sheet: all of it.
inline constexpr gfx::Rect EVERYWHERE{
    {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()},
    {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}};

struct PrintJob {
    layout::StackedItems blocks;    // laid out at `width`, stacked from 0; their galleys without meshes
    std::vector<float> page_starts;  // each sheet's top; the first 0
    layout::PageStyle style;
    std::shared_ptr<const qr::read::doc::Document> document;
    std::unordered_map<FontKey, gdi::Font, FontKeyHash> fonts;
    float origin_x = 0;  // the content's left edge: 4 device pixels
    float width = 0;
    float scale_x = 1, scale_y = 1;  // device pixels per layout unit
    std::int32_t device_width = 0, device_height = 0;
    // What shows of the sheet being drawn, in the layout units its blocks are drawn at: the sheet
    // down to its clip, narrowed to a cell's content while the cell is drawn. A PDF keeps the
    // text a clip hides, so what lies outside is not drawn at all.
    gfx::Rect shown = EVERYWHERE;

    PrintJob() = default;
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    ~PrintJob();
};

// Deletes the job's fonts. Run when the job ends; none may still be selected.
void release_fonts(PrintJob& job);

// The rectangle in layout units filled with `colour` (alpha ignored); nothing when it rounds to
// no width or no height, or to no pixel of what shows.
void fill_rect(PrintJob& job, printer::PrintDc& dc, const gfx::Rect& r, gfx::Color32 colour);

// One laid-out block with its origin at (x, y) layout units on the sheet.
void draw_page(PrintJob& job, printer::PrintDc& dc, float x, float y, const layout::LaidOutItem& item);

// A galley's glyphs, one call each at the place the layout gave it, with their backgrounds (when
// `backgrounds`) and strike lines. `ink` stands in for the placeholder colour. Only rows that
// reach into what shows by more than TOUCHING are drawn, and of them only glyphs near it.
void draw_text_runs(PrintJob& job, printer::PrintDc& dc, const text::Galley& galley, float x, float y, gfx::Color32 ink,
                    bool backgrounds);

// Appends the vertical extents of `item`'s lines, pictures and table cells, the item placed at
// `y`; the whole item when it has none of them. A cell is one band: its lines stay together.
void line_extents(const layout::LaidOutItem& item, float y, std::vector<Band>& out);

// The family name of a galley section as (slot, style); the fallback is sans-serif regular.
struct SlotStyle {
    std::uint8_t slot = 2;
    std::uint8_t style = 0;
    std::optional<std::uint32_t> variant_px;  // a ClearType variant's pixel size
    friend bool operator==(const SlotStyle&, const SlotStyle&) = default;
};
SlotStyle slot_style(const text::FontFamily& family);

// The printer font for a slot, style and pixel height, as CreateFontIndirect receives it.
gdi::LogFont printer_font(const layout::PageStyle& style, std::uint8_t slot, std::uint8_t font_style,
                          std::int32_t pixel_height);

}  // namespace print
